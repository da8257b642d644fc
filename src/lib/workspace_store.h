// Saving and loading the Workspace: the database row, the latest workspace file
// and the recovery snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json_text.h"
#include "result.h"

namespace velmora {

inline constexpr std::string_view latest_file_name = "workspace-latest.json";
inline constexpr size_t snapshots_kept = 10;

// "workspace-" + anything + ".json", valid UTF-8, not the latest workspace file.
bool is_snapshot_name(std::string_view name);

// "workspace-" + the nanoseconds padded to 20 digits + ".json".
std::string snapshot_file_name(uint64_t nanoseconds_since_epoch);

// Stores `state` in the database, the latest workspace file and a new snapshot,
// then trims the snapshots. `text_size_hint`: the expected length of the stored text.
Status save_workspace(const json::Value &state, size_t text_size_hint = 0);

// The stored Workspace as compact JSON text, or "null" when none is stored.
Result<std::string> load_workspace();

// Deletes the snapshots that come first in name order until 10 remain.
Status trim_backups(const std::filesystem::path &backups_dir);

// Deletes the temporary files of snapshots older than `current_snapshot` that a
// killed process left behind; each would otherwise stay forever and be counted.
void remove_abandoned_temporaries(const std::filesystem::path &backups_dir, std::string_view current_snapshot);

} // namespace velmora
