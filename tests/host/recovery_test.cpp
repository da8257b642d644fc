/*
 * Tests how recovery snapshots in the backups directory are listed, counted, trimmed and loaded.
 * The list is ordered newest first by modification time, with ties broken by name. Each entry
 * carries rack and equipment counts, or its own error when its file is faulty. Counts kept at save
 * time in the database's snapshot_counts row are checked both through SnapshotCountsIndex and by
 * rewriting that row with SQLite directly. Each test starts in a fresh data directory from
 * DataDirTest, and set_mtime pins file times so orders are fixed.
 */
#include <regex>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include "snapshot_counts.h"
#include "test_support.h"

namespace velmora::testing {
namespace {

using RecoveryTest = DataDirTest;

// Access and modification times are both set to the same whole second, and a failing call fails
// the test.
void set_mtime(const fs::path &path, time_t seconds) {
    utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Builds one listing entry exactly as expected, with members in this order and no white space, so
// whole listings are compared as strings.
std::string snapshot(std::string_view name, uint64_t saved, uint64_t racks, uint64_t equipment) {
    return "{\"fileName\":\"" + std::string(name) + "\",\"savedAtEpoch\":" + std::to_string(saved) +
           ",\"rackCount\":" + std::to_string(racks) + ",\"equipmentCount\":" + std::to_string(equipment) + "}";
}

// Neither listing nor asking for the status creates the backups directory.
TEST_F(RecoveryTest, BeforeTheFirstSaveNothingIsListedOrCounted) {
    EXPECT_EQ(ok("list_recovery_snapshots"), "[]");
    std::string status = ok("desktop_storage_status");
    EXPECT_NE(status.find("\"retainedSnapshots\":0}"), std::string::npos) << status;
    EXPECT_FALSE(fs::exists(backups_dir()));
}

TEST_F(RecoveryTest, StorageStatusNamesTheFilesInOrder) {
    std::string status = ok("desktop_storage_status");
    // The installation id must be 36 characters of hex digits and hyphens, and the two captures
    // are compared with the expected paths below.
    std::regex shape("\\{\"engine\":\"SQLite\",\"databasePath\":\"(.*)\",\"backupPath\":\"(.*)\","
                     "\"installationId\":\"[0-9a-f-]{36}\",\"retainedSnapshots\":0\\}");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(status, match, shape)) << status;
    EXPECT_EQ(match[1], (app_dir() / "velmora.sqlite3").string());
    EXPECT_EQ(match[2], backups_dir().string());
}

TEST_F(RecoveryTest, ListsNewestFirstAndCountsEveryEntry) {
    // Each save writes one named snapshot besides workspace-latest.json, which is left out of the
    // names, so three saves give three names.
    for (int i = 0; i < 3; ++i) save(R"({"racks":[{"devices":[{}]}]})");
    std::vector<std::string> names;
    for (const auto &name : backup_files())
        if (name != "workspace-latest.json") names.push_back(name);
    ASSERT_EQ(names.size(), 3u);
    set_mtime(backups_dir() / names[0], 1000);
    set_mtime(backups_dir() / names[1], 3000);
    set_mtime(backups_dir() / names[2], 2000);
    write_file(backups_dir() / "notes.txt", "not a snapshot");

    // By the times set above the order is names[1] (3000), names[2] (2000), names[0] (1000);
    // notes.txt is not listed, and each entry counts one rack holding one device.
    EXPECT_EQ(ok("list_recovery_snapshots"), "[" + snapshot(names[1], 3000, 1, 1) + "," +
                                                 snapshot(names[2], 2000, 1, 1) + "," +
                                                 snapshot(names[0], 1000, 1, 1) + "]");
    std::string status = ok("desktop_storage_status");
    EXPECT_NE(status.find("\"retainedSnapshots\":4}"), std::string::npos) << status;
}

// Each entry is a flat object, so counting '{' counts entries: twelve saves leave ten.
TEST_F(RecoveryTest, TwelveSavesLeaveTenListed) {
    for (int i = 0; i < 12; ++i) save(R"({"racks":[]})");
    std::string list = ok("list_recovery_snapshots");
    EXPECT_EQ(std::count(list.begin(), list.end(), '{'), 10);
    EXPECT_NE(ok("desktop_storage_status").find("\"retainedSnapshots\":10}"), std::string::npos);
}

// Written b, c, a with one shared time, they are listed c, b, a.
TEST_F(RecoveryTest, EqualTimesAreOrderedByNameDescending) {
    fs::create_directories(backups_dir());
    for (const char *name : {"workspace-b.json", "workspace-c.json", "workspace-a.json"}) {
        write_file(backups_dir() / name, R"({"racks":[]})");
        set_mtime(backups_dir() / name, 5000);
    }
    EXPECT_EQ(ok("list_recovery_snapshots"), "[" + snapshot("workspace-c.json", 5000, 0, 0) + "," +
                                                 snapshot("workspace-b.json", 5000, 0, 0) + "," +
                                                 snapshot("workspace-a.json", 5000, 0, 0) + "]");
}

// Worked counts: file 1 has 2 racks and 3 devices plus 4 blades, making 7; file 2 has 3 racks (the
// 5 among them), no devices from the object, and the 7 plus one device with one blade, making 3.
TEST_F(RecoveryTest, CountsRacksDevicesAndBlades) {
    fs::create_directories(backups_dir());
    // Three devices in the first rack, one of them with four blades; the second
    // rack has no devices member. Odd shapes count nothing.
    write_file(backups_dir() / "workspace-1.json", R"({"racks":[
        {"devices":[{"blades":[{},{},{},{}]},{"blades":"none"},{}]},
        {"name":"empty"}]})");
    write_file(backups_dir() / "workspace-2.json", R"({"racks":[5,{"devices":{}},{"devices":[7,{"blades":[1]}]}]})");
    set_mtime(backups_dir() / "workspace-1.json", 200);
    set_mtime(backups_dir() / "workspace-2.json", 100);
    EXPECT_EQ(ok("list_recovery_snapshots"),
              "[" + snapshot("workspace-1.json", 200, 2, 7) + "," + snapshot("workspace-2.json", 100, 3, 3) + "]");
}

