// Saving and loading the Workspace: the database row, the latest workspace file
// and the recovery snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json_text.h"
#include "result.h"
#include "snapshot_counts.h"

namespace velmora {

inline constexpr std::string_view latest_file_name = "workspace-latest.json";
inline constexpr size_t snapshots_kept = 10;

// "workspace-" + anything + ".json", valid UTF-8, not the latest workspace file.
bool is_snapshot_name(std::string_view name);

// "workspace-" + the nanoseconds padded to 20 digits + ".json".
std::string snapshot_file_name(uint64_t nanoseconds_since_epoch);

// Where the time of one save went, in seconds (for the storage benchmark).
struct SaveStages {
    double text = 0;    // writing the stored text (the files are written meanwhile)
    double row = 0;     // opening the database and storing the row
    double files = 0;   // waiting for the rest of the file writes, flushes included
    double flush = 0;   // of which the flushes of the two files
    double rename = 0;  // moving both files into place, with the directory flushes
    double listing = 0; // trimming the snapshots and keeping the new one's counts
};

struct SaveOptions {
    size_t text_size_hint = 0;    // the expected length of the stored text
    bool lone_surrogates = false; // `state` comes from a Document that has_lone_surrogates()
    SaveStages *stages = nullptr;
    std::string_view description = {}; // the change's description in the history
};

// Stores `state` in the database, the latest workspace file and a new snapshot,
// then trims the snapshots. A Workspace with racks goes through the change journal
// first. Once the database holds it the save has succeeded: a file that cannot be
// written is reported by the storage status instead. A damaged database file is first set aside (see
// set_damaged_database_aside) and a fresh one started, so that a restore can
// always be stored.
Status save_workspace(const json::Value &state, const SaveOptions &options = {});

// Where the time of one load went, in seconds (for the storage benchmark).
struct LoadStages {
    double row = 0;    // opening the database and reading the row
    double answer = 0; // making the compact answer from the stored text
};

// The stored Workspace as compact JSON text, or "null" when none is stored.
Result<std::string> load_workspace(LoadStages *stages = nullptr);

// Calls `use` with the stored Workspace's text as stored (indented), or with nothing
// when none is stored; the text is valid only during the call.
using StoredTextReader = std::function<void(std::optional<std::string_view> text)>;
Status read_stored_text(const StoredTextReader &use);

// Moves a damaged database file, with its write-ahead log, to
// "velmora-damaged-YYYYMMDD-HHMMSS.sqlite3" beside it (never over another
// file); answers the new path. Nothing is deleted.
Result<std::filesystem::path> set_damaged_database_aside(const std::filesystem::path &database);

// Deletes the snapshots that come first in name order until 10 remain.
// Only plain files count: links and other special files are left alone.
Status trim_backups(const std::filesystem::path &backups_dir);

// Deletes the temporary files of snapshots older than `current_snapshot` that a
// killed process left behind; each would otherwise stay forever and be counted.
void remove_abandoned_temporaries(const std::filesystem::path &backups_dir, std::string_view current_snapshot);

} // namespace velmora
