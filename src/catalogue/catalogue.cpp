#include "catalogue.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include <simdjson.h>

#include "builtin_dataset.h"

namespace velmora::catalogue {
namespace {

constexpr std::array<std::string_view, 7> kCategories{
    "server", "networkSwitch", "storage", "bladeChassis", "networkAppliance", "pdu", "other"};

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

bool is_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Words that name the kind of company, not the maker: "Dell Inc.", "Juniper Networks".
bool company_word(std::string_view word)
{
    static const std::unordered_set<std::string_view> kWords{
        "inc", "incorporated", "corp", "corporation", "co", "company", "ltd", "limited", "llc", "gmbh", "ag",
        "sa", "plc", "bv", "ab", "oy", "kk", "networks", "network", "networking", "technologies", "technology",
        "systems", "system", "solutions", "electric", "electronics", "computer", "computers", "enterprise",
        "international", "group", "holdings", "communications", "software", "the"};
    return kWords.contains(word);
}

// The lower-case runs of ASCII letters and digits of a text ("Tripp-Lite Inc." gives tripp, lite, inc).
std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (is_letter(c) || is_digit(c)) {
            word.push_back(static_cast<char>(lower(c)));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &word : words) out += word;
    return out;
}

// The maker words of a typed name, company words dropped unless nothing else is left.
std::vector<std::string> maker_words(std::string_view manufacturer)
{
    std::vector<std::string> words = words_of(manufacturer);
    std::vector<std::string> kept;
    for (const std::string &word : words) {
        if (!company_word(word)) kept.push_back(word);
    }
    return kept.empty() ? words : kept;
}

// "DL380G10", "Gen 10" and "generation 10" all end as gen|10, as do the pages' rewrites
// of them ("X440-G2" is sent as "X440-Gen2"): a letter run ending in g, gen or generation,
// then one or two digits that end their token.
void join_generations(std::vector<Atom> &atoms)
{
    for (size_t i = 0; i + 1 < atoms.size(); ++i) {
        Atom &word = atoms[i];
        const Atom &number = atoms[i + 1];
        if (word.digits || !number.digits || number.text.size() > 2) continue;
        if (i + 2 < atoms.size() && !atoms[i + 2].token_start) continue;
        size_t cut = std::string::npos;
        for (std::string_view spelling : {"generation", "gen", "g"}) {
            if (word.text.ends_with(spelling)) {
                cut = word.text.size() - spelling.size();
                break;
            }
        }
        if (cut == std::string::npos) continue;
        if (cut == 0) {
            word.text = "gen";
        } else {
            word.text.resize(cut);
            atoms.insert(atoms.begin() + static_cast<std::ptrdiff_t>(i) + 1, Atom{"gen", false, false});
            ++i;
        }
    }
}

size_t first_number(const std::vector<Atom> &atoms)
{
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i].digits) return i;
    }
    return atoms.size();
}

bool whole_token(const std::vector<Atom> &atoms, size_t i)
{
    return atoms[i].token_start && (i + 1 == atoms.size() || atoms[i + 1].token_start);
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
    entry.maker = maker_key(manufacturer);
    entry.names.push_back(atoms_of(entry.model));
    const std::string part_number = text_member(object, "partNumber", index, false);
    if (!part_number.empty()) entry.names.push_back(atoms_of(part_number));
    entry.json = simdjson::minify(element);
    return entry;
}

std::vector<std::string> text_list(simdjson::dom::element element, const std::string &what)
{
    simdjson::dom::array array;
    if (element.get(array)) throw std::runtime_error("The catalogue dataset's " + what + " is not a list of texts.");
    std::vector<std::string> texts;
    for (simdjson::dom::element item : array) {
        std::string_view text;
        if (item.get(text) || text.empty()) {
            throw std::runtime_error("The catalogue dataset's " + what + " is not a list of texts.");
        }
        texts.emplace_back(text);
    }
    return texts;
}

// How an entry's name and a query's model meet: the query may leave out the entry's leading
// family or series words (cost 1 each) and its trailing variant suffix (cost 2), and may add
// words of its own that name no family of the maker (cost 3; 1 for the maker's own names).
struct Comparison {
    const std::vector<Atom> &query;
    size_t query_lead;
    bool query_has_number;
    std::vector<int> extra_cost; // per query atom, or -1 where it cannot be passed over
};

constexpr int kNoMatch = 1 << 20;
constexpr int kLeftOutLead = 1;
constexpr int kLeftOutTail = 2;
constexpr int kMakerWord = 1;
constexpr int kExtraWord = 3;