// The twenty digits in the name play no part: the listed time is the file's own modification time.
TEST_F(RecoveryTest, CopiedFileIsListedWithItsOwnModificationTime) {
    fs::create_directories(backups_dir());
    std::string name = "workspace-01000000000000000000.json";
    write_file(backups_dir() / name, R"({"racks":[]})");
    set_mtime(backups_dir() / name, 1'700'000'000);
    EXPECT_EQ(ok("list_recovery_snapshots"), "[" + snapshot(name, 1'700'000'000, 0, 0) + "]");
}

struct BadSnapshot {
    const char *name;
    std::string content;
    std::string error;
};

class InvalidSnapshot : public DataDirTest, public ::testing::WithParamInterface<BadSnapshot> {};

// One bad file hides nothing else: it is listed, named, with counts of 0 and its fault.
TEST_P(InvalidSnapshot, IsListedWithItsFaultBesideTheOthers) {
    fs::create_directories(backups_dir());
    write_file(backups_dir() / "workspace-good.json", R"({"racks":[{}]})");
    write_file(backups_dir() / "workspace-x.json", GetParam().content);
    set_mtime(backups_dir() / "workspace-good.json", 100);
    set_mtime(backups_dir() / "workspace-x.json", 200);
    std::string fault = snapshot("workspace-x.json", 200, 0, 0);
    // The error member goes in just before the closing brace, so it comes last in the faulty
    // entry.
    fault.insert(fault.size() - 1, ",\"error\":\"" + GetParam().error + "\"");
    // Being newer, the faulty file is listed first, while the good one counts 1 rack and no
    // equipment.
    EXPECT_EQ(ok("list_recovery_snapshots"), "[" + fault + "," + snapshot("workspace-good.json", 100, 1, 0) + "]");
}

// Unreadable JSON gives the reader's text, and valid JSON of the wrong shape gives the named
// message. The 0xff byte gives a UTF-8 message other than the one parse gives for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSnapshot,
    ::testing::Values(BadSnapshot{"not_json", "racks: none", "Invalid value at line 1 column 1"},
                      BadSnapshot{"array", "[1,2]", "Recovery snapshot workspace-x.json is not a valid workspace"},
                      BadSnapshot{"racks_not_array", R"({"racks":{}})",
                                  "Recovery snapshot workspace-x.json is not a valid workspace"},
                      BadSnapshot{"no_racks", "{}", "Recovery snapshot workspace-x.json is not a valid workspace"},
                      BadSnapshot{"not_utf8", "{\"racks\":[\"\xff\"]}", "The file is not valid UTF-8 text"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecoveryTest, UnreadableSnapshotIsListedWithTheSystemsText) {
    save(R"({"racks":[]})");
    write_file(backups_dir() / "workspace-locked.json", R"({"racks":[]})");
    fs::permissions(backups_dir() / "workspace-locked.json", fs::perms::none);
    open_up(backups_dir());
    fs::permissions(backups_dir(), fs::perms::all);
    // Run through run_unprivileged, as a privileged process could read a file whose permissions
    // are all removed.
    std::string list = run_unprivileged([] { return dispatch("list_recovery_snapshots", "{}").text; });
    EXPECT_NE(list.find(R"("fileName":"workspace-locked.json")"), std::string::npos) << list;
    EXPECT_NE(list.find(R"("error":"Permission denied"})"), std::string::npos) << list;
    // Two entries: the save's snapshot and the locked file listed with its error.
    EXPECT_EQ(std::count(list.begin(), list.end(), '{'), 2) << list;
}

// The counts of the index kept in the database, as a test can alter them.
std::string counts_index(const fs::path &database) {
    // The answer stays empty if opening, preparing or stepping fails or no row exists; finalize
    // and close run in every case, and SQLite takes null for both.
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    std::string text;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT value FROM metadata WHERE key = 'snapshot_counts'", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

void set_counts_index(const fs::path &database, const std::string &text) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE metadata SET value = ?1 WHERE key = 'snapshot_counts'", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
    sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    // An UPDATE that matches no row still ends with SQLITE_DONE, so this alone does not prove the
    // row exists; counts_index is checked first for that.
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// A save keeps its snapshot's counts, so the listing need not read the file:
// counts altered in the index show through. Any other file under that name is
// read again, even one of the same size and modification time.
TEST_F(RecoveryTest, CountsKeptAtTheSaveServeTheListingUntilTheFileChanges) {
    save(R"({"racks":[{"devices":[{"blades":[{}]}]}]})");
    std::string name = *backup_files().begin();
    fs::path path = backups_dir() / name;
    std::string index = counts_index(app_dir() / "velmora.sqlite3");
    // The entry starts with the file's name and a tab, and its counts are 1 rack and 2 equipment
    // (the device and its blade).
    ASSERT_TRUE(index.starts_with(name + "\t") && index.find("\t1\t2\t") != std::string::npos) << index;
    size_t counts_at = index.find("\t1\t2\t");
    // The 4 skipped characters are "\t1\t2", so the tab after them stays and the counts become 7
    // and 70.
    set_counts_index(app_dir() / "velmora.sqlite3",
                     index.substr(0, counts_at) + "\t7\t70" + index.substr(counts_at + 4));
    std::string listed = ok("list_recovery_snapshots");
    EXPECT_NE(listed.find(",\"rackCount\":7,\"equipmentCount\":70}"), std::string::npos) << listed;

    // Replaced in place by hand: same size, and the modification time put back.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string replacement = R"({"racks":[{},{},{}]})";
    // The padding is JSON white space, so the file keeps its old size and still parses to three
    // racks.
    replacement.resize(static_cast<size_t>(before.st_size), ' ');
    write_file(path, replacement);
    ASSERT_EQ(fs::file_size(path), static_cast<uintmax_t>(before.st_size));
    // Both times go back with their nanoseconds, so size and times match the counted file and only
    // the content differs.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    listed = ok("list_recovery_snapshots");
    EXPECT_NE(listed.find(",\"rackCount\":3,\"equipmentCount\":0}"), std::string::npos) << listed;
}

// Where file times have whole seconds, an edit within the second of the counting keeps
// every time and the size: counts taken in that second are never trusted.
TEST(SnapshotCountsIndex, CountsTakenWithinTheFilesLastTimeStepAreNotTrusted) {
    constexpr int64_t second = 1'000'000'000;
    struct Case {
        const char *name;
        int64_t changed_ns, counted_ns;
        bool trusted;
    };
    const Case cases[] = {
        {"whole seconds, counted in the same second", 1'700'000'000 * second, 1'700'000'000 * second + 900'000'000,
         false},
        {"whole seconds, counted at the change", 1'700'000'000 * second, 1'700'000'000 * second, false},
        {"whole seconds, counted a second later", 1'700'000'000 * second, 1'700'000'001 * second, true},
        {"nanoseconds, counted a second later", 1'700'000'000 * second + 123'456'789,
         1'700'000'001 * second + 123'456'789, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both of the last two values are the change time, which each case varies against the
        // counting time.
        FileIdentity identity{42, 1000, c.changed_ns, c.changed_ns};
        SnapshotCountsIndex index;
        // Counted 0.9 s into the second of a whole-second change, or at the change itself, find
        // answers nothing; counted a full second later, it answers the counts.
        index.put("workspace-1.json", identity, {3, 30}, c.counted_ns);
        std::optional<SnapshotCounts> found = index.find("workspace-1.json", identity);
        EXPECT_EQ(found.has_value(), c.trusted);
        if (found) {
            EXPECT_EQ(found->racks, 3u);
        }
    }
}

// The file's time is later than the save's, so it comes first; two listings in a row must both
// read 1 rack and 2 devices.
TEST_F(RecoveryTest, HandCopiedSnapshotIsCountedByReadingIt) {
    save(R"({"racks":[]})");
    write_file(backups_dir() / "workspace-copied.json", R"({"racks":[{"devices":[{},{}]}]})");
    set_mtime(backups_dir() / "workspace-copied.json", 4'000'000'000);
    for (int listing = 0; listing < 2; ++listing) {
        std::string listed = ok("list_recovery_snapshots");
        EXPECT_TRUE(listed.starts_with("[" + snapshot("workspace-copied.json", 4'000'000'000, 1, 2) + ",")) << listed;
    }
}

// Links and special files named like snapshots are neither listed, read through, nor waited on.
TEST_F(RecoveryTest, OnlyPlainFilesAreSnapshots) {
    save(R"({"racks":[]})");
    write_file(root_ / "outside.json", R"({"racks":[{}]})");
    fs::create_symlink(root_ / "outside.json", backups_dir() / "workspace-link.json");
    ASSERT_EQ(::mkfifo((backups_dir() / "workspace-fifo.json").c_str(), 0600), 0);
    std::string listed = ok("list_recovery_snapshots");
    // Only the save's own snapshot is listed.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '{'), 1) << listed;
    for (const char *name : {"workspace-link.json", "workspace-fifo.json"})
        EXPECT_EQ(error("load_recovery_snapshot", "{\"fileName\":\"" + std::string(name) + "\"}"),
                  "The file is not a regular file")
            << name;
    // The trimming leaves them alone too.
    for (int i = 0; i < 11; ++i) save(R"({"racks":[]})");
    // Eleven more saves trigger trimming, which must leave the link and the FIFO and never touch
    // the file the link points to.
    EXPECT_TRUE(fs::is_symlink(backups_dir() / "workspace-link.json"));
    EXPECT_TRUE(fs::is_fifo(backups_dir() / "workspace-fifo.json"));
    EXPECT_EQ(read_file(root_ / "outside.json"), R"({"racks":[{}]})");
}

TEST_F(RecoveryTest, LoadsASnapshotByItsBareName) {
    // Loading answers the compact text with members sorted, and a file of another shape such as
    // [1] loads as it is.
    save(R"({"racks":[{"b":1,"a":2}],"x":null})");
    std::string name = *backup_files().begin();
    EXPECT_EQ(ok("load_recovery_snapshot", "{\"fileName\":\"" + name + "\"}"), R"({"racks":[{"a":2,"b":1}],"x":null})");

    fs::create_directories(backups_dir());
    write_file(backups_dir() / "workspace-array.json", "[1]");
    EXPECT_EQ(ok("load_recovery_snapshot", R"({"fileName":"workspace-array.json"})"), "[1]");
}

class RefusedSnapshotName : public DataDirTest, public ::testing::WithParamInterface<std::string> {};

// Each name must be refused by its form alone, giving the naming error and never a file error.
TEST_P(RefusedSnapshotName, IsRefusedWithoutOpeningAFile) {
    save(R"({"racks":[]})");
    // A real file the refused names could reach if they were joined to a path.
    write_file(app_dir() / "workspace-1.json", R"({"racks":[]})");
    fs::create_directories(backups_dir() / "a");
    write_file(backups_dir() / "a" / "workspace-1.json", R"({"racks":[]})");
    EXPECT_EQ(error("load_recovery_snapshot", "{\"fileName\":" + GetParam() + "}"), "Invalid recovery snapshot name");
}

// The cases are the latest file, parent and sub-directory paths, another extension, a trailing
// slash, an absolute path, an embedded NUL, another prefix, an empty name and "..". Tests are
// named by index because these texts hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(Names, RefusedSnapshotName,
                         ::testing::Values(R"("workspace-latest.json")", R"("../workspace-1.json")",
                                           R"("a/workspace-1.json")", R"("workspace-1.txt")",
                                           R"("workspace-1.json/")", R"("/tmp/workspace-1.json")",
                                           R"("workspace-1.json\u0000x")", R"("snapshot-1.json")",
                                           R"("")", R"("..")"),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(RecoveryTest, MissingSnapshotFailsWithTheSystemsText) {
    EXPECT_EQ(error("load_recovery_snapshot", R"({"fileName":"workspace-00000000000000000001.json"})"),
              "No such file or directory");
}

// The text ends after its 9 characters, so the missing value is reported at column 10.
TEST_F(RecoveryTest, InvalidSnapshotContentFailsWithTheReadersText) {
    fs::create_directories(backups_dir());
    write_file(backups_dir() / "workspace-1.json", "{\"racks\":");
    EXPECT_EQ(error("load_recovery_snapshot", R"({"fileName":"workspace-1.json"})"),
              "Invalid value at line 1 column 10");
}

} // namespace
} // namespace velmora::testing
