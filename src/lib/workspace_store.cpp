#include "workspace_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "data_dir.h"
#include "database.h"
#include "file_io.h"
#include "journal.h"
#include "snapshot_counts.h"
#include "workspace_changes.h"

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

// The row, with the change journal started afresh at it (a value without racks has no
// history of racks), in one transaction.
Status store_row_afresh(const Database &db, const std::string &text, int64_t seconds) {
    if (sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return db.failure();
    Status stored = store_row(db, text, seconds);
    if (stored) stored = restart_journal(db);
    if (stored && sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) stored = db.failure();
    if (!stored) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return stored;
}

// "workspace-" + 20 digits + ".tmp": what write_atomic leaves when a save is cut short.
bool is_snapshot_temporary(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != snapshot_prefix.size() + 20 + suffix.size()) return false;
    if (!name.starts_with(snapshot_prefix) || !name.ends_with(suffix)) return false;
    std::string_view digits = name.substr(snapshot_prefix.size(), 20);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void discard_temporaries(std::initializer_list<std::filesystem::path> targets) {
    for (const auto &target : targets) ::unlink(temporary_path(target).c_str());
}

class Stopwatch {
public:
    // Seconds since the last lap (or the start).
    double lap() {
        auto now = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

Status move_without_replacing(const std::filesystem::path &from, const std::filesystem::path &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return success();
    return Failure{os_error_text(errno), errno};
}

// Opens the database and stores the row. A database file that SQLite finds
// damaged is set aside, never deleted, and the row goes into a fresh one: the
// save that meets it is the user's way out (a restore), and it must not fail.
Status store_in_database(const std::filesystem::path &database, const std::string &text, int64_t seconds) {
    Status stored = success();
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            auto db = initialise_database(database);
            stored = db ? store_row_afresh(*db, text, seconds) : Status(db.failure());
        }
        if (stored || !is_damaged_database(stored.failure()) || attempt > 0) return stored;
        if (auto aside = set_damaged_database_aside(database); !aside) return aside.failure();
    }
    return stored;
}

// Keeps the counts of the snapshot just written, so the listing need not read it.
// Best effort: without them the listing reads the file as before.
void remember_counts(const std::filesystem::path &database, const std::filesystem::path &backups_dir,
                     const std::string &snapshot_name, SnapshotCounts counts) {
    auto identity = identify_regular_file(backups_dir / snapshot_name);
    auto db = open_existing_database(database);
    if (!identity || !db) return;
    SnapshotCountsIndex index = SnapshotCountsIndex::read(*db);
    index.put(snapshot_name, *identity, counts);
    index.forget_missing(backups_dir);
    (void)index.write(*db);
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

namespace {

// Makes the stored text, handing it to `to_files` (when given) as it goes.
using TextMaker = std::function<std::shared_ptr<const std::string>(const json::ChunkSink *to_files)>;

Status save_stored(const TextMaker &make_text, std::optional<SnapshotCounts> counts, SaveStages &stages) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    // Read before the text is written: the new snapshot's name comes from it,
    // and the two files are written while the text is being made.
    auto now = read_clock();
    if (!now) return now.failure();
    const std::filesystem::path latest = paths->backups / latest_file_name;
    const std::string snapshot_name = snapshot_file_name(now->nanoseconds);
    const std::filesystem::path snapshot = paths->backups / snapshot_name;

    // The temporaries are moved into place only once the row is stored, so a
    // failure of the database still leaves every copy as it was.
    Stopwatch watch;
    bool backups_existed = std::filesystem::is_directory(paths->backups);
    Status backups_ready = make_directories(paths->backups);
    std::optional<TemporaryFilesWriter> files;
    if (backups_ready) files.emplace(std::vector{latest, snapshot});
    json::ChunkSink to_files = [&](std::shared_ptr<const std::string> chunk) { files->add(std::move(chunk)); };
    std::shared_ptr<const std::string> text = make_text(files ? &to_files : nullptr);
    stages.text = watch.lap();

    Status stored = store_in_database(paths->database, *text, now->seconds);
    stages.row = watch.lap();
    std::vector<Status> written = files ? files->finish() : std::vector<Status>{};
    stages.files = watch.lap();
    stages.flush = files ? files->flush_seconds() : 0;
    if (!stored) {
        discard_temporaries({latest, snapshot});
        if (!backups_existed) ::rmdir(paths->backups.c_str());
        return stored;
    }
    forget_kept_racks();
    // The change is stored: a file that cannot be written now is reported on the
    // storage card, not as a lost change.
    auto noted = [&](const std::filesystem::path &where, const Status &failed) {
        note_whole_write_problem({"The latest workspace file and a recovery snapshot could not be written",
                                  utf8_lossy(where.native()), failed.error()});
        return success();
    };
    if (!backups_ready) return noted(paths->backups, backups_ready);
    if (!written[0]) {
        discard_temporaries({snapshot});
        return noted(latest, written[0]);
    }
    if (Status moved = move_into_place(latest); !moved) {
        discard_temporaries({snapshot});
        return noted(latest, moved);
    }
    if (!written[1]) return noted(snapshot, written[1]);
    if (Status moved = move_into_place(snapshot); !moved) return noted(snapshot, moved);
    stages.rename = watch.lap();
    Status trimmed = trim_backups(paths->backups);
    remove_abandoned_temporaries(paths->backups, snapshot_name);
    if (counts) remember_counts(paths->database, paths->backups, snapshot_name, *counts);
    stages.listing = watch.lap();
    if (!trimmed) return noted(paths->backups, trimmed);
    clear_whole_write_problem();
    return success();
}

} // namespace

Status save_workspace(const json::Value &state, const SaveOptions &options) {
    SaveStages ignored;
    SaveStages &stages = options.stages ? *options.stages : ignored;
    if (count_workspace(state)) {
        // A Workspace with racks is journalled like any change, then written whole at once.
        Stopwatch watch;
        Status journalled = save_whole_workspace_as_change(
            state, options.lone_surrogates,
            options.description.empty() ? default_change_description : options.description);
        stages.row = watch.lap();
        if (!journalled) return journalled;
        (void)write_whole_workspace({.checkpoint = true, .force = true});
        stages.files = watch.lap();
        return success();
    }
    auto make_text = [&](const json::ChunkSink *to_files) {
        return std::make_shared<const std::string>(
            json::write_stored(state, options.text_size_hint, to_files, options.lone_surrogates));
    };
    return save_stored(make_text, std::nullopt, stages);
}

Result<std::filesystem::path> set_damaged_database_aside(const std::filesystem::path &database) {
    std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = std::string("velmora-damaged-").append(stamp);
        if (attempt > 1) name.append("-").append(std::to_string(attempt));
        std::filesystem::path aside = database.parent_path() / (name + ".sqlite3");
        // The log travels with its database under the matching name, so that the
        // pair can still be opened together; a fresh database must never see it.
        Status moved = move_without_replacing(database, aside);
        if (!moved && moved.failure().code == EEXIST) continue;
        if (!moved) return moved.failure();
        for (const char *suffix : {"-wal", "-shm"}) {
            std::filesystem::path companion = database.string() + suffix;
            if (::access(companion.c_str(), F_OK) != 0) continue;
            if (Status companion_moved = move_without_replacing(companion, aside.string() + suffix); !companion_moved)
                return companion_moved.failure();
        }
        return aside;
    }
    return Failure{os_error_text(EEXIST)};
}

