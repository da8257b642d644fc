// The change journal: what a change writes, whole writes that fold it, the history of
// changes and restores from it, and failures of the disk on either path.
#include <cstring>
#include <functional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sqlite3.h>

#include "journal.h"
#include "json_text.h"
#include "snapshot_counts.h"
#include "test_support.h"
#include "velmora/build_config.h"
#include "whole_writes.h"
#include "workspace_changes.h"
#include "workspace_store.h"

namespace velmora::testing {
namespace {

std::string rack(const std::string &id, const std::string &name, const std::string &notes = "") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","notes":")" + notes +
           R"(","devices":[{"id":"d-)" + id + R"(","assetTag":"AT-)" + id + R"(","startU":1}]})";
}

std::string workspace(const std::vector<std::string> &racks) {
    std::string list;
    for (const auto &r : racks) list += (list.empty() ? "" : ",") + r;
    return R"({"schemaVersion":1,"racks":[)" + list + "]}";
}

// What a whole save writes for the Workspace `text`.
std::string stored_text_of(const std::string &text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? json::write_stored((*value)->root()) : "";
}

class JournalTest : public DataDirTest {
public:
    void SetUp() override {
        DataDirTest::SetUp();
        forget_kept_racks();
    }
    void TearDown() override {
        (void)finish_background_whole_writes();
        DataDirTest::TearDown();
    }

    fs::path database() const { return app_dir() / "velmora.sqlite3"; }

    // One integer or text answer of a query on the database file.
    std::string query(const std::string &sql) const {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        std::string answer = "(no row)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            answer = text ? text : "NULL";
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return answer;
    }

    std::string stored() {
        std::string text = "(nothing)";
        EXPECT_TRUE(read_stored_text([&](std::optional<std::string_view> t) {
            if (t) text = std::string(*t);
        }));
        return text;
    }

    // The base that keep_stored_workspace names.
    std::string base_of_keep() {
        auto parsed = json::parse(ok("keep_stored_workspace"));
        auto named = parsed ? json::member((*parsed)->root(), "base") : std::nullopt;
        EXPECT_TRUE(named && named->is_string());
        return named && named->is_string() ? std::string(named->get_string().value_unsafe()) : "";
    }

    // Saves `racks` (each "[rack]" or a place) under `description`; answers the new base.
    std::string change(const std::string &base, const std::vector<std::string> &racks, const std::string &description) {
        std::string list;
        for (const auto &r : racks) list += (list.empty() ? "" : ",") + r;
        std::string answer = ok("save_workspace_changes", R"({"base":")" + base + R"(","description":")" + description +
                                                              R"(","head":{"schemaVersion":1,"racks":[]},"racks":[)" +
                                                              list + "]}");
        auto parsed = json::parse(answer);
        auto named = parsed ? json::member((*parsed)->root(), "base") : std::nullopt;
        EXPECT_TRUE(named && named->is_string()) << answer;
        return named && named->is_string() ? std::string(named->get_string().value_unsafe()) : "";
    }

    // The sequence numbers and descriptions of the history, newest first.
    std::vector<std::pair<int64_t, std::string>> history(const std::string &rack_id = "") {
        std::string args = rack_id.empty() ? "{}" : R"({"rackId":")" + rack_id + R"("})";
        auto parsed = json::parse(ok("list_workspace_changes", args));
        std::vector<std::pair<int64_t, std::string>> entries;
        if (!parsed) return entries;
        for (json::Value entry : json::member((*parsed)->root(), "entries")->get_array()) {
            entries.emplace_back(json::member(entry, "sequence")->get_int64().value_unsafe(),
                                 std::string(json::member(entry, "description")->get_string().value_unsafe()));
        }
        return entries;
    }
};

std::string wrapped(const std::string &r) { return "[" + r + "]"; }

