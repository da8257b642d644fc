#include "snapshot_counts.h"

#include <charconv>
#include <vector>

#include <sys/stat.h>

namespace velmora {
namespace {

// One metadata entry holds the whole index, a line per snapshot:
// name, inode, size, modification ns, change ns, racks, equipment; tab-separated.
constexpr const char *index_key = "snapshot_counts";

std::optional<simdjson::dom::array> array_member(const json::Value &value, std::string_view name) {
    std::optional<json::Value> found = json::member(value, name);
    if (!found || !found->is_array()) return std::nullopt;
    return found->get_array().value_unsafe();
}

uint64_t element_count(simdjson::dom::array array) {
    uint64_t count = 0;
    for (auto it = array.begin(); it != array.end(); ++it) ++count;
    return count;
}

int64_t nanoseconds(const timespec &time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

template <class Number>
bool read_number(std::string_view text, Number &value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

std::optional<SnapshotCounts> count_workspace(const json::Value &workspace) {
    auto racks = array_member(workspace, "racks");
    if (!racks) return std::nullopt;
    SnapshotCounts counts{element_count(*racks), 0};
    for (json::Value rack : *racks) counts.equipment += count_rack_equipment(rack);
    return counts;
}

uint64_t count_rack_equipment(const json::Value &rack) {
    auto devices = array_member(rack, "devices");
    if (!devices) return 0;
    uint64_t equipment = element_count(*devices);
    for (json::Value device : *devices)
        if (auto blades = array_member(device, "blades")) equipment += element_count(*blades);
    return equipment;
}

std::optional<FileIdentity> identify_regular_file(const std::filesystem::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
                        nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

SnapshotCountsIndex SnapshotCountsIndex::read(const Database &db) {
    SnapshotCountsIndex index;
    Statement select(db, "SELECT value FROM metadata WHERE key = ?1");
    select.bind_text(1, index_key);
    auto text = select.first_text();
    if (!text || !text->has_value()) return index;
    for (std::string_view line : split(**text, '\n')) {
        std::vector<std::string_view> fields = split(line, '\t');
        Entry entry;
        if (fields.size() != 7 || !read_number(fields[1], entry.identity.inode) ||
            !read_number(fields[2], entry.identity.size) || !read_number(fields[3], entry.identity.modified_ns) ||
            !read_number(fields[4], entry.identity.changed_ns) || !read_number(fields[5], entry.counts.racks) ||
            !read_number(fields[6], entry.counts.equipment))
            continue;
        index.entries_[std::string(fields[0])] = entry;
    }
    return index;
}

std::optional<SnapshotCounts> SnapshotCountsIndex::find(const std::string &name, const FileIdentity &identity) const {
    auto found = entries_.find(name);
    if (found == entries_.end() || !(found->second.identity == identity)) return std::nullopt;
    return found->second.counts;
}

void SnapshotCountsIndex::put(const std::string &name, const FileIdentity &identity, SnapshotCounts counts) {
    // A name that would break its line is simply not remembered: it is read each time.
    if (name.find_first_of("\t\n") != std::string::npos) return;
    entries_[name] = Entry{identity, counts};
    changed_ = true;
}

void SnapshotCountsIndex::forget_missing(const std::filesystem::path &backups_dir) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (identify_regular_file(backups_dir / it->first)) {
            ++it;
        } else {
            it = entries_.erase(it);
            changed_ = true;
        }
    }
}

Status SnapshotCountsIndex::write(const Database &db) const {
    std::string text;
    for (const auto &[name, entry] : entries_) {
        if (!text.empty()) text += '\n';
        const FileIdentity &id = entry.identity;
        text += name + '\t' + std::to_string(id.inode) + '\t' + std::to_string(id.size) + '\t' +
                std::to_string(id.modified_ns) + '\t' + std::to_string(id.changed_ns) + '\t' +
                std::to_string(entry.counts.racks) + '\t' + std::to_string(entry.counts.equipment);
    }
    Statement upsert(db, "INSERT INTO metadata (key, value) VALUES (?1, ?2) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind_text(1, index_key);
    upsert.bind_text(2, text);
    return upsert.run();
}

} // namespace velmora
