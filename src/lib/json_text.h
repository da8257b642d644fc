// JSON reading and the two ways the host writes JSON: the stored text (indented)
// and the compact text of a command's answer. Both write the members of every
// object in ascending byte order of their names, so the same value always gives
// the same text whatever order it arrived in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "result.h"

namespace velmora::json {

// A view of one value inside a Document; valid while the Document lives.
using Value = simdjson::dom::element;

// Deeper nesting is refused when reading, so writing can never exhaust the stack.
inline constexpr size_t max_depth = simdjson::DEFAULT_MAX_DEPTH;

class Document {
public:
    const Value &root() const { return root_; }
    // Whether the text had to be rewritten before it could be read (integers
    // beyond 64 bits); the value then differs from the text in those numbers.
    bool rewritten() const { return rewritten_; }
    // Whether the text held lone surrogate escapes ("\ud83d" without its other
    // half). UTF-8 cannot carry them, so the strings of such a Document hold each
    // one as a marker; the writers turn the markers back into the same escapes
    // and string_text() into U+FFFD. Strings read without those two see markers.
    bool has_lone_surrogates() const { return lone_surrogates_; }

    // A string of this Document as UTF-8 text for a file or a path.
    std::string string_text(std::string_view string) const;

private:
    friend Result<std::unique_ptr<Document>> parse(std::string_view text);
    simdjson::dom::parser parser_;
    Value root_;
    bool rewritten_ = false;
    bool lone_surrogates_ = false;
};

// Parses exactly one JSON value (UTF-8 checked); the failure text says what is
// wrong and where.
Result<std::unique_ptr<Document>> parse(std::string_view text);

// The member `name` of an object (the last one if the name repeats), or nothing
// when `value` is not an object or has no such member.
std::optional<Value> member(const Value &value, std::string_view name);

// Receives a written text in pieces, in order, as each is completed.
using ChunkSink = std::function<void(std::shared_ptr<const std::string>)>;

// Two spaces per level, one member or element per line, no final line break.
// `size_hint` is the expected length of the text, to spare reallocations. A
// `sink` gets the text piece by piece while it is written (on this thread),
// so that it can be stored meanwhile; the whole text is returned all the same.
// `lone_surrogates`: the value comes from a Document that has_lone_surrogates().
std::string write_stored(const Value &value, size_t size_hint = 0, const ChunkSink *sink = nullptr,
                         bool lone_surrogates = false);

// The stored text of `value` as it stands `depth` levels deep inside a larger value
// (each inner line indented for that depth, the first line not), so that a whole
// stored text can be joined from pieces written at different times.
std::string write_stored_at(const Value &value, size_t depth, bool lone_surrogates = false);

// No white space at all.
std::string write_compact(const Value &value, size_t size_hint = 0, bool lone_surrogates = false);

// The value of the JSON `text` as compact text with members in ascending order.
// A text already in that order (as every text the host stores is) only loses
// its white space, which is much faster than writing the value anew.
Result<std::string> compact_text(std::string_view text);

// Appends `text` as a quoted JSON string: only '"', '\' and U+0000..U+001F escaped.
void append_quoted(std::string &out, std::string_view text);

} // namespace velmora::json