TEST_F(JournalTest, AChangeAppendsOnlyWhatChangedAndReadingJoinsTheWholeText) {
    const std::string a = rack("a", "DH1-R0001"), b = rack("b", "DH1-R0002"), c = rack("c", "DH1-R0003");
    save(workspace({a, b, c}));
    const std::string row_before = query("SELECT state_json FROM workspace_state");
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});

    std::string base = base_of_keep();
    const std::string a2 = rack("a", "DH1-R0001", "cable tray loose");
    base = change(base, {wrapped(a2), "1", "2"}, "Notes of DH1-R0001");
    // One entry with one rack; the whole row and the files stay as they were.
    EXPECT_EQ(query("SELECT COUNT(*) FROM workspace_journal_racks WHERE sequence = "
                    "(SELECT MAX(sequence) FROM workspace_journal)"),
              "1");
    EXPECT_EQ(query("SELECT rack_order IS NULL FROM workspace_journal ORDER BY sequence DESC LIMIT 1"), "1");
    EXPECT_EQ(query("SELECT state_json FROM workspace_state"), row_before);
    EXPECT_EQ(stored(), stored_text_of(workspace({a2, b, c})));
    EXPECT_EQ(ok("load_workspace"), canonical(workspace({a2, b, c})));

    // A removal and a move change the order; a new rack gets a slot of its own.
    const std::string d = rack("d", "DH1-R0004");
    base = change(base, {"2", wrapped(d), "0"}, "DH1-R0002 deleted");
    EXPECT_EQ(stored(), stored_text_of(workspace({c, d, a2})));
    EXPECT_EQ(query("SELECT COUNT(*) FROM workspace_journal_racks WHERE state_json IS NULL"), "1");

    // A fold writes the same text into the row and the files, and reading is unchanged.
    ASSERT_TRUE(finish_background_whole_writes());
    const std::string expected = stored_text_of(workspace({c, d, a2}));
    EXPECT_EQ(query("SELECT state_json FROM workspace_state"), expected);
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), expected);
    EXPECT_EQ(stored(), expected);
    // The base survives the fold: the next change is small again.
    change(base, {"0", "1", wrapped(rack("a", "DH1-R0001", "fixed"))}, "Notes of DH1-R0001");
    EXPECT_EQ(stored(), stored_text_of(workspace({c, d, rack("a", "DH1-R0001", "fixed")})));
}

