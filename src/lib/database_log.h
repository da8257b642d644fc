// Whether the write-ahead log beside the database is the database's own. SQLite takes
// any valid log it finds under the database's name and replays it into the file at the
// next read, so a log left from another database, or a database restored from a copy
// while a newer log stayed beside it, would silently become the user's data. The files
// are looked at as bytes, before SQLite opens them.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

enum class LogVerdict {
    none,    // no log, or none that SQLite would replay (no valid committed frame)
    own,     // the log continues this database (or nothing in it says otherwise)
    foreign, // the log cannot belong to the database beside it
};

// Makes every connection of the process record the start of each log it writes (in
// "<database>-wal-owner"), before the log's header is written. Done before main; call
// it again before opening where that cannot be relied on.
void guard_write_ahead_logs();

// Where the owner record of `database`'s logs is kept.
std::filesystem::path log_owner_path(const std::filesystem::path &database);

// A log is foreign when it is not one the owner record names, when it would write pages
// of another size than the database's, when
// a committed image of the first page carries another database's identity, when the
// change counters of those images do not follow on from the database's own, or when
// there is no database (or no whole header) for it to belong to.
LogVerdict judge_write_ahead_log(const std::filesystem::path &database);

} // namespace velmora
