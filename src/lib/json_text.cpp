#include "json_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velmora::json {
namespace {

using simdjson::dom::element_type;

std::string position_text(std::string_view text, size_t offset) {
    std::string_view before = text.substr(0, offset);
    size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t last_break = before.rfind('\n');
    size_t column = before.size() - (last_break == std::string_view::npos ? 0 : last_break + 1) + 1;
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

bool fits_64_bits(std::string_view integer) {
    const char *end = integer.data() + integer.size();
    if (integer.starts_with('-')) {
        int64_t value;
        return std::from_chars(integer.data(), end, value).ec == std::errc{};
    }
    uint64_t value;
    return std::from_chars(integer.data(), end, value).ec == std::errc{};
}

// Copies a JSON text through, every number as it was written, except integers
// too large for 64 bits: those become the nearest double, written with an
// exponent so that they read back as floating point (as in the pages' reader).
class Rewriter : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    using Writer::Writer;
    bool RawNumber(const char *text, rapidjson::SizeType length, bool) {
        std::string_view number(text, length);
        if (number.find_first_of(".eE") == std::string_view::npos && !fits_64_bits(number)) {
            double value = 0;
            if (std::from_chars(text, text + length, value).ec == std::errc{}) {
                char buffer[32];
                char *end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
                return RawValue(buffer, static_cast<size_t>(end - buffer), rapidjson::kNumberType);
            }
        }
        return RawValue(text, length, rapidjson::kNumberType);
    }
};

// The fast reader refuses a few valid texts (integers beyond 64 bits) and says
// little about where a text is wrong. RapidJSON reads them again: it either
// names the fault and its position, or rewrites the text for a second read.
Result<std::string> reread_slowly(std::string_view text) {
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                               rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::StringBuffer buffer;
    Rewriter rewriter(buffer);
    rapidjson::Reader reader;
    if (!reader.Parse<flags>(input, rewriter)) {
        std::string message = rapidjson::GetParseError_En(reader.GetParseErrorCode());
        if (!message.empty() && message.back() == '.') message.pop_back();
        return Failure{message + " at " + position_text(text, reader.GetErrorOffset())};
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string simdjson_failure_text(simdjson::error_code error) {
    if (error == simdjson::DEPTH_ERROR)
        return "JSON nesting is deeper than " + std::to_string(max_depth) + " levels";
    return simdjson::error_message(error);
}

// Output buffer written through a raw pointer. Without a sink it is one buffer
// that grows geometrically; with one it is a series of chunks, each handed to
// the sink as soon as it is full and never touched again.
class Out {
public:
    Out(size_t size_hint, const ChunkSink *sink) : sink_(sink) {
        start_buffer(sink ? chunk_size : std::max<size_t>(size_hint, 4096));
        sealed_.reserve(sink ? size_hint / chunk_size + 1 : 0);
    }
    char *reserve(size_t n) {
        if (length_ + n > buffer_->size()) grow(n);
        return buffer_->data() + length_;
    }
    void advance(size_t n) { length_ += n; }
    void put(char c) {
        *reserve(1) = c;
        ++length_;
    }
    void put(std::string_view s) {
        std::memcpy(reserve(s.size()), s.data(), s.size());
        length_ += s.size();
    }
    std::string finish() {
        if (!sink_) {
            buffer_->resize(length_);
            return std::move(*buffer_);
        }
        seal();
        std::string whole;
        whole.reserve(sealed_length_);
        for (const auto &chunk : sealed_) whole += *chunk;
        return whole;
    }

private:
    static constexpr size_t chunk_size = size_t{4} << 20;

    void grow(size_t n) {
        if (!sink_) {
            buffer_->resize(std::max(buffer_->size() * 2, length_ + n));
            return;
        }
        seal();
        start_buffer(std::max(chunk_size, n));
    }
    void seal() {
        buffer_->resize(length_);
        sealed_length_ += length_;
        sealed_.push_back(buffer_);
        (*sink_)(buffer_);
    }
    void start_buffer(size_t size) {
        buffer_ = std::make_shared<std::string>(size, '\0');
        length_ = 0;
    }

    const ChunkSink *sink_;
    std::shared_ptr<std::string> buffer_;
    size_t length_ = 0;
    std::vector<std::shared_ptr<const std::string>> sealed_;
    size_t sealed_length_ = 0;
};

// Which bytes need escaping inside a string, and how.
struct EscapeTable {
    char kind[256]{}; // 0 plain, 'u' as \u00XX, otherwise the letter after '\'
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) kind[c] = 'u';
        kind[static_cast<unsigned char>('\b')] = 'b';
        kind[static_cast<unsigned char>('\f')] = 'f';
        kind[static_cast<unsigned char>('\n')] = 'n';
        kind[static_cast<unsigned char>('\r')] = 'r';
        kind[static_cast<unsigned char>('\t')] = 't';
        kind[static_cast<unsigned char>('"')] = '"';
        kind[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr EscapeTable escapes;

// Whether any of the 8 bytes in `x` must be escaped: below 0x20, a quotation mark or a backslash.
bool needs_escape(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_zero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    uint64_t below_space = (x - ones * 0x20) & ~x & highs;
    return (below_space | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\'))) != 0;
}

// Writes `text` quoted; returns the number of bytes written. `dest` must have
// room for 2 + 6 * text.size() bytes.
size_t quote_into(char *dest, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const char *s = text.data();
    size_t n = text.size(), i = 0;
    char *p = dest;
    *p++ = '"';
    while (i < n) {
        // Eight plain bytes at a time; a byte that needs care is handled alone.
        for (uint64_t chunk; i + 8 <= n; i += 8, p += 8) {
            std::memcpy(&chunk, s + i, 8);
            if (needs_escape(chunk)) break;
            std::memcpy(p, &chunk, 8);
        }
        if (i >= n) break;
        auto c = static_cast<unsigned char>(s[i++]);
        char kind = escapes.kind[c];
        if (kind == 0) {
            *p++ = static_cast<char>(c);
        } else if (kind == 'u') {
            std::memcpy(p, "\\u00", 4);
            p[4] = hex[c >> 4];
            p[5] = hex[c & 0xF];
            p += 6;
        } else {
            p[0] = '\\';
            p[1] = kind;
            p += 2;
        }
    }
    *p++ = '"';
    return static_cast<size_t>(p - dest);
}

struct Field {
    uint64_t prefix; // the first 8 bytes of the key, big-endian: most comparisons end here
    std::string_view key;
    Value value;
    size_t index;
};

uint64_t key_prefix(std::string_view key) {
    unsigned char bytes[8]{};
    std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), 8));
    uint64_t prefix = 0;
    for (unsigned char byte : bytes) prefix = (prefix << 8) | byte;
    return prefix;
}

bool field_before(const Field &a, const Field &b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (int order = a.key.compare(b.key)) return order < 0;
    return a.index < b.index;
}

// Members in ascending byte order of name; of repeated names only the last
// counts, as in every JSON reader that keeps one value per name.
void sort_fields(std::vector<Field> &fields) {
    if (fields.size() <= 16) {
        for (size_t i = 1; i < fields.size(); ++i) {
            Field moving = fields[i];
            size_t j = i;
            for (; j > 0 && field_before(moving, fields[j - 1]); --j) fields[j] = fields[j - 1];
            fields[j] = moving;
        }
    } else {
        std::sort(fields.begin(), fields.end(), field_before);
    }
    size_t kept = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        bool overridden = i + 1 < fields.size() && fields[i].key == fields[i + 1].key;
        if (!overridden) fields[kept++] = fields[i];
    }
    fields.resize(kept);
}

class Writer {
public:
    // One field list per level, reused for every object there; the outer list
    // never grows, so references into it stay valid while deeper levels write.
    Writer(size_t size_hint, bool indented, const ChunkSink *sink, bool lone_surrogates)
        : out_(size_hint, sink), indented_(indented), lone_surrogates_(lone_surrogates), fields_(max_depth + 2) {}

