#include "json_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <rapidjson/error/en.h>

namespace velmora::json {
namespace {

// Iterative parsing keeps deeply nested input from exhausting the stack.
constexpr unsigned parse_flags = rapidjson::kParseFullPrecisionFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag;

std::string position_text(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string parse_error_text(std::string_view text, const Document &doc) {
    std::string message = rapidjson::GetParseError_En(doc.GetParseError());
    if (!message.empty() && message.back() == '.') message.pop_back();
    return message + " at " + position_text(text, doc.GetErrorOffset());
}

// Walks at most `limit` levels down, so the check itself cannot recurse too deep.
bool deeper_than(const Value &value, int limit) {
    if (limit < 0) return true;
    if (value.IsArray()) {
        for (const auto &element : value.GetArray())
            if (deeper_than(element, limit - 1)) return true;
    } else if (value.IsObject()) {
        for (const auto &member : value.GetObject())
            if (deeper_than(member.value, limit - 1)) return true;
    }
    return false;
}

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

std::string_view name_of(const Value::Member &member) {
    return {member.name.GetString(), member.name.GetStringLength()};
}

// Members in ascending byte order of name; of duplicate names only the last
// one counts, as in every JSON reader that keeps one value per name.
std::vector<const Value::Member *> sorted_members(const Value &object) {
    std::vector<const Value::Member *> members;
    members.reserve(object.MemberCount());
    for (const auto &member : object.GetObject()) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(), [](auto *a, auto *b) {
        return name_of(*a) < name_of(*b);
    });
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        bool overridden = i + 1 < members.size() && name_of(*members[i]) == name_of(*members[i + 1]);
        if (!overridden) members[kept++] = members[i];
    }
    members.resize(kept);
    return members;
}

class Writer {
public:
    Writer(std::string &out, bool indented) : out_(out), indented_(indented) {}

    void value(const Value &v, int depth) {
        switch (v.GetType()) {
        case rapidjson::kNullType: out_ += "null"; break;
        case rapidjson::kFalseType: out_ += "false"; break;
        case rapidjson::kTrueType: out_ += "true"; break;
        case rapidjson::kStringType: append_quoted(out_, {v.GetString(), v.GetStringLength()}); break;
        case rapidjson::kNumberType: number(v); break;
        case rapidjson::kArrayType: array(v, depth); break;
        case rapidjson::kObjectType: object(v, depth); break;
        }
    }

private:
    void number(const Value &v) {
        char buffer[32];
        std::to_chars_result end;
        if (v.IsUint64()) {
            end = std::to_chars(buffer, buffer + sizeof buffer, v.GetUint64());
        } else if (v.IsInt64()) {
            end = std::to_chars(buffer, buffer + sizeof buffer, v.GetInt64());
        } else {
            // Shortest text that reads back to the same double.
            end = std::to_chars(buffer, buffer + sizeof buffer, v.GetDouble());
        }
        out_.append(buffer, end.ptr);
    }

    void array(const Value &v, int depth) {
        if (v.Empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto &element : v.GetArray()) {
            separator(first, depth + 1);
            value(element, depth + 1);
        }
        close(']', depth);
    }

    void object(const Value &v, int depth) {
        if (v.ObjectEmpty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto *member : sorted_members(v)) {
            separator(first, depth + 1);
            append_quoted(out_, name_of(*member));
            out_ += indented_ ? ": " : ":";
            value(member->value, depth + 1);
        }
        close('}', depth);
    }

    void separator(bool &first, int depth) {
        if (!first) out_ += ',';
        first = false;
        newline(depth);
    }

    void close(char bracket, int depth) {
        newline(depth);
        out_ += bracket;
    }

    void newline(int depth) {
        if (!indented_) return;
        out_ += '\n';
        out_.append(static_cast<size_t>(depth) * 2, ' ');
    }

    std::string &out_;
    bool indented_;
};

std::string write(const Value &value, bool indented) {
    std::string out;
    Writer(out, indented).value(value, 0);
    return out;
}

} // namespace

Result<std::unique_ptr<Document>> parse(std::string_view text) {
    auto doc = std::make_unique<Document>();
    doc->Parse<parse_flags>(text.data(), text.size());
    if (doc->HasParseError()) return Failure{parse_error_text(text, *doc)};
    if (deeper_than(*doc, max_depth))
        return Failure{"JSON nesting is deeper than " + std::to_string(max_depth) + " levels"};
    return doc;
}

std::string write_stored(const Value &value) { return write(value, true); }

std::string write_compact(const Value &value) { return write(value, false); }

void append_quoted(std::string &out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char kind = escapes.kind[static_cast<unsigned char>(text[i])];
        if (kind == 0) continue;
        out.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        out += '\\';
        if (kind == 'u') {
            unsigned char c = static_cast<unsigned char>(text[i]);
            out += "u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += kind;
        }
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
    out += '"';
}

} // namespace velmora::json
