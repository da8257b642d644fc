// The file half of the two text-file commands: the dialogs choose the path,
// these read and write it. They touch no storage file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace velmora {

inline constexpr std::string_view data_file_filter_name = "Velmora data";

// Replaces the file at `path` with `content` (through a temporary file, so a
// failure part-way leaves the old file whole); answers the path as JSON text.
Result<std::string> save_text_file_to(const std::filesystem::path &path, std::string_view content);

// Reads the UTF-8 file at `path`; answers an OpenedTextFile record as JSON text.
Result<std::string> open_text_file_at(const std::filesystem::path &path);

// The last component of `path`, or "Velmora data" when it has none or it is
// not valid UTF-8.
std::string opened_file_name(const std::filesystem::path &path);

} // namespace velmora