    void value(const Value &v, size_t depth) {
        switch (v.type()) {
        case element_type::NULL_VALUE: out_.put("null"); break;
        case element_type::BOOL: out_.put(v.get_bool().value_unsafe() ? "true" : "false"); break;
        case element_type::STRING: string(v.get_string().value_unsafe()); break;
        case element_type::INT64: integer(v.get_int64().value_unsafe()); break;
        case element_type::UINT64: integer(v.get_uint64().value_unsafe()); break;
        case element_type::DOUBLE: floating(v.get_double().value_unsafe()); break;
        case element_type::ARRAY: array(v.get_array().value_unsafe(), depth); break;
        case element_type::OBJECT: object(v.get_object().value_unsafe(), depth); break;
        }
    }

    std::string finish() { return out_.finish(); }

private:
    void string(std::string_view text) {
        if (lone_surrogates_ && text.find('\0') != std::string_view::npos) return marked_string(text);
        out_.advance(quote_into(out_.reserve(2 + 6 * text.size()), text));
    }

    // Writes the markers of lone surrogates back as the escapes they were read from.
    void marked_string(std::string_view text) {
        std::string unquoted;
        for (size_t i = 0; i < text.size();) {
            size_t marker = std::min(text.find('\0', i), text.size());
            std::string piece;
            append_quoted(piece, text.substr(i, marker - i));
            unquoted.append(piece, 1, piece.size() - 2);
            if (marker == text.size()) break;
            bool lone = marker + 1 < text.size() && text[marker + 1] != '\0';
            unquoted += lone ? "\\u" + std::string(text.substr(marker + 1, 4)) : std::string("\\u0000");
            i = marker + (lone ? 5 : 2);
        }
        out_.put('"');
        out_.put(unquoted);
        out_.put('"');
    }

