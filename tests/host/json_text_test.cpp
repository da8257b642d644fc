/*
 * Tests the JSON reader and its writers. parse turns text into a document whose root goes either
 * to write_stored, which indents and sorts members by bytes, or to write_compact, which drops
 * white space and keeps the same order. compact_text goes from text straight to the compact form.
 * Each parameterized suite pairs an input with the exact text expected, while the error cases
 * check only the start of the reader's message. The lone-surrogate cases check that both writers
 * keep the escape, while string_text puts U+FFFD in its place.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_text.h"

namespace velmora::json {
namespace {

// One case of the stored form: input is parsed and stored is the exact text write_stored must
// give; name becomes the test's suffix through the naming lambda of the instantiation.
struct StoredCase {
    const char *name;
    std::string input;
    std::string stored;
};

class StoredText : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredText, WritesTheIndentedSortedForm) {
    // On a parse failure the reader's message is streamed into the assertion, so a case with a bad
    // input shows why it did not parse.
    auto value = parse(GetParam().input);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(write_stored((*value)->root()), GetParam().stored);
}

// The expected strings show the stored form: two spaces per level, one element or member per line,
// and an empty object or array kept on one line as {} or [].
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredText,
    ::testing::Values(
        StoredCase{"scalars", "null", "null"},
        StoredCase{"empty_containers", R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
        StoredCase{"nested_and_ordered",
                   R"({"z":1,"a":[true,false,{"y":null,"x":"s"}]})",
                   "{\n  \"a\": [\n    true,\n    false,\n    {\n      \"x\": \"s\",\n      \"y\": null\n    }\n  ],\n"
                   "  \"z\": 1\n}"},
        // Byte order: upper case before lower case, a prefix before its extensions,
        // multi-byte UTF-8 after ASCII.
        StoredCase{"byte_order", R"({"é":1,"b":2,"B":3,"ab":4,"a":5})",
                   "{\n  \"B\": 3,\n  \"a\": 5,\n  \"ab\": 4,\n  \"b\": 2,\n  \"é\": 1\n}"},
        StoredCase{"array_order_kept", "[3,1,2]", "[\n  3,\n  1,\n  2\n]"},
        StoredCase{"integers_exact", "[9007199254740993,-9223372036854775808,18446744073709551615,0]",
                   "[\n  9007199254740993,\n  -9223372036854775808,\n  18446744073709551615,\n  0\n]"},
        // Beyond 64 bits an integer becomes the nearest double, as in the pages' own reader.
        StoredCase{"beyond_64_bits", "[123456789012345678901234,-99999999999999999999]",
                   "[\n  1.2345678901234569e+23,\n  -1e+20\n]"},
        StoredCase{"shortest_round_trip", "[0.1,2.5,1e300,1.5e-7,0.30000000000000004,100.0]",
                   "[\n  0.1,\n  2.5,\n  1e+300,\n  1.5e-07,\n  0.30000000000000004,\n  100\n]"},
        StoredCase{"escapes_only_what_must_be",
                   R"(["a\"b\\c/d\u00e9\u20ac\ud83d\ude00","\b\f\n\r\t\u0001\u001f\u007f"])",
                   "[\n  \"a\\\"b\\\\c/dé€😀\",\n  \"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"\n]"},
        StoredCase{"nul_in_string", R"(["a\u0000b"])", "[\n  \"a\\u0000b\"\n]"},
        // Of repeated names the last one counts, as in the front end's own reader.
        StoredCase{"duplicate_names", R"({"a":1,"b":2,"a":3})", "{\n  \"a\": 3,\n  \"b\": 2\n}"}),
    [](const auto &info) { return std::string(info.param.name); });

// Sorting reaches every level and the white space between tokens goes, but the space inside the
// string "x y" stays.
TEST(CompactText, HasNoWhiteSpaceAndSortsMembers) {
    auto value = parse(R"({ "b" : [ 1 , {} , [] ] , "a" : "x y" })");
    ASSERT_TRUE(value);
    EXPECT_EQ(write_compact((*value)->root()), R"({"a":"x y","b":[1,{},[]]})");
}

// The stored text is read again and both values are compared through their compact forms, so only
// a change of value fails the test, never indentation.
TEST(CompactText, StoredTextReadsBackToTheSameValue) {
    std::string text = R"({"racks":[{"name":"R1","devices":[{"u":1.25,"tags":["a","b"]}],"heightU":42}],"v":-3})";
    auto first = parse(text);
    ASSERT_TRUE(first);
    auto again = parse(write_stored((*first)->root()));
    ASSERT_TRUE(again);
    EXPECT_EQ(write_compact((*again)->root()), write_compact((*first)->root()));
}

// error_start need only be the start of the message, so text the reader adds after it does not
// break a case.
struct BadInput {
    const char *name;
    std::string text;
    std::string error_start;
};

class ParseErrors : public ::testing::TestWithParam<BadInput> {};

TEST_P(ParseErrors, AnswerTheReadersTextWithAPosition) {
    auto value = parse(GetParam().text);
    ASSERT_FALSE(value);
    // rfind with a start of 0 only tries position 0, so it returns 0 exactly when the message
    // begins with error_start.
    EXPECT_EQ(value.error().rfind(GetParam().error_start, 0), 0u) << value.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrors,
    ::testing::Values(BadInput{"empty", "", "The document is empty at line 1 column 1"},
                      BadInput{"not_json", "hello", "Invalid value at line 1 column 1"},
                      BadInput{"second_line", "{\n  \"a\": }", "Invalid value at line 2 column 8"},
                      BadInput{"trailing_value", "{} []", "The document root must not be followed by other values"},
                      BadInput{"invalid_utf8", "[\"\xff\"]", "Invalid encoding in string"},
                      BadInput{"too_deep", std::string(5000, '[') + std::string(5000, ']'),
                               "JSON nesting is deeper than 1024 levels"}),
    [](const auto &info) { return std::string(info.param.name); });

// 1000 levels stay under the 1024 of the depth message, and the compact text is exactly the 2000
// brackets with nothing added.
TEST(ParseDepth, AcceptsNestingUpToTheLimit) {
    auto value = parse(std::string(1000, '[') + std::string(1000, ']'));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(write_compact((*value)->root()).size(), 2000u);
}

} // namespace
} // namespace velmora::json

namespace velmora::json {
namespace {

// Long strings are scanned eight bytes at a time: every position must be seen.
TEST(QuotedText, EscapesAtEveryPositionOfLongStrings) {
    struct Case {
        char byte;
        std::string written;
    };
    for (const Case &c : {Case{'"', "\\\""}, Case{'\\', "\\\\"}, Case{'\n', "\\n"}, Case{'\x01', "\\u0001"},
                          Case{'\x1f', "\\u001f"}, Case{' ', " "}, Case{'\x7f', "\x7f"}, Case{'!', "!"},
                          Case{']', "]"}}) {
        // Twenty bytes make two full eight-byte steps and a four-byte tail, so the tested byte
        // falls in every lane of a step and in the tail.
        for (size_t position = 0; position < 20; ++position) {
            std::string text(20, 'a');
            text[position] = c.byte;
            std::string out;
            append_quoted(out, text);
            // The expected text is position a's, the written form, then the 19 - position a's that
            // remain, all inside quotes.
            EXPECT_EQ(out, "\"" + std::string(position, 'a') + c.written + std::string(19 - position, 'a') + "\"")
                << "byte " << int(c.byte) << " at " << position;
        }
    }
}

} // namespace
} // namespace velmora::json

namespace velmora::json {
namespace {

struct CompactCase {
    const char *name;
    std::string text;
    std::string compact;
};

class CompactFromText : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactFromText, AnswersTheValueSortedWithoutWhiteSpace) {
    // compact_text answers like parse, with error() on failure, but holds the finished text rather
    // than a document.
    auto compact = compact_text(GetParam().text);
    ASSERT_TRUE(compact) << compact.error();
    EXPECT_EQ(*compact, GetParam().compact);
}

// The stored form collapses back to compact text, objects inside arrays are sorted too, the last
// repeated name wins, and an integer beyond 64 bits becomes the nearest double.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompactFromText,
    ::testing::Values(
        CompactCase{"stored_form", "{\n  \"a\": [\n    1,\n    \"x y\\n\"\n  ],\n  \"b\": {}\n}", R"({"a":[1,"x y\n"],"b":{}})"},
        CompactCase{"unsorted_nested", R"({"b":1,"a":[{"d":1,"c":2}]})", R"({"a":[{"c":2,"d":1}],"b":1})"},
        CompactCase{"repeated_name", R"({"a":1,"a":2})", R"({"a":2})"},
        CompactCase{"beyond_64_bits", "{\"a\": 123456789012345678901234}", R"({"a":1.2345678901234569e+23})"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::json

namespace velmora::json {
namespace {

// Half of a surrogate pair is valid JSON, and the pages' JSON.stringify writes
// one wherever a string holds it: it must be stored and given back as it came.
struct SurrogateCase {
    const char *name;
    std::string input;
    std::string stored;  // the stored text keeps the escape
    std::string compact; // and so does the answer to the pages
    std::string text;    // the first element as text for a file: U+FFFD in its place
};

class LoneSurrogates : public ::testing::TestWithParam<SurrogateCase> {};

TEST_P(LoneSurrogates, AreStoredAndGivenBackAsEscapes) {
    const SurrogateCase &c = GetParam();
    auto value = parse(c.input);
    ASSERT_TRUE(value) << value.error();
    EXPECT_TRUE((*value)->has_lone_surrogates());
    EXPECT_EQ(write_stored((*value)->root(), 0, nullptr, true), c.stored);
    auto compact = compact_text(c.input);
    ASSERT_TRUE(compact) << compact.error();
    EXPECT_EQ(*compact, c.compact);
    // What was stored reads back to the same value.
    EXPECT_EQ(compact_text(c.stored).value(), c.compact);
    // In in_a_name the first element is an object, so the string check is skipped and that case's
    // empty text is never compared.
    Value first = (*value)->root().at(0).value();
    if (first.is_string()) {
        EXPECT_EQ((*value)->string_text(first.get_string().value()), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoneSurrogates,
    ::testing::Values(
        SurrogateCase{"high_alone", R"(["\ud83d"])", "[\n  \"\\ud83d\"\n]", R"(["\ud83d"])", "\xEF\xBF\xBD"},
        SurrogateCase{"low_alone_between_text", R"(["a\uDC00b"])", "[\n  \"a\\uDC00b\"\n]", R"(["a\uDC00b"])",
                      "a\xEF\xBF\xBD" "b"},
        SurrogateCase{"two_highs", R"(["\ud83d\ud83d"])", "[\n  \"\\ud83d\\ud83d\"\n]", R"(["\ud83d\ud83d"])",
                      "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A whole pair and a NUL of the text's own stay what they are.
        SurrogateCase{"beside_pair_and_nul", R"(["\ud83d\ude00\u0000\ud83d", "\\ud83d"])",
                      "[\n  \"😀\\u0000\\ud83d\",\n  \"\\\\ud83d\"\n]", R"(["😀\u0000\ud83d","\\ud83d"])",
                      std::string("😀\0\xEF\xBF\xBD", 8)},
        SurrogateCase{"in_a_name", R"([{"b\udfff":1,"a":"\ud800"}])",
                      "[\n  {\n    \"a\": \"\\ud800\",\n    \"b\\udfff\": 1\n  }\n]", R"([{"a":"\ud800","b\udfff":1}])",
                      ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::json
