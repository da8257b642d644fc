#include "journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "data_dir.h"
#include "file_io.h"
#include "json_text.h"
#include "snapshot_counts.h"
#include "workspace_store.h"

namespace velmora {

// The checkpoint: the workspace_state row split into its racks with their slots.
struct Checkpoint {
    int64_t sequence = 0;
    bool stored = false;
    std::string text;
    std::optional<SplitText> split;
    std::vector<Slot> order;
    std::map<Slot, std::string_view> racks;
};

namespace {

constexpr std::string_view racks_line = "\n  \"racks\": ";

std::atomic<int64_t> retention_ms{journal_days_kept * 24 * 3600 * 1000};
std::atomic<int64_t> retention_bytes{journal_bytes_kept};
constexpr std::string_view rack_start = "\n    ";

// A prepared statement read column by column (the shared Statement gives one column).
class Query {
public:
    Query(const Database &db, const char *sql) : db_(db) {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    ~Query() { sqlite3_finalize(stmt_); }

    Query &bind(int index, int64_t value) {
        if (stmt_) sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Query &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    Query &bind(int index, std::string_view text) {
        if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        return *this;
    }
    Query &bind(int index, const std::optional<std::string> &text) {
        if (!text) {
            if (stmt_) sqlite3_bind_null(stmt_, index);
            return *this;
        }
        return bind(index, std::string_view(*text));
    }
    // True for a row; false when done or failed (see failed()).
    bool step() {
        if (!stmt_) {
            failed_ = true;
            return false;
        }
        int result = sqlite3_step(stmt_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) failed_ = true;
        return false;
    }
    Status run() {
        step();
        return failed_ ? Status(db_.failure()) : success();
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool failed() const { return failed_; }
    Failure failure() const { return db_.failure(); }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view text(int column) const {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string_view();
    }
    std::optional<std::string> optional_text(int column) const {
        if (is_null(column)) return std::nullopt;
        return std::string(text(column));
    }

private:
    const Database &db_;
    sqlite3_stmt *stmt_ = nullptr;
    bool failed_ = false;
};

// SQLite's text, or the system's own when the disk said no: SQLite reports a full disk
// as its own "database or disk is full" and keeps no errno for it.
Failure storage_failure(const Database &db) {
    Failure failure = db.failure();
    if (failure.code == SQLITE_FULL) return Failure{os_error_text(ENOSPC), failure.code};
    int system = sqlite3_system_errno(db.handle());
    if (failure.code == SQLITE_IOERR && system != 0) return Failure{os_error_text(system), failure.code};
    return failure;
}

Status exec(const Database &db, const char *sql) {
    if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return storage_failure(db);
    return success();
}

// Rolls back unless committed.
class Transaction {
public:
    Transaction(const Database &db, const char *begin) : db_(db), begun_(exec(db, begin)) {}
    ~Transaction() {
        if (open()) (void)exec(db_, "ROLLBACK");
    }
    const Status &begun() const { return begun_; }
    Status commit() {
        Status committed = exec(db_, "COMMIT");
        if (committed) done_ = true;
        return committed;
    }

private:
    bool open() const { return begun_ && !done_; }
    const Database &db_;
    Status begun_;
    bool done_ = false;
};

std::optional<std::string> metadata(const Database &db, const char *key) {
    Query query(db, "SELECT value FROM metadata WHERE key = ?1");
    query.bind(1, std::string_view(key));
    if (!query.step()) return std::nullopt;
    return std::string(query.text(0));
}

Status set_metadata(const Database &db, const char *key, std::string_view value) {
    Query query(db, "INSERT INTO metadata (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    query.bind(1, std::string_view(key)).bind(2, value);
    if (Status ran = query.run(); !ran) return storage_failure(db);
    return success();
}

Status delete_metadata(const Database &db, const char *key) {
    Query query(db, "DELETE FROM metadata WHERE key = ?1");
    query.bind(1, std::string_view(key));
    return query.run();
}

int64_t metadata_integer(const Database &db, const char *key) {
    auto text = metadata(db, key);
    if (!text) return 0;
    try {
        return std::stoll(*text);
    } catch (...) {
        return 0;
    }
}

std::string order_text(const std::vector<Slot> &order) {
    std::string text;
    for (Slot slot : order) {
        if (!text.empty()) text += ',';
        text += std::to_string(slot);
    }
    return text;
}

std::vector<Slot> parse_order(std::string_view text) {
    std::vector<Slot> order;
    Slot value = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<Slot>(c - '0');
            digits = true;
        } else if (c == ',' && digits) {
            order.push_back(value);
            value = 0;
            digits = false;
        }
    }
    if (digits) order.push_back(value);
    return order;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The newest change's sequence, or the checkpoint's when it is newer (an empty journal).
int64_t journal_sequence(const Database &db) {
    Query newest(db, "SELECT MAX(sequence) FROM workspace_journal");
    int64_t sequence = newest.step() && !newest.is_null(0) ? newest.integer(0) : 0;
    return std::max(sequence, metadata_integer(db, "checkpoint_sequence"));
}

Result<std::shared_ptr<Checkpoint>> read_checkpoint(const Database &db) {
    auto checkpoint = std::make_shared<Checkpoint>();
    checkpoint->sequence = metadata_integer(db, "checkpoint_sequence");
    Query row(db, "SELECT state_json FROM workspace_state WHERE id = 1");
    if (row.step()) {
        checkpoint->stored = true;
        checkpoint->text = std::string(row.text(0));
    } else if (row.failed()) {
        return row.failure();
    }
    if (!checkpoint->stored) return checkpoint;
    checkpoint->split = split_stored_text(checkpoint->text);
    if (!checkpoint->split) return checkpoint;
    const size_t count = checkpoint->split->racks.size();
    auto kept = metadata(db, "checkpoint_order");
    checkpoint->order = kept ? parse_order(*kept) : std::vector<Slot>{};
    if (checkpoint->order.size() != count) {
        // A row stored before the journal: its racks take the first slots.
        checkpoint->order.clear();
        for (size_t i = 0; i < count; ++i) checkpoint->order.push_back(i);
    }
    for (size_t i = 0; i < count; ++i) checkpoint->racks[checkpoint->order[i]] = checkpoint->split->racks[i];
    return checkpoint;
}

Failure damaged_journal(const std::string &what) {
    return Failure{"The change journal is damaged: " + what};
}

// Ends with malloc_trim: a whole Workspace read or written leaves hundreds of
// megabytes cached by the allocator otherwise.
struct TrimAfter {
    ~TrimAfter() { malloc_trim(0); }
};

} // namespace

std::optional<SplitText> split_stored_text(std::string_view text) {
    // No line break inside a JSON string, so every one of these is structural: the
    // top-level members stand two spaces in, each rack four.
    size_t at = text.find(racks_line);
    if (at == std::string_view::npos) return std::nullopt;
    size_t list = at + racks_line.size();
    SplitText split;
    if (text.substr(list, 2) == "[]") {
        split.head = std::string(text);
        return split;
    }
    if (text.substr(list, 1) != "[") return std::nullopt;
    const std::string_view list_end = "\n  ]";
    size_t end = text.find(list_end, list);
    if (end == std::string_view::npos) return std::nullopt;
    size_t start = list + 1;
    while (start < end) {
        if (text.substr(start, rack_start.size()) != rack_start) return std::nullopt;
        size_t begin = start + rack_start.size();
        // The next rack: a line four spaces in that neither closes a value nor goes deeper.
        size_t next = begin;
        size_t stop = end;
        while (true) {
            next = text.find(rack_start, next);
            if (next == std::string_view::npos || next >= end) break;
            char first = next + rack_start.size() < text.size() ? text[next + rack_start.size()] : ' ';
            if (first != ' ' && first != '}' && first != ']') {
                stop = next;
                break;
            }
            next += 1;
        }
        size_t rack_end = stop;
        if (stop != end) {
            if (text[stop - 1] != ',') return std::nullopt;
            rack_end = stop - 1;
        }
        split.racks.push_back(text.substr(begin, rack_end - begin));
        start = stop == end ? end : stop;
    }
    split.head.reserve(at + racks_line.size() + 2 + (text.size() - end - list_end.size()));
    split.head.append(text.substr(0, list)).append("[]").append(text.substr(end + list_end.size()));
    return split;
}

Result<std::string> join_stored_text(std::string_view head, const std::vector<std::string_view> &racks) {
    const std::string empty_list = std::string(racks_line) + "[]";
    size_t at = head.find(empty_list);
    if (at == std::string_view::npos) return Failure{"The stored head holds no empty racks list"};
    size_t size = head.size() + 4;
    for (const auto &rack : racks) size += rack.size() + 6;
    std::string text;
    text.reserve(size);
    text.append(head.substr(0, at + racks_line.size()));
    if (racks.empty()) {
        text += "[]";
    } else {
        text += '[';
        for (size_t i = 0; i < racks.size(); ++i) {
            text += i == 0 ? "\n    " : ",\n    ";
            text += racks[i];
        }
        text += "\n  ]";
    }
    text.append(head.substr(at + empty_list.size()));
    return text;
}

std::string stored_rack_member(std::string_view rack_text, std::string_view name) {
    // The rack's own members stand six spaces in.
    const std::string line = "\n      \"" + std::string(name) + "\": \"";
    size_t at = rack_text.find(line);
    if (at == std::string_view::npos) return {};
    size_t begin = at + line.size() - 1;
    size_t end = begin + 1;
    while (end < rack_text.size() && rack_text[end] != '"') end += rack_text[end] == '\\' ? 2 : 1;
    if (end >= rack_text.size()) return {};
    auto value = json::parse(rack_text.substr(begin, end - begin + 1));
    if (!value || !(*value)->root().is_string()) return {};
    return (*value)->string_text((*value)->root().get_string().value_unsafe());
}

Result<CurrentWorkspace> read_current_workspace_owned(const Database &db);

Result<CurrentWorkspace> read_current_workspace(const Database &db) {
    Transaction reading(db, "BEGIN");
    if (!reading.begun()) return reading.begun().failure();
    return read_current_workspace_owned(db);
}

Result<CurrentWorkspace> read_current_workspace_owned(const Database &db) {
    CurrentWorkspace current;
    auto installation = read_installation_id(db);
    if (!installation) return installation.failure();
    current.position = {journal_sequence(db), *installation};
    auto checkpoint = read_checkpoint(db);
    if (!checkpoint) return checkpoint.failure();
    current.checkpoint = *checkpoint;
    Checkpoint &base = **checkpoint;

    Query entries(db, "SELECT head, rack_order FROM workspace_journal WHERE sequence > ?1 ORDER BY sequence");
    entries.bind(1, base.sequence);
    std::optional<std::string> head;
    std::optional<std::vector<Slot>> order;
    while (entries.step()) {
        head = std::string(entries.text(0));
        if (!entries.is_null(1)) order = parse_order(entries.text(1));
    }
    if (entries.failed()) return entries.failure();
    current.stored = base.stored || head.has_value();
    if (!current.stored) return current;
    if (!head && !base.split) {
        current.whole = base.text;
        return current;
    }

    Query rows(db, "SELECT slot, state_json FROM workspace_journal_racks WHERE sequence > ?1 ORDER BY sequence");
    rows.bind(1, base.sequence);
    std::map<Slot, std::optional<size_t>> changed; // slot -> its text in journal_texts, or removed
    while (rows.step()) {
        Slot slot = static_cast<Slot>(rows.integer(0));
        if (rows.is_null(1)) {
            changed[slot] = std::nullopt;
        } else {
            current.journal_texts.emplace_back(rows.text(1));
            changed[slot] = current.journal_texts.size() - 1;
        }
    }
    if (rows.failed()) return rows.failure();

    Query highest(db, "SELECT MAX(slot) FROM workspace_journal_racks");
    Slot next = highest.step() && !highest.is_null(0) ? static_cast<Slot>(highest.integer(0)) + 1 : 0;
    for (Slot slot : base.order) next = std::max(next, slot + 1);

    current.pieces.head = head ? std::move(*head) : base.split->head;
    current.pieces.order = order ? std::move(*order) : base.order;
    for (Slot slot : current.pieces.order) {
        next = std::max(next, slot + 1);
        std::string_view text;
        if (auto found = changed.find(slot); found != changed.end()) {
            if (!found->second) return damaged_journal("a removed rack is still listed");
            text = current.journal_texts[*found->second];
        } else if (auto kept = base.racks.find(slot); kept != base.racks.end()) {
            text = kept->second;
        } else {
            return damaged_journal("rack " + std::to_string(slot) + " has no stored text");
        }
        current.pieces.racks.push_back(text);
        current.ids.push_back(stored_rack_member(text, "id"));
    }
    current.next_slot = next;
    return current;
}

Result<Database> open_journal_database(bool quiet) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    // Durable from the answer on: the log is flushed at every commit.
    if (Status full = exec(*db, "PRAGMA synchronous = FULL"); !full) return full.failure();
    if (quiet) {
        // Copying the log into the database is left to the whole writes, away from the saves.
        if (Status manual = exec(*db, "PRAGMA wal_autocheckpoint = 0"); !manual) return manual.failure();
        sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    return db;
}

Result<int64_t> append_journal_entry(const Database &db, const JournalEntry &entry, int64_t expected) {
    Transaction writing(db, "BEGIN IMMEDIATE");
    if (!writing.begun()) return writing.begun().failure();
    if (journal_sequence(db) != expected) return int64_t{0};

    int64_t bytes = static_cast<int64_t>(entry.description.size() + entry.head.size());
    std::optional<std::string> order;
    if (entry.order) {
        order = order_text(*entry.order);
        bytes += static_cast<int64_t>(order->size());
    }
    for (const auto &rack : entry.racks) bytes += static_cast<int64_t>(rack.text ? rack.text->size() : 0);

    Query insert(db, "INSERT INTO workspace_journal (saved_at_ms, description, head, rack_order, bytes) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, now_ms()).bind(2, entry.description).bind(3, entry.head).bind(4, order).bind(5, bytes);
    if (!insert.run()) return storage_failure(db);
    const int64_t sequence = sqlite3_last_insert_rowid(db.handle());

    Query rack(db, "INSERT INTO workspace_journal_racks "
                   "(sequence, slot, rack_id, rack_name, state_json, before_known) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const auto &change : entry.racks) {
        rack.reset();
        rack.bind(1, sequence)
            .bind(2, static_cast<int64_t>(change.slot))
            .bind(3, change.rack_id)
            .bind(4, change.rack_name)
            .bind(5, change.text)
            .bind(6, int64_t{change.is_new ? 1 : 0});
        if (!rack.run()) return storage_failure(db);
    }
    if (Status committed = writing.commit(); !committed) return committed.failure();
    return sequence;
}

void set_journal_retention(int64_t milliseconds, int64_t bytes) {
    retention_ms = milliseconds;
    retention_bytes = bytes;
}

Status restart_journal(const Database &db) {
    const int64_t sequence = journal_sequence(db) + 1;
    if (Status rows = exec(db, "DELETE FROM workspace_journal_racks"); !rows) return rows;
    if (Status entries = exec(db, "DELETE FROM workspace_journal"); !entries) return entries;
    if (Status order = delete_metadata(db, "checkpoint_order"); !order) return order;
    return set_metadata(db, "checkpoint_sequence", std::to_string(sequence));
}

bool checkpoint_is_current(const Checkpoint &checkpoint, const JournalPosition &position) {
    return checkpoint.stored && checkpoint.split && checkpoint.sequence == position.sequence;
}

std::string_view checkpoint_text(const Checkpoint &checkpoint) { return checkpoint.text; }

namespace {

// Fills in what a folded change needs to be undone later: the text a rack had before
// its first change in the journal, and the Workspace's head and order before the oldest
// change. Both come from the checkpoint being replaced.
Status keep_what_came_before(const Database &db, const Checkpoint &old, int64_t upto) {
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
        if (kept != old.racks.end()) fill.bind(2, kept->second);
        if (!fill.run()) return storage_failure(db);
    }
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
    if (upto == 0) return success();

    // The oldest change left takes the head and order as they stood after the last one
    // deleted; each rack's first change left takes the rack's text before it.
    Query next(db, "SELECT MIN(sequence) FROM workspace_journal WHERE sequence > ?1");
    next.bind(1, upto);
    if (next.step() && !next.is_null(0)) {
        const int64_t first = next.integer(0);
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
    Query racks(db, "UPDATE workspace_journal_racks AS r SET before_known = 1, before_json = "
                    "(SELECT p.state_json FROM workspace_journal_racks p WHERE p.slot = r.slot AND p.sequence <= ?1 "
                    "ORDER BY p.sequence DESC LIMIT 1) "
                    "WHERE r.sequence > ?1 AND r.before_known = 0 "
                    "AND EXISTS (SELECT 1 FROM workspace_journal_racks p WHERE p.slot = r.slot AND p.sequence <= ?1) "
                    "AND NOT EXISTS (SELECT 1 FROM workspace_journal_racks q WHERE q.slot = r.slot "
                    "AND q.sequence > ?1 AND q.sequence < r.sequence)");
    racks.bind(1, upto);
    if (!racks.run()) return storage_failure(db);
    Query drop_racks(db, "DELETE FROM workspace_journal_racks WHERE sequence <= ?1");
    drop_racks.bind(1, upto);
    if (!drop_racks.run()) return storage_failure(db);
    Query drop(db, "DELETE FROM workspace_journal WHERE sequence <= ?1");
    drop.bind(1, upto);
    return drop.run() ? success() : Status(storage_failure(db));
}

std::mutex whole_write_mutex;

// Also kept in memory: on a full disk the database cannot take it either.
std::mutex problem_mutex;
std::optional<WholeWriteProblem> problem_seen;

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
    const std::filesystem::path latest = paths.backups / latest_file_name;
    failed_at = &paths.backups;
    if (Status made = make_directories(paths.backups); !made) return made.failure();
    failed_at = nullptr;
    if (Status written = write_atomic(latest, text); !written) return written.failure();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string name =
        snapshot_file_name(static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec));
    std::filesystem::path snapshot = paths.backups / name;
    if (::link(latest.c_str(), snapshot.c_str()) != 0) {
        // A file system without hard links gets a copy.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) return Failure{os_error_text(errno)};
        if (Status copied = write_atomic(snapshot, text); !copied) return copied.failure();
    }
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
    Transaction writing(db, "BEGIN IMMEDIATE");
    if (!writing.begun()) return writing.begun();
    Query upsert(db, "INSERT INTO workspace_state (id, state_json, updated_at_epoch) VALUES (1, ?1, ?2) "
                     "ON CONFLICT(id) DO UPDATE SET state_json = excluded.state_json, "
                     "updated_at_epoch = excluded.updated_at_epoch");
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
    if (!current.stored) return result;
    const bool files_current = metadata_integer(*db, "files_sequence") == sequence &&
                               metadata(*db, "files_sequence").has_value();
    const bool row_current = old->sequence == sequence;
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
    current.journal_texts.clear();
    current.pieces.racks.clear();
    result.written = true;

    // The files first: they need no lock on the database, so the saves go on meanwhile.
    const std::filesystem::path *failed_at = nullptr;
    const std::optional<SharedSnapshot> previous = snapshot_sharing_latest(*db, paths->backups);
    auto snapshot = write_whole_files(*paths, text, failed_at);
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
    if (auto paths = storage_paths()) (void)note_problem(paths->database, problem);
}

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
    if (!text) {
        std::lock_guard lock(problem_mutex);
        return problem_seen;
    }
    auto document = json::parse(*text);
    if (!document) return std::nullopt;
    auto field = [&](const char *name) {
        auto value = json::member((*document)->root(), name);
        return value && value->is_string() ? std::string(value->get_string().value_unsafe()) : std::string();
    };
    return WholeWriteProblem{field("what"), field("path"), field("text")};
}

namespace {

// The Workspace's pieces as they stood just after change `sequence` (0 and below: before
// the oldest change kept), read from the journal and, where needed, the checkpoint.
class HistoryReader {
public:
    explicit HistoryReader(const Database &db) : db_(db) {}