    template <class Integer>
    void integer(Integer n) {
        char *p = out_.reserve(24);
        out_.advance(static_cast<size_t>(std::to_chars(p, p + 24, n).ptr - p));
    }

    // Shortest text that reads back to the same double.
    void floating(double d) {
        char *p = out_.reserve(32);
        out_.advance(static_cast<size_t>(std::to_chars(p, p + 32, d).ptr - p));
    }

    void array(simdjson::dom::array elements, size_t depth) {
        if (elements.begin() == elements.end()) return out_.put("[]");
        out_.put('[');
        bool first = true;
        for (Value element : elements) {
            separator(first, depth + 1);
            value(element, depth + 1);
        }
        close(']', depth);
    }

    void object(simdjson::dom::object members, size_t depth) {
        if (members.begin() == members.end()) return out_.put("{}");
        std::vector<Field> &fields = fields_[depth];
        fields.clear();
        for (simdjson::dom::key_value_pair member : members)
            fields.push_back({key_prefix(member.key), member.key, member.value, fields.size()});
        sort_fields(fields);
        out_.put('{');
        bool first = true;
        for (size_t i = 0; i < fields.size(); ++i) {
            separator(first, depth + 1);
            string(fields[i].key);
            out_.put(indented_ ? std::string_view(": ") : std::string_view(":"));
            value(fields[i].value, depth + 1);
        }
        close('}', depth);
    }

    void separator(bool &first, size_t depth) {
        if (!first) out_.put(',');
        first = false;
        newline(depth);
    }

    void close(char bracket, size_t depth) {
        newline(depth);
        out_.put(bracket);
    }

    void newline(size_t depth) {
        if (!indented_) return;
        size_t n = 1 + depth * 2;
        char *p = out_.reserve(n);
        p[0] = '\n';
        std::memset(p + 1, ' ', n - 1);
        out_.advance(n);
    }

    Out out_;
    bool indented_;
    bool lone_surrogates_;
    std::vector<std::vector<Field>> fields_;
};

// Whether every object's names are strictly ascending (so none repeats).
bool members_in_order(const Value &value) {
    if (value.type() == element_type::ARRAY) {
        simdjson::dom::array elements = value.get_array().value_unsafe();
        for (Value element : elements)
            if (!members_in_order(element)) return false;
    } else if (value.type() == element_type::OBJECT) {
        std::string_view previous;
        bool first = true;
        simdjson::dom::object fields = value.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : fields) {
            if (!first && !(previous < field.key)) return false;
            first = false;
            previous = field.key;
            if (!members_in_order(field.value)) return false;
        }
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1.
int escaped_unit(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The text with each lone surrogate escape replaced by a marker the fast reader
// accepts: "\u0000" followed by the escape's four digits; a NUL of the text's own
// ("\u0000") is doubled so that it cannot be taken for one. Nothing when the
// text has no lone surrogate.
std::optional<std::string> mark_lone_surrogates(std::string_view text) {
    std::string out;
    bool found = false, in_string = false;
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') continue;
        int unit = escaped_unit(text, i);
        if (unit < 0) {
            ++i; // a two-character escape: its second character is not a quotation mark that ends the string
            continue;
        }
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        int next = high ? escaped_unit(text, i + 6) : -1;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11; // a whole pair
            continue;
        }
        if (high || low || unit == 0) {
            out.append(text, copied, i - copied);
            out += "\\u0000";
            out.append(unit == 0 ? std::string_view("\\u0000") : text.substr(i + 2, 4));
            copied = i + 6;
            found = found || unit != 0;
        }
        i += 5;
    }
    if (!found) return std::nullopt;
    out.append(text, copied);
    return out;
}

} // namespace

