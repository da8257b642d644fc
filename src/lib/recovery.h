// Reading the recovery snapshots back, and where the data lies.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace velmora {

inline constexpr std::string_view invalid_snapshot_name_text = "Invalid recovery snapshot name";

// A bare file name (no directory part, not "." or "..") that follows the
// snapshot name rule.
bool is_bare_snapshot_name(std::string_view name);

// JSON array of RecoverySnapshot records, newest first.
Result<std::string> list_recovery_snapshots();

// The snapshot's content as compact JSON text.
Result<std::string> load_recovery_snapshot(std::string_view file_name);

// JSON StorageStatus record.
Result<std::string> desktop_storage_status();

} // namespace velmora
