/*
 * Exercises the host's workspace storage through the command dispatcher. The saved state lives in
 * a SQLite database in the application data directory, and each save also writes a backups
 * directory holding a latest file and timestamped snapshots, trimmed to ten. Tests drive commands
 * through the DataDirTest helpers against a fresh data directory. They then check the results by
 * reading files and by querying the database directly with sqlite3. Some tests call the store's
 * functions directly, and the permission tests run commands in an unprivileged forked child so
 * that permission bits apply even when run as root.
 */
#include <regex>

#include <sqlite3.h>
#include <sys/stat.h>

#include "test_support.h"
#include "file_io.h"
#include "json_text.h"
#include "workspace_store.h"

namespace velmora::testing {
namespace {

using StorageTest = DataDirTest;

// Pulls one member's value out of a status JSON text with a regex instead of a parser. It matches
// a quoted string without inner quotes or a run of digits, strips the quotes from strings, and
// answers empty text when the member is absent. For example, installationId in
// {"installationId":"ab"} gives ab, and retainedSnapshots in {"retainedSnapshots":1} gives 1.
std::string status_member(const std::string &status_json, const std::string &member) {
    std::smatch match;
    std::regex pattern("\"" + member + "\":(\"[^\"]*\"|[0-9]+)");
    if (!std::regex_search(status_json, match, pattern)) return {};
    std::string value = match[1];
    return value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// Every call dispatches desktop_storage_status anew, so a deleted id entry is noticed at the next
// call.
std::string installation_id(StorageTest &test) {
    return status_member(test.ok("desktop_storage_status"), "installationId");
}

// Runs SQL against the database directly, as another program would.
void run_sql(const fs::path &database, const std::string &sql) {
    // ASSERT_EQ in this void helper returns only from the helper; the test goes on with a recorded
    // failure.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    // sqlite3_exec allocates the message only on failure; it is printed with the failed
    // expectation and then released, sqlite3_free accepting null.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Answers the first column of the first row as text, or empty text if opening, preparing or
// stepping fails or no row comes back; finalize and close run in every case and accept null
// handles.
std::string query_text(const fs::path &database, const std::string &sql) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    std::string text;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

// Loading on a fresh directory creates the database and its installation id, but the backups
// directory appears only with the first save.
TEST_F(StorageTest, FirstRunCreatesTheDatabaseButNoBackupsDirectory) {
    EXPECT_EQ(ok("load_workspace"), "null");
    EXPECT_TRUE(fs::exists(app_dir() / "velmora.sqlite3"));
    EXPECT_FALSE(fs::exists(backups_dir()));
    std::string id = query_text(app_dir() / "velmora.sqlite3",
                                "SELECT value FROM metadata WHERE key = 'installation_id'");
    // The id must have the lowercase layout of a random (version 4) UUID: 36 characters with a
    // fixed 4 and a variant digit of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    // The damaged-database cases below rely on the 4096-byte page: they spoil bytes from offset
    // 4096, past the first page.
    EXPECT_EQ(query_text(app_dir() / "velmora.sqlite3", "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_text(app_dir() / "velmora.sqlite3", "PRAGMA page_size"), "4096");
}

// Deleting the metadata entry from outside makes the next status call answer a new 36-character id
// instead of failing.
TEST_F(StorageTest, InstallationIdStaysUntilItsEntryIsDeleted) {
    std::string first = installation_id(*this);
    EXPECT_EQ(first.size(), 36u);
    ok("load_workspace");
    EXPECT_EQ(installation_id(*this), first);

    run_sql(app_dir() / "velmora.sqlite3", "DELETE FROM metadata WHERE key = 'installation_id'");
    std::string renewed = installation_id(*this);
    EXPECT_EQ(renewed.size(), 36u);
    EXPECT_NE(renewed, first);
}

// An existing database with an extra metadata row is opened as it is: the row, the saved state and
// the id all survive.
TEST_F(StorageTest, ExistingDatabaseIsUsedAsFound) {
    save(R"({"racks":[{"name":"kept"}]})");
    run_sql(app_dir() / "velmora.sqlite3", "INSERT INTO metadata (key, value) VALUES ('other', 'x')");
    std::string id = installation_id(*this);
    EXPECT_EQ(canonical(ok("load_workspace")), R"({"racks":[{"name":"kept"}]})");
    EXPECT_EQ(query_text(app_dir() / "velmora.sqlite3", "SELECT value FROM metadata WHERE key = 'other'"), "x");
    EXPECT_EQ(installation_id(*this), id);
}

// One save yields two backup files. Digits sort before letters, so the snapshot is the set's first
// name and workspace-latest.json the second.
TEST_F(StorageTest, FirstSaveWritesRowLatestFileAndOneSnapshot) {
    save(R"({"racks":[],"b":{"z":1,"y":2}})");
    std::set<std::string> files = backup_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.count("workspace-latest.json"));
    std::string snapshot = *files.begin();
    EXPECT_TRUE(std::regex_match(snapshot, std::regex("workspace-[0-9]{20}\\.json"))) << snapshot;
    // workspace- is 10 characters, the time 20 digits and .json 5, giving 35; index 10 is the
    // first digit, a padding zero.
    EXPECT_EQ(snapshot.size(), 35u);
    EXPECT_EQ(snapshot[10], '0'); // nanoseconds in this century have 19 digits

    // The stored form sorts members and indents by two spaces; the same text must be in the latest
    // file, the snapshot and the single row with id 1.
    std::string stored = "{\n  \"b\": {\n    \"y\": 2,\n    \"z\": 1\n  },\n  \"racks\": []\n}";
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), stored);
    EXPECT_EQ(read_file(backups_dir() / snapshot), stored);
    EXPECT_EQ(query_text(app_dir() / "velmora.sqlite3", "SELECT state_json FROM workspace_state WHERE id = 1"),
              stored);
    EXPECT_EQ(query_text(app_dir() / "velmora.sqlite3", "SELECT count(*) FROM workspace_state"), "1");
}

// Load answers the compact form with members sorted at every level; array order, non-ASCII text
// and a 17-digit integer come back unchanged.
TEST_F(StorageTest, LoadAnswersTheSavedValueWithSortedMembers) {
    EXPECT_EQ(ok("load_workspace"), "null");
    save(R"({"z":[3,1,2],"a":{"d":1.5,"c":"ü/x"},"n":12345678901234567})");
    EXPECT_EQ(ok("load_workspace"), R"({"a":{"c":"ü/x","d":1.5},"n":12345678901234567,"z":[3,1,2]})");
}

// Saving null overwrites the earlier state, and the latest file then holds the bare text null.
TEST_F(StorageTest, NullStateIsStoredAsNull) {
    save(R"({"racks":[]})");
    save("null");
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), "null");
    EXPECT_EQ(ok("load_workspace"), "null");
}

// The database is the only source for loading: with it and its WAL and shared-memory companions
// removed, load answers null although the backups still hold the earlier state and stay untouched.
TEST_F(StorageTest, LoadIgnoresBackupsWhenTheDatabaseHasNoRow) {
    save(R"({"racks":[]})");
    fs::remove(app_dir() / "velmora.sqlite3");
    fs::remove(app_dir() / "velmora.sqlite3-wal");
    fs::remove(app_dir() / "velmora.sqlite3-shm");
    EXPECT_EQ(ok("load_workspace"), "null");
    EXPECT_EQ(backup_files().size(), 2u);
}

// A row that no longer parses makes every load fail with the parser's position message; the next
// save replaces the row and loading works again.
TEST_F(StorageTest, CorruptRowFailsEveryLoadUntilTheNextSave) {
    save(R"({"racks":[]})");
    run_sql(app_dir() / "velmora.sqlite3", "UPDATE workspace_state SET state_json = '{oops' WHERE id = 1");
    EXPECT_EQ(error("load_workspace"), "Missing a name for object member at line 1 column 2");
    save(R"({"racks":[1]})");
    EXPECT_EQ(ok("load_workspace"), R"({"racks":[1]})");
}

// After eleven saves the first snapshot, captured right after save 0, is gone. In the sorted set
// workspace-latest.json comes last with the newest snapshot just before it, and both hold state
// 10.
TEST_F(StorageTest, EleventhSaveDeletesTheOldestSnapshot) {
    std::string oldest;
    for (int i = 0; i < 11; ++i) {
        save("{\"n\":" + std::to_string(i) + "}");
        if (i == 0) oldest = *backup_files().begin();
    }
    std::set<std::string> files = backup_files();
    EXPECT_EQ(files.size(), 11u); // 10 snapshots and the latest workspace file
    EXPECT_FALSE(files.count(oldest));
    EXPECT_EQ(read_file(backups_dir() / *files.rbegin()), "{\n  \"n\": 10\n}"); // "workspace-latest.json"
    EXPECT_EQ(read_file(backups_dir() / *std::next(files.rbegin())), "{\n  \"n\": 10\n}");
}

// Trimming counts each name that is_snapshot_name accepts, including workspace-abc.json, and keeps
// the ten that sort last. Letters sort after digits, so workspace-abc.json outlives real snapshots
// and only nine of those remain. notes.txt, the .tmp file and the capitalised name are never
// candidates.
TEST_F(StorageTest, TrimmingSparesOtherFilesAndSortsLettersAfterDigits) {
    save("{}");
    for (const char *name : {"notes.txt", "workspace-abc.json", "workspace-1.tmp", "Workspace-2.json"})
        write_file(backups_dir() / name, "x");
    for (int i = 0; i < 12; ++i) save("{\"n\":" + std::to_string(i) + "}");

    std::set<std::string> files = backup_files();
    for (const char *name : {"notes.txt", "workspace-abc.json", "workspace-1.tmp", "Workspace-2.json",
                             "workspace-latest.json"})
        EXPECT_TRUE(files.count(name)) << name;
    size_t own_snapshots = 0;
    for (const auto &name : files) own_snapshots += std::regex_match(name, std::regex("workspace-[0-9]{20}\\.json"));
    EXPECT_EQ(own_snapshots, 9u); // "workspace-abc.json" is the tenth kept
}

// Names are ordered as text: workspace-10 to workspace-24 all have two digits and so sort as their
// numbers do, leaving 15 to 24 as the last ten.
TEST_F(StorageTest, TrimBackupsKeepsTheTenLastNames) {
    fs::create_directories(backups_dir());
    for (int i = 10; i < 25; ++i) write_file(backups_dir() / ("workspace-" + std::to_string(i) + ".json"), "{}");
    write_file(backups_dir() / "workspace-latest.json", "{}");
    ASSERT_TRUE(trim_backups(backups_dir()));
    std::set<std::string> expected{"workspace-latest.json"};
    for (int i = 15; i < 25; ++i) expected.insert("workspace-" + std::to_string(i) + ".json");
    EXPECT_EQ(backup_files(), expected);
}

// A Workspace of many megabytes is written in pieces while it is stored: every
// copy must still be the whole text, byte for byte.
TEST_F(StorageTest, LargeWorkspaceIsStoredWholeInEveryCopy) {
    // 100000 racks, each with escapes, a non-ASCII character and a fractional number, make the
    // stored text far larger than one write piece.
    std::string state = "{\"racks\":[";
    for (int i = 0; i < 100000; ++i)
        state += std::string(i ? "," : "") + "{\"name\":\"rack " + std::to_string(i) +
                 "\",\"notes\":\"line\\nbreak \\\"quoted\\\" \u00e9\",\"units\":" + std::to_string(i % 48) +
                 ",\"devices\":[{\"startU\":1.5}]}";
    state += "]}";
    auto parsed = json::parse(state);
    ASSERT_TRUE(parsed);
    std::string expected = json::write_stored((*parsed)->root());
    // The bound is three times 4 MiB (4 << 20 bytes).
    ASSERT_GT(expected.size(), 3u * (4u << 20)); // several of the writer's pieces

    save(state);
    std::set<std::string> files = backup_files();
    ASSERT_EQ(files.size(), 2u);
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both multi-megabyte
    // texts.
    for (const auto &name : files) EXPECT_TRUE(read_file(backups_dir() / name) == expected) << name;
    EXPECT_TRUE(query_text(app_dir() / "velmora.sqlite3", "SELECT state_json FROM workspace_state") == expected);
    // Load answers the compact form of the same parsed value, not the stored indented text.
    EXPECT_TRUE(ok("load_workspace") == json::write_compact((*parsed)->root()));
}

// Of the snapshot-style temporaries only the one named with a time earlier than this save is
// removed; the all-nines time lies after the save, and other names are not touched.
TEST_F(StorageTest, SaveClearsTemporariesOfEarlierInterruptedSaves) {
    fs::create_directories(backups_dir());
    for (const char *name : {"workspace-00000000000000000001.tmp", "workspace-99999999999999999999.tmp",
                             "notes.tmp", "workspace-abc.tmp"})
        write_file(backups_dir() / name, "{");
    save("{}");
    std::set<std::string> files = backup_files();
    EXPECT_FALSE(files.count("workspace-00000000000000000001.tmp"));
    // Not older than this save, or not a snapshot's temporary: left alone.
    for (const char *name : {"workspace-99999999999999999999.tmp", "notes.tmp", "workspace-abc.tmp"})
        EXPECT_TRUE(files.count(name)) << name;
}

// write_atomic goes through a sibling .tmp file that must be gone after success, and the 5000-byte
// old content must leave no trailing bytes.
TEST_F(StorageTest, WriteAtomicReplacesTheWholeFile) {
    fs::create_directories(root_ / "dir");
    write_file(root_ / "dir" / "file.json", std::string(5000, 'o'));
    ASSERT_TRUE(write_atomic(root_ / "dir" / "file.json", "new"));
    EXPECT_EQ(read_file(root_ / "dir" / "file.json"), "new");
    EXPECT_FALSE(fs::exists(root_ / "dir" / "file.tmp"));
}

// A non-empty directory at the target makes the rename fail: write_atomic answers the system's
// error text and leaves the temporary, already written, in place.
TEST_F(StorageTest, WriteAtomicLeavesTheTemporaryWhenTheRenameFails) {
    fs::create_directories(root_ / "target.json" / "occupied");
    Status written = write_atomic(root_ / "target.json", "data");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory");
    EXPECT_EQ(read_file(root_ / "target.tmp"), "data");
}

// Snapshot names need the exact lowercase prefix and .json suffix; letters or nothing between them
// still count, but workspace-latest.json, a 0xff byte and an embedded NUL do not.
TEST(SnapshotNames, FollowTheRule) {
    struct Case {
        std::string name;
        bool snapshot;
    };
    for (const Case &c : std::initializer_list<Case>{{"workspace-00001765000000000000000.json", true},
                                                     {"workspace-abc.json", true},
                                                     {"workspace-.json", true},
                                                     {"workspace-latest.json", false},
                                                     {"workspace-1.tmp", false},
                                                     {"Workspace-1.json", false},
                                                     {"workspace-1.JSON", false},
                                                     {"workspace-\xff.json", false},
                                                     {std::string("workspace-\0.json", 16), false}})
        EXPECT_EQ(is_snapshot_name(c.name), c.snapshot) << c.name;
    // The count 1765000000123456789 has 19 digits, so one leading zero pads it to twenty.
    EXPECT_EQ(snapshot_file_name(1'765'000'000'123'456'789ULL), "workspace-01765000000123456789.json");
}

// Makes the database file read-only while everything around it stays writable,
// then saves as an unprivileged user (root ignores permission bits).
std::string save_into_read_only_database(StorageTest &test) {
    // The mkdtemp root is made traversable for the unprivileged child, and the two directories get
    // full permissions, so only the database file refuses writing.
    open_up(test.root_);
    fs::permissions(test.app_dir(), fs::perms::all);
    if (fs::exists(test.backups_dir())) fs::permissions(test.backups_dir(), fs::perms::all);
    fs::permissions(test.app_dir() / "velmora.sqlite3",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Only a successful reply gets the ok: prefix, so a failure compares as the bare error text.
    return run_unprivileged([] {
        CommandReply reply = dispatch("save_workspace", R"({"state":{"n":2}})");
        return (reply.ok ? "ok: " : "") + reply.text;
    });
}

// Per this test, the database write comes before any backup file: the refused save leaves the file
// list and the latest file unchanged.
TEST_F(StorageTest, ReadOnlyDatabaseFailsTheSaveWithSqlitesTextAndWritesNoFile) {
    save(R"({"n":1})");
    std::set<std::string> before = backup_files();
    std::string latest = read_file(backups_dir() / "workspace-latest.json");
    EXPECT_EQ(save_into_read_only_database(*this), "attempt to write a readonly database");
    EXPECT_EQ(backup_files(), before);
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), latest);
}

