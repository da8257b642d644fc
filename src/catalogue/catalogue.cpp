#include "catalogue.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include <simdjson.h>

#include "builtin_dataset.h"

namespace velmora::catalogue {
namespace {

constexpr std::array<std::string_view, 7> kCategories{
    "server", "networkSwitch", "storage", "bladeChassis", "networkAppliance", "pdu", "other"};

// Matching looks through these: a user types "dl 380", "DL-380" or "D.L.380" alike.
bool ignored(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-' || c == '.';
}

enum class Kind { letter, digit, other };

Kind kind_of(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Kind::letter;
    if (c >= '0' && c <= '9') return Kind::digit;
    return Kind::other;
}

unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string text_member(simdjson::dom::object object, const char *name, size_t index, bool required)
{
    std::string_view value;
    auto error = object[name].get(value);
    if (error == simdjson::NO_SUCH_FIELD && !required) return {};
    if (error || (required && value.empty())) {
        throw std::runtime_error("Catalogue entry " + std::to_string(index + 1) + " has no text \"" + name + "\".");
    }
    return std::string(value);
}

Entry entry_of(simdjson::dom::element element, size_t index)
{
    simdjson::dom::object object;
    if (element.get(object)) {
        throw std::runtime_error("Catalogue entry " + std::to_string(index + 1) + " is not an object.");
    }
    Entry entry;
    const std::string manufacturer = text_member(object, "manufacturer", index, true);
    entry.model = text_member(object, "model", index, true);
    entry.category = text_member(object, "category", index, true);
    if (!is_category(entry.category)) {
        throw std::runtime_error("Catalogue entry " + std::to_string(index + 1) + " has the unknown category \"" +
                                 entry.category + "\".");
    }
    entry.model_id = text_member(object, "modelId", index, false);
    entry.manufacturer_key = key_of(manufacturer).text;
    entry.names.push_back(key_of(entry.model));
    // "ProLiant DL380 Gen10" is also "DL380 Gen10".
    const std::string family = text_member(object, "family", index, false);
    if (!family.empty() && entry.model.size() > family.size() + 1 && entry.model.starts_with(family) &&
        entry.model[family.size()] == ' ') {
        entry.names.push_back(key_of(std::string_view(entry.model).substr(family.size() + 1)));
    }
    const std::string part_number = text_member(object, "partNumber", index, false);
    if (!part_number.empty()) entry.names.push_back(key_of(part_number));
    entry.json = simdjson::minify(element);
    return entry;
}

// 0 for the same name, 1 for a name that begins with the query at a boundary.
int closeness(const Entry &entry, const Key &query)
{
    int best = 2;
    for (const Key &name : entry.names) {
        if (name.text == query.text) return 0;
        if (query.text.size() >= 3 && name.text.size() > query.text.size() && name.text.starts_with(query.text) &&
            name.boundary[query.text.size() - 1]) {
            best = 1;
        }
    }
    return best;
}

} // namespace

bool is_category(std::string_view category)
{
    return std::find(kCategories.begin(), kCategories.end(), category) != kCategories.end();
}

Key key_of(std::string_view text)
{
    Key key;
    bool skipped = false;
    for (unsigned char c : text) {
        if (ignored(c)) {
            skipped = true;
            continue;
        }
        if (!key.text.empty()) {
            const Kind before = kind_of(static_cast<unsigned char>(key.text.back()));
            const Kind now = kind_of(c);
            key.boundary.back() = skipped || before != now || now == Kind::other;
        }
        key.text.push_back(static_cast<char>(lower(c)));
        key.boundary.push_back(true);
        skipped = false;
    }
    return key;
}

std::shared_ptr<const Catalogue> Catalogue::parse(std::string_view text)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parser.parse(text.data(), text.size()).get(root)) {
        throw std::runtime_error(std::string("The catalogue dataset is not JSON: ") + simdjson::error_message(error));
    }
    std::string_view format;
    if (root["format"].get(format) || format != "velmora-catalogue") {
        throw std::runtime_error("The catalogue dataset has no \"format\": \"velmora-catalogue\".");
    }
    simdjson::dom::array entries;
    if (root["entries"].get(entries)) {
        throw std::runtime_error("The catalogue dataset has no \"entries\" list.");
    }
    auto catalogue = std::make_shared<Catalogue>();
    size_t index = 0;
    for (simdjson::dom::element element : entries) catalogue->entries_.push_back(entry_of(element, index++));
    return catalogue;
}

std::shared_ptr<const Catalogue> Catalogue::builtin()
{
    // Read-only once built, so the window and the server threads may share it.
    static std::once_flag once;
    static std::shared_ptr<const Catalogue> catalogue;
    std::call_once(once, [] { catalogue = parse(builtin_dataset()); });
    return catalogue;
}

std::vector<const Entry *> Catalogue::find(const Query &query) const
{
    const std::string manufacturer = key_of(query.manufacturer).text;
    const Key model = key_of(query.model);
    std::vector<std::pair<int, const Entry *>> found;
    if (manufacturer.empty() || model.text.empty()) return {};
    for (const Entry &entry : entries_) {
        if (entry.category != query.category || entry.manufacturer_key != manufacturer) continue;
        const int score = closeness(entry, model);
        if (score < 2) found.emplace_back(score, &entry);
    }
    // Closest first: the same name, then the shortest longer names, then by name.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return std::forward_as_tuple(a.first, a.second->names.front().text.size(), a.second->model, a.second->model_id) <
               std::forward_as_tuple(b.first, b.second->names.front().text.size(), b.second->model, b.second->model_id);
    });
    std::vector<const Entry *> matches;
    for (const auto &[score, entry] : found) {
        if (matches.size() == kMaxMatches) break;
        matches.push_back(entry);
    }
    return matches;
}

} // namespace velmora::catalogue
