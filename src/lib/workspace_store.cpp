#include "workspace_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "data_dir.h"
#include "database.h"
#include "file_io.h"

namespace velmora {
namespace {

constexpr std::string_view snapshot_prefix = "workspace-";
constexpr std::string_view snapshot_suffix = ".json";

struct SaveTime {
    int64_t seconds;
    uint64_t nanoseconds;
};

Result<SaveTime> read_clock() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return Failure{os_error_text(errno)};
    if (now.tv_sec < 0) return Failure{"The system clock is set before 1970-01-01 00:00:00 UTC"};
    auto seconds = static_cast<uint64_t>(now.tv_sec);
    return SaveTime{now.tv_sec, seconds * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec)};
}

Status store_row(const Database &db, const std::string &text, int64_t seconds) {
    Statement upsert(db,
                     "INSERT INTO workspace_state (id, state_json, updated_at_epoch) "
                     "VALUES (1, ?1, ?2) "
                     "ON CONFLICT(id) DO UPDATE SET "
                     "state_json = excluded.state_json, "
                     "updated_at_epoch = excluded.updated_at_epoch");
    upsert.bind_text(1, text);
    upsert.bind_int64(2, seconds);
    return upsert.run();
}

Result<std::vector<std::string>> snapshot_names(const std::filesystem::path &dir) {
    DIR *listing = ::opendir(dir.c_str());
    if (!listing) return Failure{os_error_text(errno)};
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent *entry = ::readdir(listing);
        if (!entry) break; // an unreadable entry ends the listing; what was read still counts
        if (is_snapshot_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

} // namespace

bool is_snapshot_name(std::string_view name) {
    return name.size() >= 10 && name.starts_with(snapshot_prefix) && name.ends_with(snapshot_suffix) &&
           name != latest_file_name && name.find('\0') == std::string_view::npos && is_valid_utf8(name);
}

std::string snapshot_file_name(uint64_t nanoseconds_since_epoch) {
    char digits[21];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(nanoseconds_since_epoch));
    return std::string(snapshot_prefix) + digits + std::string(snapshot_suffix);
}

Status save_workspace(const json::Value &state) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    std::string text = json::write_stored(state);
    auto now = read_clock();
    if (!now) return now.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    if (Status stored = store_row(*db, text, now->seconds); !stored) return stored;
    if (Status created = make_directories(paths->backups); !created) return created;
    if (Status latest = write_atomic(paths->backups / latest_file_name, text); !latest) return latest;
    if (Status snapshot = write_atomic(paths->backups / snapshot_file_name(now->nanoseconds), text); !snapshot)
        return snapshot;
    return trim_backups(paths->backups);
}

Result<std::string> load_workspace() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    auto row = Statement(*db, "SELECT state_json FROM workspace_state WHERE id = 1").first_text();
    if (!row) return row.failure();
    if (!row->has_value()) return std::string("null");
    auto value = json::parse(**row);
    if (!value) return value.failure();
    return json::write_compact(**value);
}

Status trim_backups(const std::filesystem::path &backups_dir) {
    auto names = snapshot_names(backups_dir);
    if (!names) return names.failure();
    if (names->size() <= snapshots_kept) return success();
    std::sort(names->begin(), names->end());
    size_t excess = names->size() - snapshots_kept;
    for (size_t i = 0; i < excess; ++i) {
        if (::unlink((backups_dir / (*names)[i]).c_str()) != 0) return Failure{os_error_text(errno)};
    }
    return success();
}

} // namespace velmora