// When the first save fails at the database, the backups directory must not be created either.
TEST_F(StorageTest, ReadOnlyDatabaseAtTheFirstSaveLeavesNoBackupsDirectory) {
    ok("load_workspace");
    EXPECT_EQ(save_into_read_only_database(*this), "attempt to write a readonly database");
    EXPECT_FALSE(fs::exists(backups_dir()));
}

// The data root is read-only but traversable, so the application directory cannot be created
// inside it. Each of the five storage commands must answer Permission denied, and the root must
// stay empty.
TEST_F(StorageTest, UnwritableDataDirectoryFailsEveryStorageCommand) {
    fs::path parent = root_ / "locked";
    fs::create_directories(parent);
    open_up(parent);
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    ::setenv("XDG_DATA_HOME", parent.c_str(), 1);

    std::string answers = run_unprivileged([] {
        std::string all;
        for (auto [command, args] : {std::pair{"load_workspace", "{}"},
                                     {"save_workspace", R"({"state":{}})"},
                                     {"desktop_storage_status", "{}"},
                                     {"list_recovery_snapshots", "{}"},
                                     {"load_recovery_snapshot", R"({"fileName":"workspace-1.json"})"}}) {
            CommandReply reply = dispatch(command, args);
            all += std::string(command) + (reply.ok ? " ok: " : ": ") + reply.text + "\n";
        }
        return all;
    });
    EXPECT_EQ(answers,
              "load_workspace: Permission denied\n"
              "save_workspace: Permission denied\n"
              "desktop_storage_status: Permission denied\n"
              "list_recovery_snapshots: Permission denied\n"
              "load_recovery_snapshot: Permission denied\n");
    EXPECT_TRUE(fs::is_empty(parent));
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, so the data go
// under HOME/.local/share; nothing may appear relative to the working directory.
TEST_F(StorageTest, RelativeXdgDataHomeFallsBackToTheHomeDirectory) {
    fs::path home = root_ / "home";
    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    ::setenv("HOME", home.c_str(), 1);
    ok("load_workspace");
    EXPECT_TRUE(fs::exists(home / ".local/share" / app_dir().filename() / "velmora.sqlite3"));
    EXPECT_FALSE(fs::exists("relative"));
}

// The second save replaces the first in both the row and the latest file.
TEST_F(StorageTest, SavesInARowStoreTheLastOne) {
    save(R"({"n":1})");
    save(R"({"n":2})");
    EXPECT_EQ(ok("load_workspace"), R"({"n":2})");
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), "{\n  \"n\": 2\n}");
}

} // namespace
} // namespace velmora::testing

