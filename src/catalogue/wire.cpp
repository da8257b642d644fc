/*
 * Turns a URL query string into decoded parameters and answers a specifications lookup as JSON.
 * decode_form splits the query and percent-decodes its pairs into a multimap. specifications takes
 * the first value of each of the three required parameters, checks the category and joins the
 * stored JSON of every catalogue match. Each refusal is a 400 whose message goes through
 * json_string, so its body is well-formed JSON.
 */
#include "wire.h"

#include <optional>

namespace velmora::catalogue {
namespace {

// Returns -1 for a non-hexadecimal character, so a single test rejects either digit of an escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hexadecimal digits stays as it is, as browsers read it.
std::string decode_component(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

Response refused(std::string_view message)
{
    return {400, "{\"error\":" + json_string(message) + "}"};
}

std::optional<std::string> first(const std::multimap<std::string, std::string> &parameters, const std::string &name)
{
    // Equal names keep their order in a multimap, so the lower bound is the first given.
    auto found = parameters.lower_bound(name);
    // lower_bound returns the first key not less than the name, which can be a different key, so
    // the name is compared as well.
    if (found == parameters.end() || found->first != name) return std::nullopt;
    return found->second;
}

bool blank(std::string_view text)
{
    // Empty text also counts as blank.
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

} // namespace

std::multimap<std::string, std::string> decode_form(std::string_view query)
{
    std::multimap<std::string, std::string> parameters;
    // Splits before decoding, so an encoded %26 stays inside its value. Empty pairs, such as the
    // middle of "a=1&&b=2", are skipped, and a name without "=" gets an empty value. "a=1&a=2"
    // keeps both entries, and first() later picks "1".
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            parameters.emplace(decode_component(name), decode_component(value));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return parameters;
}

Response specifications(const Catalogue &catalogue, const std::multimap<std::string, std::string> &parameters)
{
    Query query;
    // Checked in this order, so the first missing or blank parameter among manufacturer, model and
    // category is the one named.
    for (auto [name, field] : {std::pair{"manufacturer", &query.manufacturer}, std::pair{"model", &query.model},
                               std::pair{"category", &query.category}}) {
        auto value = first(parameters, name);
        if (!value) return refused(std::string("The parameter ") + name + " is missing.");
        if (blank(*value)) return refused(std::string("The parameter ") + name + " is blank.");
        *field = std::move(*value);
    }
    if (!is_category(query.category)) {
        // Not echoed: the answer stays valid JSON whatever bytes were sent.
        return refused("The parameter category is not one of server, networkSwitch, storage, bladeChassis, "
                       "networkAppliance, pdu, other.");
    }
    std::string body = "{\"matches\":[";
    bool comma = false;
    // Each entry's JSON is inserted as stored, with commas between entries; no matches give
    // {"matches":[]}.
    for (const Entry *entry : catalogue.find(query)) {
        if (comma) body.push_back(',');
        body += entry->json;
        comma = true;
    }
    body += "]}";
    return {200, std::move(body)};
}

} // namespace velmora::catalogue
