// The equipment catalogue: a dataset of specifications and the one matching rule that
// answers both the window's built-in look-ups and the team catalogue server.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::catalogue {

// One look-up, as the pages send it.
struct Query {
    std::string manufacturer;
    std::string model;
    std::string category;
};

// A name as the matching sees it: lower case, without white space, hyphens or full stops.
// `boundary[i]` tells whether a match ending after key character i ends at a word or
// number boundary of the original text ("QFX5120|-48Y", "AP7921|B", not "R640|0").
struct Key {
    std::string text;
    std::vector<bool> boundary;
};
Key key_of(std::string_view text);

struct Entry {
    std::string manufacturer_key;
    std::string category;
    std::string model;       // for ordering
    std::string model_id;
    std::vector<Key> names;  // the model, the model without its family word, the part number
    std::string json;        // the entry as sent, compact
};

class Catalogue {
public:
    // Reads a dataset document ({"format": "velmora-catalogue", "entries": [...]}).
    // Throws std::runtime_error with a message naming the fault.
    static std::shared_ptr<const Catalogue> parse(std::string_view text);
    // The dataset carried inside the executable, read once on first use.
    static std::shared_ptr<const Catalogue> builtin();

    // The entries of the query's manufacturer and category whose model, part number or
    // model without its family word equals the query's model, then those that begin with
    // it at a boundary; closest first, at most `kMaxMatches`.
    std::vector<const Entry *> find(const Query &query) const;
    size_t size() const { return entries_.size(); }

    static constexpr size_t kMaxMatches = 25;

private:
    std::vector<Entry> entries_;
};

// The seven category keys the pages know.
bool is_category(std::string_view category);

} // namespace velmora::catalogue
