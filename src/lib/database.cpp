#include "database.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "database_log.h"
#include "file_io.h"
#include "workspace_store.h"

namespace velmora {
namespace {

// A new database gets 4 KiB pages: a saving change appends one rack's text and touches a
// handful of table and index pages, each of which costs a page written to the log and
// another to the file; the whole Workspace row is written only by the calm whole writes.
// A database that exists keeps the page size it has.
constexpr const char *setup_batch =
    "PRAGMA page_size = 4096;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    // Freed pages need not be zeroed: a replaced Workspace row would be written twice.
    "PRAGMA secure_delete = OFF;"
    "PRAGMA journal_size_limit = 67108864;"
    "CREATE TABLE IF NOT EXISTS workspace_state ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "state_json TEXT NOT NULL, "
    "updated_at_epoch INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS metadata ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL);"
    // The change journal (journal.h): one row per saving change, one per rack it changed.
    "CREATE TABLE IF NOT EXISTS workspace_journal ("
    "sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
    "saved_at_ms INTEGER NOT NULL, "
    "description TEXT NOT NULL, "
    "head TEXT NOT NULL, "
    "rack_order TEXT, "
    "before_head TEXT, "
    "before_order TEXT, "
    "bytes INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS workspace_journal_racks ("
    "sequence INTEGER NOT NULL, "
    "slot INTEGER NOT NULL, "
    "rack_id TEXT NOT NULL, "
    "rack_name TEXT NOT NULL, "
    "state_json TEXT, "
    "before_known INTEGER NOT NULL DEFAULT 0, "
    "before_json TEXT);"
    "CREATE INDEX IF NOT EXISTS workspace_journal_racks_slot ON workspace_journal_racks (slot, sequence);"
    "CREATE INDEX IF NOT EXISTS workspace_journal_racks_sequence ON workspace_journal_racks (sequence);"
    "CREATE INDEX IF NOT EXISTS workspace_journal_racks_rack ON workspace_journal_racks (rack_id, sequence);";

constexpr const char *select_installation_id = "SELECT value FROM metadata WHERE key = 'installation_id'";

void fill_random(unsigned char *bytes, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == size) return;
    // Kernels without getrandom(): the same source through the device file.
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && filled < size) {
        ssize_t n = ::read(fd, bytes + filled, size - filled);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) filled += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (filled < size) std::abort(); // no randomness at all: never hand out a predictable id
}

// A log that is not the database's own is set aside with the database, never replayed
// into it: the pair keeps what each held, and the user's data come back from the
// recovery snapshots. Without a database file the log is set aside under the same
// names, beside an empty one.
Status set_foreign_log_aside(const std::filesystem::path &path) {
    if (judge_write_ahead_log(path) != LogVerdict::foreign) return success();
    if (::access(path.c_str(), F_OK) != 0) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return Failure{os_error_text(errno), errno};
        ::close(fd);
    }
    if (auto aside = set_damaged_database_aside(path); !aside) return aside.failure();
    // The record named the logs of the database set aside; the fresh one begins its own.
    ::unlink(log_owner_path(path).c_str());
    return success();
}

// Gives a new database an identity of its own in its header, which every image of
// its first page in its log carries too: a log of another database carries another.
Status set_identity(const Database &db) {
    uint32_t identity = 0;
    while (identity == 0) {
        fill_random(reinterpret_cast<unsigned char *>(&identity), sizeof identity);
        identity &= 0x7fffffff;
    }
    std::string pragma = "PRAGMA application_id = " + std::to_string(identity);
    if (sqlite3_exec(db.handle(), pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return db.failure();
    return success();
}

} // namespace

std::string random_uuid() {
    unsigned char b[16];
    fill_random(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
    return text;
}

Statement::Statement(const Database &db, const char *sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

void Statement::bind_text(int index, std::string_view text) {
    if (!stmt_ || bind_error_ != SQLITE_OK) return;
    bind_error_ = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::bind_int64(int index, sqlite3_int64 value) {
    if (!stmt_ || bind_error_ != SQLITE_OK) return;
    bind_error_ = sqlite3_bind_int64(stmt_, index, value);
}

Result<std::optional<std::string_view>> Statement::first_text_view() {
    if (!stmt_ || bind_error_ != SQLITE_OK) return db_.failure();
    int step = sqlite3_step(stmt_);
    if (step == SQLITE_DONE) return std::optional<std::string_view>{};
    if (step != SQLITE_ROW) return db_.failure();
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, 0));
    if (!text) return std::optional<std::string_view>{std::string_view{}};
    return std::optional<std::string_view>{
        std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, 0)))};
}

Result<std::optional<std::string>> Statement::first_text() {
    auto view = first_text_view();
    if (!view) return view.failure();
    if (!view->has_value()) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(**view)};
}

bool Statement::next_text(std::string &text) {
    if (!stmt_ || bind_error_ != SQLITE_OK || sqlite3_step(stmt_) != SQLITE_ROW) return false;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, 0));
    text.assign(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, 0)));
    return true;
}

Status Statement::run() {
    if (!stmt_ || bind_error_ != SQLITE_OK) return db_.failure();
    int step = sqlite3_step(stmt_);
    if (step != SQLITE_DONE && step != SQLITE_ROW) return db_.failure();
    return success();
}

Result<Database> initialise_database(const std::filesystem::path &path) {
    guard_write_ahead_logs();
    if (Status checked = set_foreign_log_aside(path); !checked) return checked.failure();
    sqlite3 *handle = nullptr;
    int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(handle);
    if (opened != SQLITE_OK)
        return handle ? db.failure() : Failure{sqlite3_errstr(opened), opened & 0xFF};
    sqlite3_busy_timeout(handle, 5000);
    if (sqlite3_exec(handle, setup_batch, nullptr, nullptr, nullptr) != SQLITE_OK) return db.failure();

    auto existing = Statement(db, select_installation_id).first_text();
    if (!existing) return existing.failure();
    if (!existing->has_value()) {
        Statement insert(db, "INSERT INTO metadata (key, value) VALUES ('installation_id', ?1)");
        std::string id = random_uuid();
        insert.bind_text(1, id);
        if (Status inserted = insert.run(); !inserted) return inserted.failure();
        if (Status identified = set_identity(db); !identified) return identified.failure();
    }
    return db;
}

std::optional<Database> open_existing_database(const std::filesystem::path &path) {
    guard_write_ahead_logs();
    // A side read never replays a log that may not be the database's; the next full opening sets it aside.
    if (judge_write_ahead_log(path) == LogVerdict::foreign) return std::nullopt;
    sqlite3 *handle = nullptr;
    int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    Database db(handle);
    if (opened != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(handle, 1000);
    return db;
}

bool is_damaged_database(const Failure &failure) {
    return failure.code == SQLITE_CORRUPT || failure.code == SQLITE_NOTADB;
}

Result<std::string> read_installation_id(const Database &db) {
    auto id = Statement(db, select_installation_id).first_text();
    if (!id) return id.failure();
    if (!id->has_value()) return Failure{"The installation identifier is missing from the database"};
    return **id;
}

} // namespace velmora
