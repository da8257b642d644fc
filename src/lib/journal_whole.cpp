// Whole writes: the latest workspace file, a recovery snapshot and the checkpoint row,
// folding the journal and trimming its history.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "data_dir.h"
#include "file_io.h"
#include "journal.h"
#include "journal_sql.h"
#include "json_text.h"
#include "snapshot_counts.h"
#include "workspace_store.h"

namespace velmora {

using namespace journal_sql;

namespace {

// These are atomics, so a call to set_journal_retention on another thread is seen by trim_history
// without taking the write mutex.
std::atomic<int64_t> retention_ms{journal_days_kept * 24 * 3600 * 1000};
std::atomic<int64_t> retention_bytes{journal_bytes_kept};

} // namespace

// The two limits are stored separately, so a concurrent trim may pair a new time limit with the
// old byte limit. They are read at the next fold.
void set_journal_retention(int64_t milliseconds, int64_t bytes) {
    retention_ms = milliseconds;
    retention_bytes = bytes;
}

namespace {

// Fills in what a folded change needs to be undone later: the text a rack had before
// its first change in the journal, and the Workspace's head and order before the oldest
// change. Both come from the checkpoint being replaced.
Status keep_what_came_before(const Database &db, const Checkpoint &old, int64_t upto) {
    // This selects rows for changes after the old checkpoint, up to `upto`, whose earlier text is
    // still unknown and that are their slot's earliest row in the whole journal.
    Query firsts(db, "SELECT r.rowid, r.slot FROM workspace_journal_racks r "
                     "WHERE r.sequence > ?1 AND r.sequence <= ?2 AND r.before_known = 0 AND NOT EXISTS "
                     "(SELECT 1 FROM workspace_journal_racks p WHERE p.slot = r.slot AND p.sequence < r.sequence)");
    firsts.bind(1, old.sequence).bind(2, upto);
    std::vector<std::pair<int64_t, Slot>> found;
    while (firsts.step()) found.emplace_back(firsts.integer(0), static_cast<Slot>(firsts.integer(1)));
    if (firsts.failed()) return storage_failure(db);
    Query fill(db, "UPDATE workspace_journal_racks SET before_known = 1, before_json = ?2 WHERE rowid = ?1");
    for (const auto &[rowid, slot] : found) {
        auto kept = old.racks.find(slot);
        fill.reset();
        fill.bind(1, rowid);
        // When the old checkpoint had no rack in that slot, ?2 stays NULL after reset. With
        // before_known set to 1, that NULL records that the rack did not exist before.
        if (kept != old.racks.end()) fill.bind(2, kept->second);
        if (!fill.run()) return storage_failure(db);
    }
    // A head and order are stored only when the journal's oldest entry falls within the folded
    // range and has none yet.
    Query oldest(db, "SELECT sequence FROM workspace_journal WHERE before_head IS NULL AND sequence > ?1 "
                     "AND sequence <= ?2 AND sequence = (SELECT MIN(sequence) FROM workspace_journal)");
    oldest.bind(1, old.sequence).bind(2, upto);
    if (!oldest.step()) return oldest.failed() ? Status(storage_failure(db)) : success();
    const int64_t first = oldest.integer(0);
    // An empty head says nothing that could be restored was stored before.
    std::string head = old.split ? old.split->head : std::string();
    Query before(db, "UPDATE workspace_journal SET before_head = ?2, before_order = ?3 WHERE sequence = ?1");
    before.bind(1, first).bind(2, head).bind(3, order_text(old.order));
    return before.run() ? success() : Status(storage_failure(db));
}

// Deletes the folded history older than 30 days or beyond 200 MB, oldest first, handing
// what came before the remaining changes on to the oldest of them.
Status trim_history(const Database &db, int64_t folded) {
    // Two limits are applied. The age limit takes the newest folded entry saved before the cutoff.
    // The size limit walks folded entries from the oldest, subtracting their bytes until the total
    // fits. For example, with 250 bytes kept against a limit of 200 and oldest entries of 30 and
    // 40 bytes, the total goes 250, 220, 180, so both entries are dropped. Only entries at or
    // below `folded` can go.
    const int64_t cutoff = now_ms() - retention_ms.load();
    const int64_t journal_bytes_kept = retention_bytes.load();
    int64_t upto = 0;
    Query aged(db, "SELECT MAX(sequence) FROM workspace_journal WHERE sequence <= ?1 AND saved_at_ms < ?2");
    aged.bind(1, folded).bind(2, cutoff);
    if (aged.step() && !aged.is_null(0)) upto = aged.integer(0);
    Query total(db, "SELECT COALESCE(SUM(bytes), 0) FROM workspace_journal");
    int64_t bytes = total.step() ? total.integer(0) : 0;
    if (bytes > journal_bytes_kept) {
        Query oldest(db, "SELECT sequence, bytes FROM workspace_journal WHERE sequence <= ?1 ORDER BY sequence");
        oldest.bind(1, folded);
        while (bytes > journal_bytes_kept && oldest.step()) {
            upto = std::max(upto, oldest.integer(0));
            bytes -= oldest.integer(1);
        }
    }
    // upto is 0 only when neither limit selected anything.
    if (upto == 0) return success();

    // The oldest change left takes the head and order as they stood after the last one
    // deleted; each rack's first change left takes the rack's text before it.
    Query next(db, "SELECT MIN(sequence) FROM workspace_journal WHERE sequence > ?1");
    next.bind(1, upto);
    if (next.step() && !next.is_null(0)) {
        const int64_t first = next.integer(0);
        // These three statements read rows at or below `upto`, so they must run before the deletes
        // below.
        Query head(db, "SELECT head FROM workspace_journal WHERE sequence <= ?1 ORDER BY sequence DESC LIMIT 1");
        head.bind(1, upto);
        Query order(db, "SELECT rack_order FROM workspace_journal WHERE sequence <= ?1 AND rack_order IS NOT NULL "
                        "ORDER BY sequence DESC LIMIT 1");
        order.bind(1, upto);
        Query earliest(db, "SELECT before_order FROM workspace_journal ORDER BY sequence LIMIT 1");
        std::optional<std::string> head_text = head.step() ? std::optional<std::string>(head.text(0)) : std::nullopt;
        std::optional<std::string> order_then;
        if (order.step()) order_then = std::string(order.text(0));
        else if (earliest.step()) order_then = earliest.optional_text(0);
        Query carry(db, "UPDATE workspace_journal SET before_head = ?2, before_order = ?3 WHERE sequence = ?1");
        carry.bind(1, first).bind(2, head_text).bind(3, order_then);
        if (!carry.run()) return storage_failure(db);
    }
    // Each slot's first row left after `upto` with an unknown earlier text receives the slot's
    // newest state at or below `upto`. Slots with no row at or below `upto` keep before_known at
    // 0.
    Query racks(db, "UPDATE workspace_journal_racks AS r SET before_known = 1, before_json = "
                    "(SELECT p.state_json FROM workspace_journal_racks p WHERE p.slot = r.slot AND p.sequence <= ?1 "
                    "ORDER BY p.sequence DESC LIMIT 1) "
                    "WHERE r.sequence > ?1 AND r.before_known = 0 "
                    "AND EXISTS (SELECT 1 FROM workspace_journal_racks p WHERE p.slot = r.slot AND p.sequence <= ?1) "
                    "AND NOT EXISTS (SELECT 1 FROM workspace_journal_racks q WHERE q.slot = r.slot "
                    "AND q.sequence > ?1 AND q.sequence < r.sequence)");
    racks.bind(1, upto);
    if (!racks.run()) return storage_failure(db);
    // Rack rows are deleted before their entries, so that both deletes remove everything at or
    // below `upto`.
    Query drop_racks(db, "DELETE FROM workspace_journal_racks WHERE sequence <= ?1");
    drop_racks.bind(1, upto);
    if (!drop_racks.run()) return storage_failure(db);
    Query drop(db, "DELETE FROM workspace_journal WHERE sequence <= ?1");
    drop.bind(1, upto);
    return drop.run() ? success() : Status(storage_failure(db));
}

// Serialises write_whole_workspace within the process.
std::mutex whole_write_mutex;

// Also kept in memory: on a full disk the database cannot take it either.
std::mutex problem_mutex;
// Guarded by problem_mutex and cleared by clear_whole_write_problem.
std::optional<WholeWriteProblem> problem_seen;

// The problem is set in memory first, so last_whole_write_problem can report it even if the
// metadata write fails. If the database cannot be opened, that counts as success. The 5000 ms busy
// timeout waits out another connection's lock.
Status note_problem(const std::filesystem::path &database, const WholeWriteProblem &problem) {
    {
        std::lock_guard lock(problem_mutex);
        problem_seen = problem;
    }
    auto db = open_existing_database(database);
    if (!db) return success();
    sqlite3_busy_timeout(db->handle(), 5000);
    std::string text = "{\"what\":";
    json::append_quoted(text, problem.what);
    text += ",\"path\":";
    json::append_quoted(text, problem.path);
    text += ",\"text\":";
    json::append_quoted(text, problem.text);
    text += "}";
    return set_metadata(*db, "whole_write_problem", text);
}

// Latest file, then the snapshot as a second name of it. Answers the snapshot's name.
Result<std::string> write_whole_files(const StoragePaths &paths, std::string_view text,
                                      const std::filesystem::path *&failed_at) {
    // failed_at points at the backups directory only while that directory is being created. It is
    // null afterwards, so a later failure is reported against the latest file.
    const std::filesystem::path latest = paths.backups / latest_file_name;
    failed_at = &paths.backups;
    if (Status made = make_directories(paths.backups); !made) return made.failure();
    failed_at = nullptr;
    if (Status written = write_atomic(latest, text); !written) return written.failure();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The snapshot's name comes from the wall-clock time in nanoseconds.
    std::string name =
        snapshot_file_name(static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec));
    std::filesystem::path snapshot = paths.backups / name;
    if (::link(latest.c_str(), snapshot.c_str()) != 0) {
        // A file system without hard links gets a copy.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) return Failure{os_error_text(errno)};
        // Errors other than these three end the write, and no copy is attempted.
        if (Status copied = write_atomic(snapshot, text); !copied) return copied.failure();
    }
    // The directory is synced so that the new names are durable. If the directory cannot be
    // opened, this step is skipped.
    int dir = ::open(paths.backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return name;
}

// The counts of the Workspace written, taken rack by rack so that the whole text need
// not be parsed at once.
std::optional<SnapshotCounts> count_current(const CurrentWorkspace &current) {
    // If the whole text or any single rack fails to parse, the counts are unknown (nullopt).
    if (current.whole) {
        auto document = json::parse(*current.whole);
        return document ? count_workspace((*document)->root()) : std::nullopt;
    }
    SnapshotCounts counts{current.pieces.racks.size(), 0};
    for (std::string_view rack : current.pieces.racks) {
        auto document = json::parse(rack);
        if (!document) return std::nullopt;
        counts.equipment += count_rack_equipment((*document)->root());
    }
    return counts;
}

// The snapshot that is a second name of the latest file, with its known counts: replacing
// the latest file changes that file's link count, and with it its change time.
struct SharedSnapshot {
    std::string name;
    SnapshotCounts counts;
};

// Returns the first snapshot that shares the latest file's inode and has an entry in the counts
// index. It must be called before the latest file is replaced.
std::optional<SharedSnapshot> snapshot_sharing_latest(const Database &db, const std::filesystem::path &backups) {
    auto latest = identify_regular_file(backups / latest_file_name);
    auto names = list_directory(backups, false);
    if (!latest || !names) return std::nullopt;
    SnapshotCountsIndex index = SnapshotCountsIndex::read(db);
    for (const auto &name : *names) {
        if (!is_snapshot_name(name)) continue;
        auto identity = identify_regular_file(backups / name);
        if (!identity || identity->inode != latest->inode) continue;
        if (auto counts = index.find(name, *identity)) return SharedSnapshot{name, *counts};
    }
    return std::nullopt;
}

// Re-records the previous snapshot under its identity after the replacement, because its change
// time moved. The new snapshot is recorded only when its counts are known. Snapshots that are gone
// are dropped, and a failure to write the index is ignored.
void remember_snapshot_counts(const Database &db, const std::filesystem::path &backups, const std::string &name,
                              std::optional<SnapshotCounts> counts, const std::optional<SharedSnapshot> &previous) {
    SnapshotCountsIndex index = SnapshotCountsIndex::read(db);
    index.forget_missing(backups);
    if (previous) {
        if (auto identity = identify_regular_file(backups / previous->name))
            index.put(previous->name, *identity, previous->counts);
    }
    if (auto identity = identify_regular_file(backups / name); identity && counts) index.put(name, *identity, *counts);
    (void)index.write(db);
}

// The row and what goes with it, in one transaction: the journal up to `sequence` is
// then in the checkpoint.
Status fold_into_checkpoint(const Database &db, const std::string &text, const Checkpoint &old,
                            const std::vector<Slot> &order, int64_t sequence) {
    // BEGIN IMMEDIATE takes the write lock before any step runs. The order of steps matters:
    // keep_what_came_before still reads the old checkpoint's racks and sequence, and trimming
    // afterwards lets kept rows inherit the earlier texts. Any early return leaves the Transaction
    // to roll back.
    Transaction writing(db, "BEGIN IMMEDIATE");
    if (!writing.begun()) return writing.begun();
    Query upsert(db, "INSERT INTO workspace_state (id, state_json, updated_at_epoch) VALUES (1, ?1, ?2) "
                     "ON CONFLICT(id) DO UPDATE SET state_json = excluded.state_json, "
                     "updated_at_epoch = excluded.updated_at_epoch");
    // updated_at_epoch is stored in seconds.
    upsert.bind(1, std::string_view(text)).bind(2, now_ms() / 1000);
    if (!upsert.run()) return storage_failure(db);
    if (Status kept = keep_what_came_before(db, old, sequence); !kept) return kept;
    if (Status at = set_metadata(db, "checkpoint_sequence", std::to_string(sequence)); !at) return at;
    if (Status kept_order = set_metadata(db, "checkpoint_order", order_text(order)); !kept_order) return kept_order;
    if (Status trimmed = trim_history(db, sequence); !trimmed) return trimmed;
    return writing.commit();
}

} // namespace

Result<WholeWriteResult> write_whole_workspace(const WholeWriteOptions &options) {
    std::lock_guard lock(whole_write_mutex);
    TrimAfter trim;
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = open_journal_database(false);
    if (!db) return db.failure();

    auto read = read_current_workspace(*db);
    if (!read) return read.failure();
    CurrentWorkspace &current = *read;
    std::shared_ptr<Checkpoint> old = current.checkpoint;
    const int64_t sequence = current.position.sequence;
    WholeWriteResult result{false, sequence};
    // When nothing has ever been stored, nothing is written and written stays false.
    if (!current.stored) return result;
    // The key must both exist and match. Without has_value, a missing key (read as 0) would count
    // as current at sequence 0.
    const bool files_current = metadata_integer(*db, "files_sequence") == sequence &&
                               metadata(*db, "files_sequence").has_value();
    const bool row_current = old->sequence == sequence;
    // The write is skipped unless it is forced, the files are behind, or a checkpoint was asked
    // for and the row is behind.
    if (!options.force && files_current && (row_current || !options.checkpoint)) return result;

    const std::optional<SnapshotCounts> counts = count_current(current);
    std::string text;
    if (current.whole) {
        text = *current.whole;
    } else {
        auto joined = join_stored_text(current.pieces.head, current.pieces.racks);
        if (!joined) return joined.failure();
        text = std::move(*joined);
    }
    // The journal texts and rack pieces are no longer needed once `text` is joined, so they are
    // freed before the files are written. The order is kept because the fold uses it.
    current.journal_texts.clear();
    current.pieces.racks.clear();
    result.written = true;

    // The files first: they need no lock on the database, so the saves go on meanwhile.
    const std::filesystem::path *failed_at = nullptr;
    // This is taken before the latest file is replaced, because the replacement changes the shared
    // snapshot's identity.
    const std::optional<SharedSnapshot> previous = snapshot_sharing_latest(*db, paths->backups);
    auto snapshot = write_whole_files(*paths, text, failed_at);
    // A file failure is recorded but does not stop the checkpoint fold. The failure is returned
    // only after the fold.
    if (!snapshot) {
        std::string where = failed_at ? failed_at->native() : (paths->backups / latest_file_name).native();
        (void)note_problem(paths->database, {"The latest workspace file and a recovery snapshot could not be written",
                                            utf8_lossy(where), snapshot.error()});
    }

    if (options.checkpoint && !row_current) {
        Status folded = fold_into_checkpoint(*db, text, *old, current.pieces.order, sequence);
        if (!folded) {
            (void)note_problem(paths->database, {"The workspace could not be written whole into the database",
                                                utf8_lossy(paths->database.native()), folded.error()});
            return folded.failure();
        }
    }
    (void)exec(*db, "PRAGMA wal_checkpoint(PASSIVE)");
    if (!snapshot) return snapshot.failure();

    (void)set_metadata(*db, "files_sequence", std::to_string(sequence));
    clear_whole_write_problem();
    // The snapshot counts are remembered even when trimming the backups fails. That failure is
    // still returned afterwards.
    Status trimmed = trim_backups(paths->backups);
    remove_abandoned_temporaries(paths->backups, *snapshot);
    remember_snapshot_counts(*db, paths->backups, *snapshot, counts, previous);
    if (!trimmed) {
        (void)note_problem(paths->database, {"Old recovery snapshots could not be deleted",
                                            utf8_lossy(paths->backups.native()), trimmed.error()});
        return trimmed.failure();
    }
    return result;
}

void note_whole_write_problem(const WholeWriteProblem &problem) {
    // Without storage paths, the problem is not recorded at all, not even in memory.
    if (auto paths = storage_paths()) (void)note_problem(paths->database, problem);
}

// Clears both the in-memory copy and the metadata key. If the database cannot be opened, only the
// in-memory copy is cleared.
void clear_whole_write_problem() {
    {
        std::lock_guard lock(problem_mutex);
        problem_seen.reset();
    }
    auto paths = storage_paths();
    if (!paths) return;
    if (auto db = open_existing_database(paths->database)) (void)delete_metadata(*db, "whole_write_problem");
}

std::optional<WholeWriteProblem> last_whole_write_problem(const Database &db) {
    auto text = metadata(db, "whole_write_problem");
    // The in-memory copy is used only when the database holds no problem entry.
    if (!text) {
        std::lock_guard lock(problem_mutex);
        return problem_seen;
    }
    auto document = json::parse(*text);
    // A stored entry that does not parse gives nullopt. Any field that is missing or not a string
    // becomes an empty string.
    if (!document) return std::nullopt;
    auto field = [&](const char *name) {
        auto value = json::member((*document)->root(), name);
        return value && value->is_string() ? std::string(value->get_string().value_unsafe()) : std::string();
    };
    return WholeWriteProblem{field("what"), field("path"), field("text")};
}

} // namespace velmora
