// JSON reading and the two ways the host writes JSON: the stored text (indented)
// and the compact text of a command's answer. Both write the members of every
// object in ascending byte order of their names, so the same value always gives
// the same text whatever order it arrived in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#define RAPIDJSON_HAS_STDSTRING 1
#include <rapidjson/document.h>

#include "result.h"

namespace velmora::json {

using Value = rapidjson::Value;
using Document = rapidjson::Document;

// Deeper nesting than this is refused when reading, so that writing a value can
// never exhaust the stack.
inline constexpr int max_depth = 1000;

// Parses exactly one JSON value (UTF-8 checked); the failure text says what is
// wrong and where.
Result<std::unique_ptr<Document>> parse(std::string_view text);

// Two spaces per level, one member or element per line, no final line break.
std::string write_stored(const Value &value);

// No white space at all.
std::string write_compact(const Value &value);

// Appends `text` as a quoted JSON string: only '"', '\' and U+0000..U+001F escaped.
void append_quoted(std::string &out, std::string_view text);

} // namespace velmora::json