namespace velmora::testing {
namespace {

// One case for DamagedDatabase: a name used as the test suffix, a function that spoils the
// database bytes in place, and the error text load must answer.
struct Damage {
    const char *name;
    std::function<void(std::string &)> spoil; // changes the database file's bytes
    std::string load_error;
};

class DamagedDatabase : public DataDirTest, public ::testing::WithParamInterface<Damage> {};

// A restore over a damaged database must be stored: the damaged file is set aside
// under a dated name, byte for byte, and a fresh database takes the Workspace.
// Meanwhile the storage card and the recovery list still answer.
TEST_P(DamagedDatabase, IsSetAsideByTheNextSaveAndNothingIsLost) {
    // 20000 bytes make the row span several 4096-byte pages, so spoiling the file from the second
    // page on reaches the saved data.
    std::string notes(20000, 'n'); // a row over several pages
    save(R"({"racks":[{"devices":[{}]}],"notes":")" + notes + "\"}");
    fs::path database = app_dir() / "velmora.sqlite3";
    // The save has closed the database, so the whole content is in the main file and editing its
    // bytes reaches it.
    ASSERT_FALSE(fs::exists(app_dir() / "velmora.sqlite3-wal")); // all in the file once closed
    std::string bytes = read_file(database);
    GetParam().spoil(bytes);
    write_file(database, bytes);

