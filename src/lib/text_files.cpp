/*
 * Reads and writes text files the user chose and answers JSON text: a save replaces the file and
 * answers the quoted path; an open answers path, display name and content. Paths go through
 * utf8_lossy before quoting.
 */
#include "text_files.h"

#include "file_io.h"
#include "json_text.h"

namespace velmora {
namespace {

std::string json_string(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

} // namespace

std::string opened_file_name(const std::filesystem::path &path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    size_t slash = text.rfind('/');
    std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last))
        return std::string(data_file_filter_name);
    return std::string(last);
}

Result<std::string> save_text_file_to(const std::filesystem::path &path, std::string_view content) {
    if (Status written = replace_file(path, content); !written) return written.failure();
    return json_string(utf8_lossy(path.native()));
}

Result<std::string> open_text_file_at(const std::filesystem::path &path) {
    auto content = read_utf8_file(path);
    if (!content) return content.failure();
    return "{\"path\":" + json_string(utf8_lossy(path.native())) + ",\"name\":" + json_string(opened_file_name(path)) +
           ",\"content\":" + json_string(*content) + "}";
}

} // namespace velmora
