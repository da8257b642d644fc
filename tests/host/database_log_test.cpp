// A write-ahead log beside the database is replayed only when it is the database's own:
// a log of another database, or a log with no database, is set aside with the database,
// never read into it.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "database_log.h"
#include "test_support.h"
#include "velmora/build_config.h"

namespace velmora::testing {
namespace {

class LogTest : public DataDirTest {
public:
    fs::path database() const { return app_dir() / "velmora.sqlite3"; }

    // Stores `state_json` in the database at `path` from a process that then ends without
    // closing it, as a killed host would: the change stays in the log beside it.
    static void leave_in_log(const fs::path &path, const std::string &state_json) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sqlite3 *db = nullptr;
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ::_exit(2);
            std::string sql = "PRAGMA wal_autocheckpoint = 0; UPDATE workspace_state SET state_json = '" +
                              state_json + "' WHERE id = 1;";
            ::_exit(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    }

    std::vector<fs::path> set_aside() const {
        std::vector<fs::path> found;
        for (const auto &entry : fs::directory_iterator(app_dir()))
            if (entry.path().filename().string().starts_with("velmora-damaged-")) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    // What the database file alone holds, its log left out.
    static std::string stored_without_log(const fs::path &file) {
        fs::path alone = file.parent_path() / "alone.sqlite3";
        fs::copy_file(file, alone, fs::copy_options::overwrite_existing);
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        std::string text;
        if (sqlite3_open(alone.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT state_json FROM workspace_state", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        fs::remove(alone);
        return canonical(text);
    }

    // Saves a Workspace under another data directory (another installation's database).
    fs::path other_database(std::string_view state_json) {
        fs::path other = root_ / "other";
        ::setenv("XDG_DATA_HOME", other.c_str(), 1);
        save(state_json);
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        return other / std::string(build::app_id) / "velmora.sqlite3";
    }
};

// The log a killed host left is its own: replayed, nothing set aside.
TEST_F(LogTest, TheDatabasesOwnLogIsReplayed) {
    save(R"({"racks":[],"who":"saved"})");
    leave_in_log(database(), R"({"racks":[],"who":"in the log"})");
    EXPECT_EQ(judge_write_ahead_log(database()), LogVerdict::own);
    EXPECT_EQ(ok("load_workspace"), R"({"racks":[],"who":"in the log"})");
    EXPECT_TRUE(set_aside().empty());
}

TEST_F(LogTest, ALogThatIsNotTheDatabasesOwnIsSetAsideWithIt) {
    struct Case {
        const char *name;
        // Leaves a foreign log beside the user's database; answers what the database file held.
        std::function<std::string(LogTest &)> arrange;
    };
    const std::vector<Case> cases{
        {"another database's log",
         [](LogTest &t) {
             t.save(R"({"racks":[{"id":"mine"}],"who":"user"})");
             fs::path other = t.other_database(R"({"racks":[],"who":"other"})");
             leave_in_log(other, R"({"injected":"=","racks":[]})");
             fs::copy_file(other.string() + "-wal", t.database().string() + "-wal");
             return canonical(R"({"racks":[{"id":"mine"}],"who":"user"})");
         }},
        {"a log with no database",
         [](LogTest &t) {
             t.save(R"({"racks":[],"who":"saved"})");
             leave_in_log(t.database(), R"({"racks":[],"who":"in the log"})");
             fs::remove(t.database());
             return std::string();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::string held = c.arrange(*this);
        std::string snapshots = ok("list_recovery_snapshots");
        EXPECT_EQ(judge_write_ahead_log(database()), LogVerdict::foreign);

        // Nothing of the log is read: the Workspace is gone from the database, not replaced.
        EXPECT_EQ(ok("load_workspace"), "null");
        std::vector<fs::path> aside = set_aside();
        // The database and its log, and the log's index where there was one, under one name.
        ASSERT_GE(aside.size(), 2u);
        const std::string base = aside[0].string();
        EXPECT_EQ(aside[0].extension(), ".sqlite3");
        std::set<std::string> names(aside.begin(), aside.end());
        EXPECT_TRUE(names.contains(base + "-wal"));
        names.erase(base);
        names.erase(base + "-wal");
        names.erase(base + "-shm");
        EXPECT_TRUE(names.empty()) << *names.begin();
        if (!held.empty()) {
            EXPECT_EQ(stored_without_log(aside[0]), held);
        }
        // The snapshots are where the user's data come back from.
        EXPECT_EQ(ok("list_recovery_snapshots"), snapshots);
        EXPECT_FALSE(fs::exists(database().string() + "-wal"));
    }
}

// A log SQLite would not replay (no valid header or no committed frame) is left alone.
TEST_F(LogTest, ALogWithNothingToReplayIsNoReasonToSetAnythingAside) {
    for (std::string_view bytes : {std::string_view("not a log at all"), std::string_view(std::string(4096, '\0'))}) {
        save(R"({"racks":[],"who":"saved"})");
        write_file(database().string() + "-wal", bytes);
        EXPECT_EQ(judge_write_ahead_log(database()), LogVerdict::none);
        EXPECT_EQ(ok("load_workspace"), R"({"racks":[],"who":"saved"})");
        EXPECT_TRUE(set_aside().empty());
    }
}

} // namespace
} // namespace velmora::testing
