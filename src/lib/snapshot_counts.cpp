#include "snapshot_counts.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace velmora {
namespace {

// One metadata entry holds the whole index, a line per snapshot:
// name, inode, size, modification ns, change ns, racks, equipment, counted ns;
// tab-separated. Lines of another shape are skipped (their files are read again).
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

int64_t now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The step of a file system's times, judged from one of them: whole seconds where the
// fraction is zero, else the kernel's tick, which file times advance by.
int64_t time_step_ns(int64_t time_ns) {
    constexpr int64_t second = 1'000'000'000;
    if (time_ns % second == 0) return second;
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return 10'000'000;
    return std::max<int64_t>(nanoseconds(tick), 1);
}

// Counts taken within the step of the file's last change may belong to an earlier
// content: an edit later in that step leaves the change time as it was.
bool counted_after_change(int64_t counted_ns, const FileIdentity &identity) {
    return counted_ns >= identity.changed_ns + time_step_ns(identity.changed_ns);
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
        if (fields.size() != 8 || !read_number(fields[1], entry.identity.inode) ||
            !read_number(fields[2], entry.identity.size) || !read_number(fields[3], entry.identity.modified_ns) ||
            !read_number(fields[4], entry.identity.changed_ns) || !read_number(fields[5], entry.counts.racks) ||
            !read_number(fields[6], entry.counts.equipment) || !read_number(fields[7], entry.counted_ns))
            continue;
        index.entries_[std::string(fields[0])] = entry;
    }
    return index;
}

std::optional<SnapshotCounts> SnapshotCountsIndex::find(const std::string &name, const FileIdentity &identity) const {
    auto found = entries_.find(name);
    if (found == entries_.end() || !(found->second.identity == identity)) return std::nullopt;
    if (!counted_after_change(found->second.counted_ns, identity)) return std::nullopt;
    return found->second.counts;
}

void SnapshotCountsIndex::put(const std::string &name, const FileIdentity &identity, SnapshotCounts counts,
                              std::optional<int64_t> counted_ns) {
    // A name that would break its line is simply not remembered: it is read each time.
    if (name.find_first_of("\t\n") != std::string::npos) return;
    int64_t counted = counted_ns.value_or(now_ns());
    // Within a tick of the file's change: waiting out the few milliseconds lets the counts
    // be trusted from the next listing on. A whole second is not waited for; the listing
    // then reads the file again until the counts are taken later than that second.
    int64_t trusted_from = identity.changed_ns + time_step_ns(identity.changed_ns);
    if (!counted_ns && counted < trusted_from && trusted_from - counted <= 20'000'000) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(trusted_from - counted));
        counted = now_ns();
    }
    entries_[name] = Entry{identity, counts, counted};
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
                std::to_string(entry.counts.racks) + '\t' + std::to_string(entry.counts.equipment) + '\t' +
                std::to_string(entry.counted_ns);
    }
    Statement upsert(db, "INSERT INTO metadata (key, value) VALUES (?1, ?2) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind_text(1, index_key);
    upsert.bind_text(2, text);
    return upsert.run();
}

} // namespace velmora
