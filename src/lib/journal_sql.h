// SQLite helpers shared by the change journal's files (journal*.cpp): statements read
// column by column, transactions, the metadata table and the checkpoint row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sqlite3.h>

#include "database.h"
#include "journal.h"
#include "result.h"

namespace velmora {

// The checkpoint: the workspace_state row split into its racks, each under its slot.
struct Checkpoint {
    int64_t sequence = 0;
    bool stored = false;
    std::string text;
    std::optional<SplitText> split;
    std::vector<Slot> order;
    std::map<Slot, std::string_view> racks;
};

namespace journal_sql {

// SQLite's text, or the system's own when the disk said no: SQLite reports a full disk
// as its own "database or disk is full" and keeps no errno for it.
Failure storage_failure(const Database &db);

Status exec(const Database &db, const char *sql);

std::optional<std::string> metadata(const Database &db, const char *key);

Status set_metadata(const Database &db, const char *key, std::string_view value);

Status delete_metadata(const Database &db, const char *key);

int64_t metadata_integer(const Database &db, const char *key);

std::string order_text(const std::vector<Slot> &order);

std::vector<Slot> parse_order(std::string_view text);

int64_t now_ms();

// The newest change's sequence, or the checkpoint's when it is newer (an empty journal).
int64_t journal_sequence(const Database &db);

Result<std::shared_ptr<Checkpoint>> read_checkpoint(const Database &db);

Failure damaged_journal(const std::string &what);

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

// Ends with malloc_trim: a whole Workspace read or written leaves hundreds of
// megabytes cached by the allocator otherwise.
struct TrimAfter {
    ~TrimAfter() { malloc_trim(0); }
};

} // namespace journal_sql
} // namespace velmora