Status read_stored_text(const StoredTextReader &use) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    auto current = read_current_workspace(*db);
    if (!current) return current.failure();
    remember_read_point(*current);
    if (!current->stored) {
        use(std::nullopt);
    } else if (current->whole) {
        use(*current->whole);
    } else if (current->checkpoint && checkpoint_is_current(*current->checkpoint, current->position)) {
        use(checkpoint_text(*current->checkpoint));
    } else {
        auto joined = join_stored_text(current->pieces.head, current->pieces.racks);
        if (!joined) return joined.failure();
        current->journal_texts.clear();
        use(*joined);
    }
    return success();
}

Result<std::string> load_workspace(LoadStages *stages) {
    LoadStages ignored;
    LoadStages &times = stages ? *stages : ignored;
    Stopwatch watch;
    Result<std::string> answer = std::string("null");
    Status read = read_stored_text([&](std::optional<std::string_view> text) {
        if (!text) return;
        times.row = watch.lap();
        answer = json::compact_text(*text);
        times.answer = watch.lap();
    });
    if (!read) return read.failure();
    return answer;
}

Status trim_backups(const std::filesystem::path &backups_dir) {
    auto entries = list_directory(backups_dir, false);
    if (!entries) return entries.failure();
    std::vector<std::string> names;
    for (auto &name : *entries)
        if (is_snapshot_name(name) && is_plain_file(backups_dir / name)) names.push_back(std::move(name));
    if (names.size() <= snapshots_kept) return success();
    std::sort(names.begin(), names.end());
    size_t excess = names.size() - snapshots_kept;
    for (size_t i = 0; i < excess; ++i) {
        if (::unlink((backups_dir / names[i]).c_str()) != 0) return Failure{os_error_text(errno)};
    }
    return success();
}


void remove_abandoned_temporaries(const std::filesystem::path &backups_dir, std::string_view current_snapshot) {
    auto entries = list_directory(backups_dir, false);
    if (!entries) return;
    std::string_view current_stem = current_snapshot.substr(0, current_snapshot.size() - snapshot_suffix.size());
    for (const auto &name : *entries) {
        // Best effort: a temporary that cannot be deleted harms nothing.
        if (is_snapshot_temporary(name) && std::string_view(name).substr(0, current_stem.size()) < current_stem)
            (void)::unlink((backups_dir / name).c_str());
    }
}

} // namespace velmora