TEST_F(JournalTest, ABaseOutlivesTheProcessButNotAnotherProcessesChange) {
    save(workspace({rack("a", "A"), rack("b", "B")}));
    std::string base = base_of_keep();
    forget_kept_racks(); // as a new process would start
    std::string next = change(base, {"1", "0"}, "Racks moved");
    EXPECT_FALSE(next.empty());
    // Another process changes the Workspace: this process's base is stale.
    pid_t child = ::fork();
    if (child == 0) {
        forget_kept_racks();
        CommandReply reply = dispatch("save_workspace", "{\"state\":" + workspace({rack("z", "Z")}) + "}");
        ::_exit(reply.ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ok("save_workspace_changes", R"({"base":")" + next + R"(","head":{"racks":[]},"racks":[0]})"),
              "{\"base\":null}");
    EXPECT_EQ(ok("load_workspace"), canonical(workspace({rack("z", "Z")})));
}

TEST_F(JournalTest, HistoryListsChangesNewestFirstAndByRack) {
    save(workspace({rack("a", "A"), rack("b", "B")}));
    std::string base = base_of_keep();
    base = change(base, {wrapped(rack("a", "A", "one")), "1"}, "Notes of A");
    base = change(base, {"0", wrapped(rack("b", "B", "two"))}, "Notes of B");
    base = change(base, {"0"}, "B deleted");
    auto all = history();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].second, "B deleted");
    EXPECT_EQ(all[1].second, "Notes of B");
    EXPECT_EQ(all[2].second, "Notes of A");
    EXPECT_GT(all[0].first, all[1].first);
    auto of_b = history("b");
    ASSERT_EQ(of_b.size(), 3u); // the whole save, its notes, its deletion
    EXPECT_EQ(of_b[0].second, "B deleted");
    // Paged: one at a time, each page older than the last.
    auto page = json::parse(ok("list_workspace_changes", R"({"limit":1,"before":)" + std::to_string(all[0].first) + "}"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(json::member((*page)->root(), "more")->get_bool().value_unsafe());
    EXPECT_NE(ok("list_workspace_changes", R"({"limit":1,"before":)" + std::to_string(all[0].first) + "}")
                  .find("Notes of B"),
              std::string::npos);
}

// Restores read back racks and Workspaces from before a change, whether the change is
// still after the checkpoint, folded into it, or its predecessors trimmed away.
TEST_F(JournalTest, RacksAndWorkspacesComeBackAsTheyWereBeforeAChange) {
    const std::string a0 = rack("a", "A"), b0 = rack("b", "B");
    save(workspace({a0, b0}));
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});
    std::string base = base_of_keep();
    const std::string a1 = rack("a", "A", "edited");
    base = change(base, {wrapped(a1), "1"}, "Notes of A");
    base = change(base, {"0"}, "B deleted");
    const std::string c = rack("c", "C");
    base = change(base, {"0", wrapped(c)}, "CSV import: 1 rack");
    auto all = history();
    ASSERT_EQ(all.size(), 4u);
    const int64_t edit = all[2].first, deletion = all[1].first, import = all[0].first;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "journal after the checkpoint" : round == 1 ? "folded" : "history trimmed");
        EXPECT_EQ(ok("load_rack_before_change", R"({"sequence":)" + std::to_string(edit) + R"(,"rackId":"a"})"),
                  "{\"rack\":" + canonical(a0) + ",\"place\":0}");
        EXPECT_EQ(ok("load_rack_before_change", R"({"sequence":)" + std::to_string(deletion) + R"(,"rackId":"b"})"),
                  "{\"rack\":" + canonical(b0) + ",\"place\":1}");
        EXPECT_EQ(ok("load_rack_before_change", R"({"sequence":)" + std::to_string(import) + R"(,"rackId":"c"})"),
                  "{\"rack\":null,\"place\":null}");
        EXPECT_EQ(ok("load_workspace_before_change", R"({"sequence":)" + std::to_string(import) + "}"),
                  canonical(workspace({a1})));
        EXPECT_EQ(ok("load_workspace_before_change", R"({"sequence":)" + std::to_string(deletion) + "}"),
                  canonical(workspace({a1, b0})));
        EXPECT_EQ(ok("load_workspace_before_change", R"({"sequence":)" + std::to_string(edit) + "}"),
                  canonical(workspace({a0, b0})));
        EXPECT_EQ(ok("load_workspace"), canonical(workspace({a1, c})));
        if (round == 0) {
            ASSERT_TRUE(write_whole_workspace());
        }
        if (round == 1) {
            // Only the change before the edit goes beyond the limit: what came before is handed on.
            ASSERT_EQ(query("SELECT COUNT(*) FROM workspace_journal WHERE sequence < " + std::to_string(edit)), "1");
            base = change(base, {"0", "1"}, "Nothing");
            const int64_t total = std::stoll(query("SELECT SUM(bytes) FROM workspace_journal"));
            const int64_t first = std::stoll(query("SELECT bytes FROM workspace_journal ORDER BY sequence LIMIT 1"));
            set_journal_retention(3'600'000, total - first);
            ASSERT_TRUE(write_whole_workspace());
            ASSERT_EQ(query("SELECT COUNT(*) FROM workspace_journal WHERE sequence < " + std::to_string(edit)), "0");
        }
    }
    EXPECT_NE(error("load_rack_before_change", R"({"sequence":)" + std::to_string(edit) + R"(,"rackId":"zz"})"), "");
}

TEST_F(JournalTest, HistoryOlderThanThirtyDaysOrBeyondTheLimitIsTrimmedOnlyOnceFolded) {
    save(workspace({rack("a", "A")}));
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});
    std::string base = base_of_keep();
    for (int i = 0; i < 5; ++i) base = change(base, {wrapped(rack("a", "A", std::to_string(i)))}, "Notes of A");
    set_journal_retention(3'600'000, 1); // one byte: every folded change is beyond it
    // Nothing is trimmed while the changes are not yet in the checkpoint.
    EXPECT_EQ(query("SELECT COUNT(*) FROM workspace_journal"), "6");
    ASSERT_TRUE(write_whole_workspace());
    EXPECT_EQ(query("SELECT COUNT(*) FROM workspace_journal"), "0");
    EXPECT_EQ(ok("load_workspace"), canonical(workspace({rack("a", "A", "4")})));
    base = change(base, {wrapped(rack("a", "A", "5"))}, "Notes of A");
    EXPECT_EQ(query("SELECT COUNT(*) FROM workspace_journal"), "1");
    EXPECT_EQ(ok("load_workspace"), canonical(workspace({rack("a", "A", "5")})));
}

