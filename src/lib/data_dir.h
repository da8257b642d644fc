// Where the host keeps its files.
#pragma once

#include <filesystem>

#include "result.h"

namespace velmora {

struct StoragePaths {
    std::filesystem::path database; // "velmora.sqlite3" in the application data directory
    std::filesystem::path backups;  // "backups" beside it; created by the first save
};

// The per-user data directory: $XDG_DATA_HOME when it is an absolute path,
// otherwise ~/.local/share (the XDG base directory rules).
Result<std::filesystem::path> user_data_dir();

// Creates the application data directory (user data directory + application
// identifier) with its parents and names the two storage locations in it.
Result<StoragePaths> storage_paths();

} // namespace velmora