template <typename Family>
int closeness(const std::vector<Atom> &name, const Comparison &c, const Family &family)
{
    const std::vector<Atom> &q = c.query;
    // Numbers are never left out of a query: a name without each of them cannot be close.
    for (const Atom &atom : q) {
        if (atom.digits && std::none_of(name.begin(), name.end(), [&](const Atom &a) { return a.digits && a.text == atom.text; })) {
            return kNoMatch;
        }
    }
    const size_t n = name.size();
    const size_t m = q.size();
    const size_t lead = first_number(name);
    // The least cost of meeting name[0..i) with q[0..j), by whether an atom has been matched
    // yet and whether a query word has been passed over.
    thread_local std::vector<int> best;
    best.assign((n + 1) * (m + 1) * 4, kNoMatch);
    auto at = [m](size_t i, size_t j, bool matched, bool extra) {
        return ((i * (m + 1) + j) * 2 + (matched ? 1 : 0)) * 2 + (extra ? 1 : 0);
    };
    auto lower_to = [](size_t index, int cost) { best[index] = std::min(best[index], cost); };
    best[at(0, 0, false, false)] = 0;
    int found = kNoMatch;
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            for (bool matched : {false, true}) {
                for (bool extra : {false, true}) {
                    const int cost = best[at(i, j, matched, extra)];
                    if (cost >= kNoMatch) continue;
                    if (j == m && matched) {
                        // The rest of the name is a variant suffix, when the query named a number
                        // and added no word of its own: "5PX 3000 RTN" is not "5PX3000IRT2U".
                        if (i == n) found = std::min(found, cost);
                        else if (c.query_has_number && !extra) found = std::min(found, cost + kLeftOutTail);
                    }
                    if (i < n && j < m) {
                        bool same = name[i].text == q[j].text;
                        if (!same && !name[i].digits && !q[j].digits && i < lead && j < c.query_lead) {
                            const int a = family(name[i].text);
                            same = a >= 0 && a == family(q[j].text);
                        }
                        if (same) lower_to(at(i + 1, j + 1, true, extra), cost);
                    }
                    // A leading family or series word: a word of its own, or three letters or
                    // more before the number (ISR4431), never a single letter glued to it (R640).
                    if (!matched && i < lead && (whole_token(name, i) || name[i].text.size() >= 3)) {
                        lower_to(at(i + 1, j, false, extra), cost + kLeftOutLead);
                    }
                    if (j < m && c.extra_cost[j] >= 0) {
                        // The maker's own names ("Dell PowerEdge R640") say nothing against the model.
                        lower_to(at(i, j + 1, matched, extra || c.extra_cost[j] > kMakerWord), cost + c.extra_cost[j]);
                    }
                }
            }
        }
    }
    return found;
}

} // namespace

std::vector<Atom> atoms_of(std::string_view text)
{
    std::vector<Atom> atoms;
    bool separated = true;
    for (unsigned char c : text) {
        if (c == '+') {
            atoms.push_back({"plus", false, true});
            separated = true;
            continue;
        }
        const bool letter = is_letter(c);
        if (!letter && !is_digit(c)) {
            separated = true;
            continue;
        }
        if (separated || atoms.empty() || atoms.back().digits == letter) {
            atoms.push_back({"", !letter, separated});
        }
        atoms.back().text.push_back(static_cast<char>(lower(c)));
        separated = false;
    }
    join_generations(atoms);
    return atoms;
}

std::string maker_key(std::string_view manufacturer)
{
    return joined(maker_words(manufacturer));
}

