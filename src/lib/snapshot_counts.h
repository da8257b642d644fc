// The rack and equipment counts of each recovery snapshot, kept in the database's
// metadata from the moment the snapshot is written, so that listing the snapshots
// does not read and parse every one of them. A count is trusted only while the
// file is the very one it was taken from (same inode, size, modification and
// change times) and the count was taken after the file's change time had moved on
// past its last step (whole seconds on some file systems): an edit within that same
// step would leave every time as it was. Any other file is read as before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "database.h"
#include "json_text.h"

namespace velmora {

struct SnapshotCounts {
    uint64_t racks = 0;
    uint64_t equipment = 0;
};

// The equipment of one rack: its devices and their blades.
uint64_t count_rack_equipment(const json::Value &rack);

// The counts of a Workspace: its "racks", and their devices and blades. Nothing
// when the value is not an object with a "racks" array.
std::optional<SnapshotCounts> count_workspace(const json::Value &workspace);

// What tells one file from another that replaced it under the same name.
struct FileIdentity {
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of a plain file; nothing for a link, a FIFO or a missing file.
std::optional<FileIdentity> identify_regular_file(const std::filesystem::path &path);

class SnapshotCountsIndex {
public:
    // The index stored in `db`; empty when there is none or it cannot be read.
    static SnapshotCountsIndex read(const Database &db);

    std::optional<SnapshotCounts> find(const std::string &name, const FileIdentity &identity) const;
    // `counted_ns`: when the counts were taken (the real-time clock, by default now).
    void put(const std::string &name, const FileIdentity &identity, SnapshotCounts counts,
             std::optional<int64_t> counted_ns = std::nullopt);
    // Forgets the snapshots that are gone from `backups_dir`.
    void forget_missing(const std::filesystem::path &backups_dir);
    bool changed() const { return changed_; }
    Status write(const Database &db) const;

private:
    struct Entry {
        FileIdentity identity;
        SnapshotCounts counts;
        int64_t counted_ns = 0;
    };
    std::map<std::string, Entry> entries_;
    bool changed_ = false;
};

} // namespace velmora