    Result<std::string> head_after(int64_t sequence) {
        Query entry(db_, "SELECT head FROM workspace_journal WHERE sequence <= ?1 ORDER BY sequence DESC LIMIT 1");
        entry.bind(1, sequence);
        if (entry.step()) return std::string(entry.text(0));
        auto before = before_oldest();
        if (!before) return before.failure();
        return before->first;
    }

    Result<std::vector<Slot>> order_after(int64_t sequence) {
        Query entry(db_, "SELECT rack_order FROM workspace_journal WHERE sequence <= ?1 AND rack_order IS NOT NULL "
                         "ORDER BY sequence DESC LIMIT 1");
        entry.bind(1, sequence);
        if (entry.step()) return parse_order(entry.text(0));
        auto before = before_oldest();
        if (!before) return before.failure();
        return before->second;
    }

    // The rack's text, or nothing when it did not exist then.
    Result<std::optional<std::string>> rack_after(int64_t sequence, Slot slot) {
        Query latest(db_, "SELECT state_json FROM workspace_journal_racks WHERE slot = ?1 AND sequence <= ?2 "
                          "ORDER BY sequence DESC LIMIT 1");
        latest.bind(1, static_cast<int64_t>(slot)).bind(2, sequence);
        if (latest.step()) return latest.optional_text(0);
        Query first(db_, "SELECT before_known, before_json, sequence FROM workspace_journal_racks WHERE slot = ?1 "
                         "AND sequence > ?2 ORDER BY sequence LIMIT 1");
        first.bind(1, static_cast<int64_t>(slot)).bind(2, sequence);
        if (first.step() && first.integer(0) == 1) return first.optional_text(1);
        auto checkpoint = checkpoint_racks();
        if (!checkpoint) return checkpoint.failure();
        auto kept = (*checkpoint)->racks.find(slot);
        if (kept == (*checkpoint)->racks.end()) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(kept->second)};
    }

private:
    Result<Checkpoint *> checkpoint_racks() {
        if (!checkpoint_) {
            auto read = read_checkpoint(db_);
            if (!read) return read.failure();
            checkpoint_ = std::move(*read);
        }
        return checkpoint_.get();
    }