TEST_F(JournalTest, AWholeWriteWritesTheSnapshotAsASecondNameOfTheLatestFile) {
    save(workspace({rack("a", "A")}));
    auto files = backup_files();
    ASSERT_EQ(files.size(), 2u);
    struct stat latest {}, snapshot {};
    ASSERT_EQ(::stat((backups_dir() / "workspace-latest.json").c_str(), &latest), 0);
    ASSERT_EQ(::stat((backups_dir() / *files.begin()).c_str(), &snapshot), 0);
    EXPECT_EQ(latest.st_ino, snapshot.st_ino);
    // The next whole write replaces the latest file; the snapshot keeps the old text.
    const std::string first = read_file(backups_dir() / *files.begin());
    save(workspace({rack("b", "B")}));
    EXPECT_EQ(read_file(backups_dir() / *files.begin()), first);
    EXPECT_EQ(backup_files().size(), 3u);
    // Both snapshots' counts are kept for the files as they are now, though replacing the
    // latest file changed the older one's link count: the listing need not read them.
    auto db = open_existing_database(database());
    ASSERT_TRUE(db);
    SnapshotCountsIndex index = SnapshotCountsIndex::read(*db);
    for (const auto &name : backup_files()) {
        if (name == "workspace-latest.json") continue;
        auto identity = identify_regular_file(backups_dir() / name);
        ASSERT_TRUE(identity) << name;
        auto counts = index.find(name, *identity);
        ASSERT_TRUE(counts) << name;
        EXPECT_EQ(counts->racks, 1u);
        EXPECT_EQ(counts->equipment, 1u);
    }
    // Nothing changed since: a second whole write writes nothing.
    auto written = write_whole_workspace();
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->written);
}

