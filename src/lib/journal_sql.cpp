/*
 * Wraps SQLite access for the change journal. It turns storage errors into system error texts,
 * reads and writes key–value entries in the metadata table, and converts rack orders to and from
 * comma-separated text. It also rebuilds the checkpoint from the workspace_state row together with
 * the checkpoint_sequence and checkpoint_order metadata, mapping each rack's text to its slot.
 */
#include "journal_sql.h"

#include <cerrno>
#include <chrono>

#include "file_io.h"

namespace velmora::journal_sql {

// SQLite's text, or the system's own when the disk said no: SQLite reports a full disk
// as its own "database or disk is full" and keeps no errno for it.
Failure storage_failure(const Database &db) {
    Failure failure = db.failure();
    if (failure.code == SQLITE_FULL) return Failure{os_error_text(ENOSPC), failure.code};
    int system = sqlite3_system_errno(db.handle());
    // An I/O error is given the system's errno text only when SQLite recorded a non-zero errno.
    // Otherwise SQLite's own message is kept.
    if (failure.code == SQLITE_IOERR && system != 0) return Failure{os_error_text(system), failure.code};
    return failure;
}

// Runs one or more SQL statements and discards any rows. On failure it goes through
// storage_failure.
Status exec(const Database &db, const char *sql) {
    if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return storage_failure(db);
    return success();
}



std::optional<std::string> metadata(const Database &db, const char *key) {
    Query query(db, "SELECT value FROM metadata WHERE key = ?1");
    query.bind(1, std::string_view(key));
    // A missing key and a failed query both give nullopt.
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
    // Unlike set_metadata, this returns the database's failure without the storage_failure
    // translation.
    return query.run();
}

// A missing or unparsable value gives 0. std::stoll reads leading digits, so "12x" gives 12.
int64_t metadata_integer(const Database &db, const char *key) {
    auto text = metadata(db, key);
    if (!text) return 0;
    try {
        return std::stoll(*text);
    } catch (...) {
        return 0;
    }
}

// For example, slots 3, 0, 7 become "3,0,7", and an empty order becomes "".
std::string order_text(const std::vector<Slot> &order) {
    std::string text;
    for (Slot slot : order) {
        if (!text.empty()) text += ',';
        text += std::to_string(slot);
    }
    return text;
}

// Characters other than digits and commas are skipped, and a comma with no digits before it adds
// nothing. So "3,,7" parses as {3, 7}, and "-1" parses as {1}.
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
    // MAX over an empty table is NULL, which is read here as 0.
    int64_t sequence = newest.step() && !newest.is_null(0) ? newest.integer(0) : 0;
    return std::max(sequence, metadata_integer(db, "checkpoint_sequence"));
}

// With no workspace_state row, stored stays false. If the row's text cannot be split, split stays
// empty and order and racks stay empty.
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
    // Maps each slot to its rack. For example, with three racks and a checkpoint_order of "4,1,9",
    // the first rack goes under slot 4. A checkpoint_order of "4,1" would not match the three
    // racks, so the slots become 0, 1 and 2 instead.
    for (size_t i = 0; i < count; ++i) checkpoint->racks[checkpoint->order[i]] = checkpoint->split->racks[i];
    return checkpoint;
}

Failure damaged_journal(const std::string &what) {
    return Failure{"The change journal is damaged: " + what};
}

} // namespace velmora::journal_sql
