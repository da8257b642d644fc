#include "recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "data_dir.h"
#include "database.h"
#include "file_io.h"
#include "json_text.h"
#include "journal.h"
#include "snapshot_counts.h"
#include "workspace_store.h"

namespace velmora {
namespace {

struct SnapshotInfo {
    std::string file_name;
    uint64_t saved_at_epoch;
    SnapshotCounts counts;
    std::string error; // why the file could not be read; empty when it was
};

uint64_t whole_seconds(int64_t nanoseconds) {
    return nanoseconds < 0 ? 0 : static_cast<uint64_t>(nanoseconds / 1'000'000'000);
}

// Reads and counts a snapshot whose counts are not known.
Result<SnapshotCounts> read_counts(const std::filesystem::path &path, const std::string &name) {
    auto text = read_utf8_file(path, FileKind::regular_only);
    if (!text) return text.failure();
    auto value = json::parse(*text);
    if (!value) return value.failure();
    auto counts = count_workspace((*value)->root());
    if (!counts) return Failure{"Recovery snapshot " + name + " is not a valid workspace"};
    return *counts;
}

std::string snapshots_json(const std::vector<SnapshotInfo> &snapshots) {
    std::string out = "[";
    for (const auto &s : snapshots) {
        if (out.size() > 1) out += ',';
        out += "{\"fileName\":";
        json::append_quoted(out, s.file_name);
        out += ",\"savedAtEpoch\":" + std::to_string(s.saved_at_epoch);
        out += ",\"rackCount\":" + std::to_string(s.counts.racks);
        out += ",\"equipmentCount\":" + std::to_string(s.counts.equipment);
        if (!s.error.empty()) {
            out += ",\"error\":";
            json::append_quoted(out, s.error);
        }
        out += '}';
    }
    return out + "]";
}

bool directory_exists(const std::filesystem::path &dir) {
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0;
}

} // namespace

bool is_bare_snapshot_name(std::string_view name) {
    return name.find('/') == std::string_view::npos && name != "." && name != ".." && is_snapshot_name(name);
}

Result<std::string> list_recovery_snapshots() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    if (!directory_exists(paths->backups)) return std::string("[]");
    auto entries = list_directory(paths->backups, true);
    if (!entries) return entries.failure();
    // The counts kept by the saves; a damaged or missing database only means reading the files.
    std::optional<Database> db = open_existing_database(paths->database);
    SnapshotCountsIndex index = db ? SnapshotCountsIndex::read(*db) : SnapshotCountsIndex{};
    std::vector<SnapshotInfo> snapshots;
    for (const auto &name : *entries) {
        if (!is_snapshot_name(name)) continue;
        std::filesystem::path path = paths->backups / name;
        // Links, FIFOs and other special files are not snapshots: never read through or waited on.
        std::optional<FileIdentity> identity = identify_regular_file(path);
        if (!identity) continue;
        SnapshotInfo info{name, whole_seconds(identity->modified_ns), {}, {}};
        if (auto known = index.find(name, *identity)) {
            info.counts = *known;
        } else if (auto counted = read_counts(path, name)) {
            info.counts = *counted;
            index.put(name, *identity, *counted);
        } else {
            // One unreadable file does not hide the others: it is listed with its fault.
            info.error = counted.error();
        }
        snapshots.push_back(std::move(info));
    }
    if (db && index.changed()) {
        index.forget_missing(paths->backups);
        (void)index.write(*db);
    }
    std::sort(snapshots.begin(), snapshots.end(), [](const SnapshotInfo &a, const SnapshotInfo &b) {
        if (a.saved_at_epoch != b.saved_at_epoch) return a.saved_at_epoch > b.saved_at_epoch;
        return a.file_name > b.file_name;
    });
    return snapshots_json(snapshots);
}

Result<std::string> load_recovery_snapshot(std::string_view file_name) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    if (!is_bare_snapshot_name(file_name)) return Failure{std::string(invalid_snapshot_name_text)};
    auto text = read_utf8_file(paths->backups / std::string(file_name), FileKind::regular_only);
    if (!text) return text.failure();
    return json::compact_text(*text);
}

Result<std::string> desktop_storage_status() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    // A database that cannot be opened or read still leaves the paths and the
    // snapshots to report: the card that says where the data lies must load.
    std::string id, database_error;
    std::optional<WholeWriteProblem> problem;
    if (auto db = initialise_database(paths->database); !db) {
        database_error = db.error();
    } else if (auto read = read_installation_id(*db); !read) {
        database_error = read.error();
    } else {
        id = *read;
        problem = last_whole_write_problem(*db);
    }
    // A missing or unlistable backups directory counts as empty.
    auto listed = list_directory(paths->backups, false);
    uint64_t entries = listed ? listed->size() : 0;
    std::string out = "{\"engine\":\"SQLite\",\"databasePath\":";
    json::append_quoted(out, utf8_lossy(paths->database.native()));
    out += ",\"backupPath\":";
    json::append_quoted(out, utf8_lossy(paths->backups.native()));
    out += ",\"installationId\":";
    json::append_quoted(out, id);
    out += ",\"retainedSnapshots\":" + std::to_string(entries > 0 ? entries - 1 : 0);
    if (!database_error.empty()) {
        out += ",\"databaseError\":";
        json::append_quoted(out, database_error);
    }
    if (problem) {
        // A whole write that failed after the changes were stored: what, where and why.
        out += ",\"fileProblem\":{\"what\":";
        json::append_quoted(out, problem->what);
        out += ",\"path\":";
        json::append_quoted(out, problem->path);
        out += ",\"text\":";
        json::append_quoted(out, problem->text);
        out += "}";
    }
    return out + "}";
}

} // namespace velmora
