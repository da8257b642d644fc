// The workspace database: one connection per command, closed when it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "result.h"

namespace velmora {

class Database {
public:
    explicit Database(sqlite3 *db) : db_(db) {}
    Database(Database &&other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    Database &operator=(Database &&) = delete;
    ~Database() { sqlite3_close_v2(db_); }

    sqlite3 *handle() const { return db_; }
    std::string error_text() const { return sqlite3_errmsg(db_); }
    // The last error as a failure: SQLite's text and its primary result code.
    Failure failure() const { return Failure{error_text(), sqlite3_errcode(db_) & 0xFF}; }

private:
    sqlite3 *db_;
};

// Opens (creating if needed) the database, sets it up and makes sure it holds
// an installation identifier.
Result<Database> initialise_database(const std::filesystem::path &path);

// Opens an existing database for a small side read or write, never creating it;
// std::nullopt when there is none or it cannot be opened.
std::optional<Database> open_existing_database(const std::filesystem::path &path);

// Whether a failure says the database file itself is damaged (not merely busy,
// read-only or out of space).
bool is_damaged_database(const Failure &failure);

Result<std::string> read_installation_id(const Database &db);

// A random version-4 UUID in its 36-character lower-case form.
std::string random_uuid();

// Runs a statement with text/integer parameters 1..n and returns the first
// column of its first row as text, if there is a row.
class Statement {
public:
    Statement(const Database &db, const char *sql);
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    bool prepared() const { return stmt_ != nullptr; }
    void bind_text(int index, std::string_view text);
    void bind_int64(int index, sqlite3_int64 value);
    // std::nullopt for no row; a failure carries SQLite's text.
    Result<std::optional<std::string>> first_text();
    // The same without a copy: the view lives until this statement ends.
    Result<std::optional<std::string_view>> first_text_view();
    // Each row's first column in turn; false once there are no more rows (or on failure).
    bool next_text(std::string &text);
    Status run();

private:
    const Database &db_;
    sqlite3_stmt *stmt_ = nullptr;
    int bind_error_ = SQLITE_OK;
};

} // namespace velmora