// The pace of the whole writes: the files after a spell of work, the row once the user
// stops. (Short spells here; the window's are 10 and 2 minutes.)
TEST_F(JournalTest, WholeWritesFollowWorkAndQuietSpells) {
    save(workspace({rack("a", "A")}));
    const std::string row = query("SELECT state_json FROM workspace_state");
    auto waits_for = [](const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return done();
    };

    // Work without a pause: after the work spell the files catch up, the row does not.
    start_background_whole_writes({std::chrono::milliseconds(300), std::chrono::hours(1)});
    std::string base = base_of_keep();
    std::string notes;
    for (int i = 0; i < 12; ++i) {
        notes = "work " + std::to_string(i);
        base = change(base, {wrapped(rack("a", "A", notes))}, "Notes of A");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string latest_text = stored_text_of(workspace({rack("a", "A", notes)}));
    EXPECT_TRUE(waits_for([&] { return read_file(backups_dir() / "workspace-latest.json") == latest_text; }));
    EXPECT_EQ(query("SELECT state_json FROM workspace_state"), row);
    ASSERT_TRUE(finish_background_whole_writes());
    EXPECT_EQ(query("SELECT state_json FROM workspace_state"), latest_text);

    // A quiet spell: the row and the files are written.
    start_background_whole_writes({std::chrono::hours(1), std::chrono::milliseconds(200)});
    base = change(base, {wrapped(rack("a", "A", "quiet"))}, "Notes of A");
    const std::string quiet = stored_text_of(workspace({rack("a", "A", "quiet")}));
    EXPECT_TRUE(waits_for([&] { return query("SELECT state_json FROM workspace_state") == quiet; }));
    EXPECT_EQ(read_file(backups_dir() / "workspace-latest.json"), quiet);
}

// A change is saved exactly when its database write is: a file that cannot be written
// afterwards is reported on the storage card, not as a lost change.
TEST_F(JournalTest, AnUnwritableBackupsFolderFailsNoSaveAndIsReported) {
    save(workspace({rack("a", "A")}));
    open_up(root_);
    fs::permissions(app_dir(), fs::perms::all);
    fs::permissions(backups_dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(database(), fs::perms::all);
    for (const char *suffix : {"-wal", "-shm", "-wal-owner"})
        if (fs::exists(database().string() + suffix)) fs::permissions(database().string() + suffix, fs::perms::all);
    std::string answers = run_unprivileged([] {
        forget_kept_racks();
        std::string all;
        CommandReply saved = dispatch("save_workspace", "{\"state\":" + workspace({rack("a", "A", "x")}) + "}");
        all += (saved.ok ? "saved: " : "failed: ") + saved.text + "\n";
        CommandReply status = dispatch("desktop_storage_status", "{}");
        all += status.text + "\n";
        CommandReply loaded = dispatch("load_workspace", "{}");
        return all + loaded.text;
    });
    EXPECT_NE(answers.find("saved: null\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"fileProblem\":{\"what\":"), std::string::npos) << answers;
    EXPECT_NE(answers.find("Permission denied"), std::string::npos) << answers;
    EXPECT_NE(answers.find(backups_dir().string()), std::string::npos) << answers;
    EXPECT_NE(answers.find(canonical(workspace({rack("a", "A", "x")}))), std::string::npos) << answers;

    // Writable again: the next whole write clears the report.
    fs::permissions(backups_dir(), fs::perms::all);
    save(workspace({rack("a", "A", "y")}));
    EXPECT_EQ(ok("desktop_storage_status").find("fileProblem"), std::string::npos);
}

// A small file system of its own, filled up: the disk is full.
class FullDiskTest : public JournalTest {
public:
    void SetUp() override {
        JournalTest::SetUp();
        mount_point_ = root_ / "small";
        fs::create_directories(mount_point_);
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
        mounted_ = true;
        ::setenv("XDG_DATA_HOME", mount_point_.c_str(), 1);
    }
    void TearDown() override {
        (void)finish_background_whole_writes();
        if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
        JournalTest::TearDown();
    }
    fs::path app_dir_here() const { return mount_point_ / std::string(build::app_id); }
    // Fills the file system but for `spare` bytes.
    void fill(size_t spare) {
        fs::path filler = mount_point_ / "filler";
        std::string block(4096, 'x');
        FILE *out = std::fopen(filler.c_str(), "ab");
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
        fs::resize_file(filler, fs::file_size(filler) - std::min<uintmax_t>(spare, fs::file_size(filler)));
    }

    fs::path mount_point_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AChangeOnAFullDiskIsRefusedWithTheSystemsTextAndNothingIsLost) {
    const std::string notes(300'000, 'k');
    save(workspace({rack("a", "A", notes)}));
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});
    std::string base = base_of_keep();
    base = change(base, {wrapped(rack("a", "A", notes + "kept"))}, "Notes of A");
    const std::string before = ok("load_workspace");
    // An empty log, so that the next change has to grow it; then a disk with 256 KiB left.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((app_dir_here() / "velmora.sqlite3").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    fill(256 * 1024);

    std::string refused = error("save_workspace_changes",
                                R"({"base":")" + base + R"(","head":{"schemaVersion":1,"racks":[]},"racks":[[)" +
                                    rack("a", "A", std::string(600'000, 'n')) + "]]}");
    EXPECT_EQ(refused, "No space left on device");
    EXPECT_EQ(ok("load_workspace"), before);

    // A whole write on the full disk fails; the journal still holds every change.
    auto folded = write_whole_workspace({.checkpoint = true, .force = true});
    EXPECT_FALSE(folded);
    EXPECT_EQ(ok("load_workspace"), before);
    EXPECT_NE(ok("desktop_storage_status").find("No space left on device"), std::string::npos);

    // Space again: the next change and whole write go through.
    fs::remove(mount_point_ / "filler");
    base = change(base, {wrapped(rack("a", "A", "after"))}, "Notes of A");
    ASSERT_TRUE(write_whole_workspace());
    EXPECT_EQ(read_file(app_dir_here() / "backups" / "workspace-latest.json"),
              stored_text_of(workspace({rack("a", "A", "after")})));
    EXPECT_EQ(ok("desktop_storage_status").find("fileProblem"), std::string::npos);
}

} // namespace
} // namespace velmora::testing