    // Load fails with SQLite's text, yet status still answers the path, one retained snapshot and
    // a databaseError member. The recovery list still reads the snapshot's one rack with one
    // device.
    EXPECT_EQ(error("load_workspace"), GetParam().load_error);
    std::string status = ok("desktop_storage_status");
    EXPECT_NE(status.find("\"databasePath\":\"" + database.string() + "\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"retainedSnapshots\":1,\"databaseError\":"), std::string::npos) << status;
    EXPECT_NE(ok("list_recovery_snapshots").find("\"rackCount\":1,\"equipmentCount\":1}"), std::string::npos);

    // This save moves the damaged file aside under a date and time name and stores the state in a
    // new database; there must be one such file holding the spoiled bytes unchanged.
    save(R"({"racks":[]})");
    EXPECT_EQ(ok("load_workspace"), R"({"racks":[]})");
    std::vector<fs::path> aside;
    for (const auto &entry : fs::directory_iterator(app_dir()))
        if (entry.path().filename().string().starts_with("velmora-damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                                 std::regex("velmora-damaged-[0-9]{8}-[0-9]{6}\\.sqlite3")))
        << aside[0];
    EXPECT_TRUE(read_file(aside[0]) == bytes);
    // The new database has an installation id of the usual 36 characters.
    EXPECT_EQ(status_member(ok("desktop_storage_status"), "installationId").size(), 36u);
}

// The two cases fill every byte after the first page with a fixed value, or replace the whole file
// with x; the last lambda turns each case's name into its test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(Damage{"pages_overwritten",
                             [](std::string &bytes) {
                                 for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
                             },
                             "database disk image is malformed"},
                      Damage{"not_a_database",
                             [](std::string &bytes) { bytes.assign(bytes.size(), 'x'); },
                             "file is not a database"}),
    [](const auto &info) { return std::string(info.param.name); });

// A link planted where a temporary file goes is replaced, never written through.
TEST_F(StorageTest, LinkAtATemporaryPathIsNotFollowed) {
    // A symlink at the latest file's temporary path must be replaced, not written through. The
    // outside file keeps its text, the latest file gets the new state, and no temporary remains.
    save("{}");
    write_file(root_ / "outside.txt", "keep me");
    fs::create_symlink(root_ / "outside.txt", backups_dir() / "workspace-latest.tmp");
    save(R"({"n":1})");
    EXPECT_EQ(read_file(root_ / "outside.txt"), "keep me");
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), "{\n  \"n\": 1\n}");
    EXPECT_FALSE(fs::exists(backups_dir() / "workspace-latest.tmp"));
}

} // namespace
} // namespace velmora::testing