bool is_category(std::string_view category)
{
    return std::find(kCategories.begin(), kCategories.end(), category) != kCategories.end();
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
    // The words of a maker's names may be left in a typed model ("Dell PowerEdge R640").
    auto add_words = [&catalogue](const std::string &key, std::string_view name) {
        for (const Atom &atom : atoms_of(name)) {
            if (!atom.digits) catalogue->maker_words_[key].insert(atom.text);
        }
    };
    for (simdjson::dom::element element : entries) {
        Entry entry = entry_of(element, index++);
        auto &own = catalogue->by_maker_[entry.maker];
        if (own.empty()) {
            catalogue->makers_[entry.maker] = {entry.maker};
            simdjson::dom::object object = element;
            add_words(entry.maker, std::string_view(object["manufacturer"]));
        }
        own.push_back(catalogue->entries_.size());
        const std::vector<Atom> &model = entry.names.front();
        const size_t lead = first_number(model);
        if (lead < model.size()) {
            for (size_t i = 0; i < lead; ++i) catalogue->leading_words_[entry.maker].insert(model[i].text);
        }
        catalogue->entries_.push_back(std::move(entry));
    }
    // Brands and owners: {"name": "HPE", "also": ["HP", "Aruba", …]}; a name may stand for
    // several makers (Ruckus for Ruckus and Brocade).
    simdjson::dom::array makers;
    if (root["makers"].get(makers) == simdjson::SUCCESS) {
        for (simdjson::dom::element maker : makers) {
            std::string_view name;
            simdjson::dom::element also;
            if (maker["name"].get(name) || name.empty() || maker["also"].get(also)) {
                throw std::runtime_error("Each of the catalogue dataset's makers needs a \"name\" and an \"also\" list.");
            }
            const std::string key = maker_key(name);
            for (const std::string &alias : text_list(also, "makers' \"also\"")) {
                auto &keys = catalogue->makers_[maker_key(alias)];
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
                add_words(key, alias);
            }
        }
    }
    // Family words and their abbreviations: ["PowerEdge", "PE"].
    simdjson::dom::array families;
    if (root["families"].get(families) == simdjson::SUCCESS) {
        int number = 0;
        for (simdjson::dom::element family : families) {
            for (const std::string &word : text_list(family, "families")) {
                const std::vector<Atom> atoms = atoms_of(word);
                if (atoms.size() != 1 || atoms[0].digits) {
                    throw std::runtime_error("The catalogue dataset's family word \"" + word + "\" is not one word.");
                }
                catalogue->families_[atoms[0].text] = number;
            }
            ++number;
        }
    }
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

Catalogue::Maker Catalogue::maker_of(std::string_view manufacturer) const
{
    Maker maker;
    const std::vector<std::string> words = maker_words(manufacturer);
    auto add = [&](const std::string &key) {
        auto found = makers_.find(key);
        if (found == makers_.end()) return false;
        for (const std::string &k : found->second) {
            if (std::find(maker.keys.begin(), maker.keys.end(), k) == maker.keys.end()) maker.keys.push_back(k);
        }
        return true;
    };
    // The whole name first ("Palo Alto"), else each of its words ("Cisco Meraki", "HPE Aruba").
    if (!add(joined(words))) {
        for (const std::string &word : words) add(word);
    }
    for (const std::string &word : words_of(manufacturer)) maker.words.insert(word);
    for (const std::string &key : maker.keys) {
        auto words = maker_words_.find(key);
        if (words != maker_words_.end()) maker.words.insert(words->second.begin(), words->second.end());
    }
    return maker;
}

int Catalogue::family_class(const std::string &word) const
{
    auto found = families_.find(word);
    return found == families_.end() ? -1 : found->second;
}

std::vector<const Entry *> Catalogue::find(const Query &query) const
{
    const std::vector<Atom> model = atoms_of(query.model);
    if (model.empty()) return {};
    const Maker maker = maker_of(query.manufacturer);
    if (maker.keys.empty()) return {};
    const std::string typed_maker = maker_key(query.manufacturer);
    const auto family = [this](const std::string &word) { return family_class(word); };
    static const std::unordered_set<std::string> kNoWords;

    struct Found {
        int cost;
        bool brand; // found under a brand's owner, not the maker typed
        const Entry *entry;
    };
    std::vector<Found> found;
    for (const std::string &key : maker.keys) {
        auto leading = leading_words_.find(key);
        const auto &family_words = leading == leading_words_.end() ? kNoWords : leading->second;
        Comparison comparison{model, first_number(model), first_number(model) < model.size(), {}};
        for (size_t j = 0; j < model.size(); ++j) {
            int cost = -1;
            if (!model[j].digits && whole_token(model, j)) {
                if (maker.words.contains(model[j].text)) cost = kMakerWord;
                else if (!family_words.contains(model[j].text) && family_class(model[j].text) < 0) cost = kExtraWord;
            }
            comparison.extra_cost.push_back(cost);
        }
        auto own = by_maker_.find(key);
        if (own == by_maker_.end()) continue;
        for (size_t at : own->second) {
            const Entry &entry = entries_[at];
            if (entry.category != query.category) continue;
            int best = kNoMatch;
            for (const std::vector<Atom> &name : entry.names) best = std::min(best, closeness(name, comparison, family));
            if (best < kNoMatch) found.push_back({best, key != typed_maker, &entry});
        }
    }
    // Closest first; then the maker as typed before a brand's owner, the shorter name, by name.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return std::forward_as_tuple(a.cost, a.brand, a.entry->model.size(), a.entry->model, a.entry->model_id) <
               std::forward_as_tuple(b.cost, b.brand, b.entry->model.size(), b.entry->model, b.entry->model_id);
    });
    std::vector<const Entry *> matches;
    for (const Found &f : found) {
        if (matches.size() == kMaxMatches) break;
        matches.push_back(f.entry);
    }
    return matches;
}

} // namespace velmora::catalogue
