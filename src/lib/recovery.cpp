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
#include "workspace_store.h"

namespace velmora {
namespace {

struct SnapshotInfo {
    std::string file_name;
    uint64_t saved_at_epoch;
    uint64_t rack_count;
    uint64_t equipment_count;
};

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

uint64_t equipment_count(simdjson::dom::array racks) {
    uint64_t count = 0;
    for (json::Value rack : racks) {
        auto devices = array_member(rack, "devices");
        if (!devices) continue;
        count += element_count(*devices);
        for (json::Value device : *devices)
            if (auto blades = array_member(device, "blades")) count += element_count(*blades);
    }
    return count;
}

uint64_t modification_seconds(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
    return static_cast<uint64_t>(info.st_mtim.tv_sec);
}

Result<SnapshotInfo> describe_snapshot(const std::filesystem::path &dir, const std::string &name) {
    auto text = read_utf8_file(dir / name);
    if (!text) return text.failure();
    auto value = json::parse(*text);
    if (!value) return value.failure();
    auto racks = array_member((*value)->root(), "racks");
    if (!racks) return Failure{"Recovery snapshot " + name + " is not a valid workspace"};
    return SnapshotInfo{name, modification_seconds(dir / name), element_count(*racks), equipment_count(*racks)};
}

std::string snapshots_json(const std::vector<SnapshotInfo> &snapshots) {
    std::string out = "[";
    for (const auto &s : snapshots) {
        if (out.size() > 1) out += ',';
        out += "{\"fileName\":";
        json::append_quoted(out, s.file_name);
        out += ",\"savedAtEpoch\":" + std::to_string(s.saved_at_epoch);
        out += ",\"rackCount\":" + std::to_string(s.rack_count);
        out += ",\"equipmentCount\":" + std::to_string(s.equipment_count) + "}";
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
    std::vector<SnapshotInfo> snapshots;
    for (const auto &name : *entries) {
        if (!is_snapshot_name(name)) continue;
        auto info = describe_snapshot(paths->backups, name);
        if (!info) return info.failure();
        snapshots.push_back(std::move(*info));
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
    auto text = read_utf8_file(paths->backups / std::string(file_name));
    if (!text) return text.failure();
    return json::compact_text(*text);
}

Result<std::string> desktop_storage_status() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    auto id = read_installation_id(*db);
    if (!id) return id.failure();
    // A missing or unlistable backups directory counts as empty.
    auto listed = list_directory(paths->backups, false);
    uint64_t entries = listed ? listed->size() : 0;
    std::string out = "{\"engine\":\"SQLite\",\"databasePath\":";
    json::append_quoted(out, utf8_lossy(paths->database.native()));
    out += ",\"backupPath\":";
    json::append_quoted(out, utf8_lossy(paths->backups.native()));
    out += ",\"installationId\":";
    json::append_quoted(out, *id);
    out += ",\"retainedSnapshots\":" + std::to_string(entries > 0 ? entries - 1 : 0) + "}";
    return out;
}

} // namespace velmora