    // The head and order before the oldest change kept.
    Result<std::pair<std::string, std::vector<Slot>>> before_oldest() {
        Query oldest(db_, "SELECT sequence, before_head, before_order FROM workspace_journal ORDER BY sequence LIMIT 1");
        if (oldest.step() && !oldest.is_null(1)) {
            if (oldest.text(1).empty()) return no_longer_kept();
            return std::pair{std::string(oldest.text(1)), parse_order(oldest.text(2))};
        }
        auto checkpoint = checkpoint_racks();
        if (!checkpoint) return checkpoint.failure();
        if (!(*checkpoint)->split) return no_longer_kept();
        return std::pair{(*checkpoint)->split->head, (*checkpoint)->order};
    }

    static Failure no_longer_kept() {
        return Failure{"The workspace as it was before this change is no longer kept"};
    }

    const Database &db_;
    std::shared_ptr<Checkpoint> checkpoint_;
};

Result<Database> open_for_history() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    return initialise_database(paths->database);
}

Result<Slot> slot_of_change(const Database &db, int64_t sequence, const std::string &rack_id) {
    Query slot(db, "SELECT slot FROM workspace_journal_racks WHERE sequence = ?1 AND rack_id = ?2 LIMIT 1");
    slot.bind(1, sequence).bind(2, rack_id);
    if (slot.step()) return static_cast<Slot>(slot.integer(0));
    if (slot.failed()) return slot.failure();
    return Failure{"This change did not touch that rack"};
}

} // namespace

Result<std::string> list_workspace_changes(int64_t before, size_t limit, const std::string &rack_id) {
    auto db = open_for_history();
    if (!db) return db.failure();
    Transaction reading(*db, "BEGIN");
    const char *sql = rack_id.empty()
                          ? "SELECT sequence, saved_at_ms, description FROM workspace_journal "
                            "WHERE (?1 <= 0 OR sequence < ?1) ORDER BY sequence DESC LIMIT ?2"
                          : "SELECT sequence, saved_at_ms, description FROM workspace_journal j "
                            "WHERE (?1 <= 0 OR sequence < ?1) AND EXISTS (SELECT 1 FROM workspace_journal_racks r "
                            "WHERE r.sequence = j.sequence AND r.rack_id = ?3) ORDER BY sequence DESC LIMIT ?2";
    Query entries(*db, sql);
    entries.bind(1, before).bind(2, static_cast<int64_t>(limit + 1));
    if (!rack_id.empty()) entries.bind(3, std::string_view(rack_id));
    Query racks(*db, "SELECT rack_id, rack_name, state_json IS NULL, before_known AND before_json IS NULL "
                     "FROM workspace_journal_racks WHERE sequence = ?1 ORDER BY rowid LIMIT 4");
    Query count(*db, "SELECT COUNT(*) FROM workspace_journal_racks WHERE sequence = ?1");
    std::string out = "{\"entries\":[";
    size_t listed = 0;
    bool more = false;
    while (entries.step()) {
        if (listed == limit) {
            more = true;
            break;
        }
        const int64_t sequence = entries.integer(0);
        if (listed++) out += ',';
        out += "{\"sequence\":" + std::to_string(sequence) + ",\"savedAt\":" + std::to_string(entries.integer(1)) +
               ",\"description\":";
        json::append_quoted(out, entries.text(2));
        out += ",\"racks\":[";
        racks.reset();
        racks.bind(1, sequence);
        for (int i = 0; racks.step(); ++i) {
            if (i) out += ',';
            out += "{\"id\":";
            json::append_quoted(out, racks.text(0));
            out += ",\"name\":";
            json::append_quoted(out, racks.text(1));
            out += std::string(",\"removed\":") + (racks.integer(2) ? "true" : "false") +
                   ",\"added\":" + (racks.integer(3) ? "true" : "false") + "}";
        }
        count.reset();
        count.bind(1, sequence);
        out += "],\"rackCount\":" + std::to_string(count.step() ? count.integer(0) : 0) + "}";
    }
    if (entries.failed()) return entries.failure();
    return out + "],\"more\":" + (more ? "true" : "false") + "}";
}

Result<std::string> load_rack_before_change(int64_t sequence, const std::string &rack_id) {
    auto db = open_for_history();
    if (!db) return db.failure();
    Transaction reading(*db, "BEGIN");
    auto slot = slot_of_change(*db, sequence, rack_id);
    if (!slot) return slot.failure();
    HistoryReader history(*db);
    auto text = history.rack_after(sequence - 1, *slot);
    if (!text) return text.failure();
    if (!*text) return std::string("{\"rack\":null,\"place\":null}");
    auto order = history.order_after(sequence - 1);
    std::string place = "null";
    if (order) {
        auto at = std::find(order->begin(), order->end(), *slot);
        if (at != order->end()) place = std::to_string(at - order->begin());
    }
    auto rack = json::compact_text(**text);
    if (!rack) return rack.failure();
    return "{\"rack\":" + *rack + ",\"place\":" + place + "}";
}

Result<std::string> load_workspace_before_change(int64_t sequence) {
    TrimAfter trim;
    auto db = open_for_history();
    if (!db) return db.failure();
    Transaction reading(*db, "BEGIN");
    HistoryReader history(*db);
    auto head = history.head_after(sequence - 1);
    if (!head) return head.failure();
    auto order = history.order_after(sequence - 1);
    if (!order) return order.failure();
    std::vector<std::string> texts;
    texts.reserve(order->size());
    for (Slot slot : *order) {
        auto text = history.rack_after(sequence - 1, slot);
        if (!text) return text.failure();
        if (!*text) return damaged_journal("rack " + std::to_string(slot) + " has no stored text");
        texts.push_back(std::move(**text));
    }
    std::vector<std::string_view> views(texts.begin(), texts.end());
    auto joined = join_stored_text(*head, views);
    if (!joined) return joined.failure();
    return json::compact_text(*joined);
}

} // namespace velmora
