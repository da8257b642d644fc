// The equipment catalogue: a dataset of specifications and the one matching rule that
// answers both the window's built-in look-ups and the team catalogue server.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora::catalogue {

// One look-up, as the pages send it.
struct Query {
    std::string manufacturer;
    std::string model;
    std::string category;
};

// A model name as the matching compares it: runs of letters and runs of digits ("atoms"),
// lower case, "+" read as "plus", every generation spelling (G2, Gen2, Gen 2, generation 2)
// as "gen" and its number. `token_start` tells whether a separator or the start of the text
// comes before the atom ("DL380" is dl|380 in one token, "PA-5250" pa|5250 in two).
struct Atom {
    std::string text;
    bool digits = false;
    bool token_start = false;
};
std::vector<Atom> atoms_of(std::string_view text);

// A maker's name as the matching compares it: lower-case letters and digits only, without
// company words (Inc., Networks, Corporation, Technologies…): "Juniper Networks" is "juniper".
std::string maker_key(std::string_view manufacturer);

struct Entry {
    std::string maker;       // maker_key of the manufacturer
    std::string category;
    std::string model;       // for ordering
    std::string model_id;
    std::vector<std::vector<Atom>> names; // the model and the part number
    std::string json;        // the entry as sent, compact
};

class Catalogue {
public:
    // Reads a dataset document ({"format": "velmora-catalogue", "entries": [...]}, optionally
    // with "makers" (brands and owners) and "families" (family words and their abbreviations)).
    // Throws std::runtime_error with a message naming the fault.
    static std::shared_ptr<const Catalogue> parse(std::string_view text);
    // The dataset carried inside the executable, read once on first use.
    static std::shared_ptr<const Catalogue> builtin();

    // The entries of the query's maker (also under its brand or owner) and category whose
    // model or part number is close to the query's model, closest first, at most
    // `kMaxMatches`. Close: the same atoms, where the entry may lack words the query adds
    // and the query may leave out the entry's leading family or series words and its
    // trailing variant suffix; each difference ranks the entry lower.
    std::vector<const Entry *> find(const Query &query) const;
    size_t size() const { return entries_.size(); }

    static constexpr size_t kMaxMatches = 25;

private:
    struct Maker {
        std::vector<std::string> keys; // the dataset makers a typed maker stands for
        std::unordered_set<std::string> words; // the letter words of its names, left out of models freely
    };
    Maker maker_of(std::string_view manufacturer) const;
    int family_class(const std::string &word) const;

    std::vector<Entry> entries_;
    // A typed maker's key (HP, Aruba, Tripp Lite) to the dataset makers it stands for.
    std::unordered_map<std::string, std::vector<std::string>> makers_;
    // The letter words of every name a dataset maker goes by, by its key.
    std::unordered_map<std::string, std::unordered_set<std::string>> maker_words_;
    // The entries of each maker, by its key.
    std::unordered_map<std::string, std::vector<size_t>> by_maker_;
    // A family word and its abbreviations share one number (PowerEdge and PE).
    std::unordered_map<std::string, int> families_;
    // The leading words of each maker's models: a query word among them names a family
    // and is never passed over as an extra word.
    std::unordered_map<std::string, std::unordered_set<std::string>> leading_words_;
};

// The seven category keys the pages know.
bool is_category(std::string_view category);

} // namespace velmora::catalogue