std::string Document::string_text(std::string_view string) const {
    if (!lone_surrogates_ || string.find('\0') == std::string_view::npos) return std::string(string);
    std::string text;
    for (size_t i = 0; i < string.size(); ++i) {
        if (string[i] != '\0') {
            text += string[i];
        } else if (i + 1 < string.size() && string[i + 1] == '\0') {
            text += '\0';
            ++i;
        } else {
            text += "\xEF\xBF\xBD"; // U+FFFD, as the pages' own text encoder writes a lone surrogate
            i += 4;
        }
    }
    return text;
}

Result<std::unique_ptr<Document>> parse(std::string_view text) {
    // Both readers take a NUL byte for the end of the text and would keep what comes
    // before it; JSON allows none anywhere, so the whole text is refused.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos)
        return Failure{"Unexpected NUL character at " + position_text(text, nul)};
    auto doc = std::make_unique<Document>();
    auto parsed = doc->parser_.parse(text.data(), text.size());
    if (!parsed.error()) {
        doc->root_ = parsed.value_unsafe();
        return doc;
    }
    // Neither reader takes lone surrogates, though the pages' own JSON.stringify writes them.
    std::optional<std::string> marked = mark_lone_surrogates(text);
    if (marked) {
        doc->lone_surrogates_ = true;
        parsed = doc->parser_.parse(*marked);
        if (!parsed.error()) {
            doc->root_ = parsed.value_unsafe();
            return doc;
        }
    }
    auto rewritten = reread_slowly(marked ? *marked : text);
    if (!rewritten) return rewritten.failure();
    parsed = doc->parser_.parse(*rewritten);
    if (parsed.error()) return Failure{simdjson_failure_text(parsed.error())};
    doc->root_ = parsed.value_unsafe();
    doc->rewritten_ = true;
    return doc;
}

std::optional<Value> member(const Value &value, std::string_view name) {
    if (value.type() != element_type::OBJECT) return std::nullopt;
    std::optional<Value> found;
    simdjson::dom::object fields = value.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair field : fields)
        if (field.key == name) found = field.value;
    return found;
}

std::string write_stored(const Value &value, size_t size_hint, const ChunkSink *sink, bool lone_surrogates) {
    Writer writer(size_hint, true, sink, lone_surrogates);
    writer.value(value, 0);
    return writer.finish();
}

std::string write_stored_at(const Value &value, size_t depth, bool lone_surrogates) {
    Writer writer(0, true, nullptr, lone_surrogates);
    writer.value(value, depth);
    return writer.finish();
}

std::string write_compact(const Value &value, size_t size_hint, bool lone_surrogates) {
    Writer writer(size_hint, false, nullptr, lone_surrogates);
    writer.value(value, 0);
    return writer.finish();
}

Result<std::string> compact_text(std::string_view text) {
    auto doc = parse(text);
    if (!doc) return doc.failure();
    const Value &root = (*doc)->root();
    bool lone = (*doc)->has_lone_surrogates();
    if ((*doc)->rewritten() || lone || !members_in_order(root)) return write_compact(root, text.size(), lone);
    std::string compact(text.size(), '\0');
    size_t length = 0;
    if (simdjson::minify(text.data(), text.size(), compact.data(), length) != simdjson::SUCCESS)
        return write_compact(root, text.size());
    compact.resize(length);
    return compact;
}

void append_quoted(std::string &out, std::string_view text) {
    size_t start = out.size();
    out.resize(start + 2 + 6 * text.size());
    out.resize(start + quote_into(out.data() + start, text));
}

} // namespace velmora::json
