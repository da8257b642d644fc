// The data directory's lock: taken once, refused plainly whenever it cannot be had,
// and honoured by velmora-command's commands that change the stored files.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "data_lock.h"
#include "test_support.h"

namespace velmora::testing {
namespace {

using Outcome = DataLockAttempt::Outcome;

class DataLockTest : public DataDirTest {};

TEST_F(DataLockTest, OneHolderAtATime) {
    // The second argument is the holder text written into the lock file, and a refused attempt
    // reads that text back as its `holder`.
    DataLockAttempt first = lock_data_directory(app_dir(), "/run/user/1/window.sock");
    ASSERT_EQ(first.outcome, Outcome::taken) << first.error;
    // The lock file holds exactly the holder text followed by one newline.
    EXPECT_EQ(read_file(app_dir() / "velmora.lock"), "/run/user/1/window.sock\n");

    DataLockAttempt second = lock_data_directory(app_dir(), "/run/user/1/other.sock");
    EXPECT_EQ(second.outcome, Outcome::held_elsewhere);
    EXPECT_EQ(second.holder, "/run/user/1/window.sock");
    // A refused attempt comes back with a DataLock that holds nothing.
    EXPECT_FALSE(second.lock.held());

    // Assigning an empty DataLock over the held one gives up the directory; only after that can a
    // fresh attempt, with holder "again", take it.
    first.lock = DataLock();
    EXPECT_EQ(lock_data_directory(app_dir(), "again").outcome, Outcome::taken);
}

TEST_F(DataLockTest, ACommandsHoldIsWaitedForAndAWindowsIsNot) {
    DataLockAttempt command = lock_data_directory(app_dir(), command_holder);
    ASSERT_EQ(command.outcome, Outcome::taken);
    // The command's lock is dropped from another thread after 300 ms, while the main thread is
    // already inside an attempt allowed to wait far longer, so `taken` shows the attempt waited
    // for the command's release.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        command.lock = DataLock();
    });
    DataLockAttempt waited = lock_data_directory(app_dir(), "window", 20000);
    release.join();
    EXPECT_EQ(waited.outcome, Outcome::taken);

    // The window's lock is for its whole life: no waiting for it.
    auto before = std::chrono::steady_clock::now();
    // Even with the same long wait allowed, an attempt against the window's holder gives up at
    // once; the ten-second bound checks that it did not sit out the wait.
    EXPECT_EQ(lock_data_directory(app_dir(), command_holder, 20000).outcome, Outcome::held_elsewhere);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

// Every way the lock can be out of reach refuses, saying where and why; none is taken as "no other window".
TEST_F(DataLockTest, ALockThatCannotBeTakenIsARefusal) {
    // Each case builds one obstacle in a directory of its own; `reason` is the tail of the
    // expected error, and `unprivileged` routes the attempt through run_unprivileged.
    struct Case {
        const char *name;
        std::function<void(const fs::path &dir)> arrange;
        std::string reason;
        bool unprivileged = false;
    };
    std::vector<Case> cases{
        {"symbolic link",
         [](const fs::path &dir) { fs::create_symlink(dir / "elsewhere", dir / "velmora.lock"); },
         "velmora.lock is a symbolic link, not a file of its own"},
        {"directory", [](const fs::path &dir) { fs::create_directory(dir / "velmora.lock"); },
         "velmora.lock is a directory, not a file"},
        {"FIFO", [](const fs::path &dir) { ASSERT_EQ(::mkfifo((dir / "velmora.lock").c_str(), 0600), 0); },
         "velmora.lock is not a plain file"},
        {"read-only data directory",
         [](const fs::path &dir) {
             open_up(dir);
             // Read and search are left but write is removed, so the lock file cannot be created;
             // the case runs unprivileged because root passes such permission checks.
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
         },
         "Permission denied", true},
    };
    // Only root can give a file to another user.
    if (::geteuid() == 0)
        cases.push_back(
            {"another user's file",
         [](const fs::path &dir) {
             write_file(dir / "velmora.lock", "");
             ASSERT_EQ(::chmod((dir / "velmora.lock").c_str(), 0666), 0);
             // The file stays writable by all (0666), so only its owner, a user id 4242 above our
             // own, can be why it is refused.
             ASSERT_EQ(::chown((dir / "velmora.lock").c_str(), ::geteuid() + 4242, ::getegid()), 0);
         },
         "velmora.lock belongs to another user"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Naming each directory after its case keeps one case's lock file out of the next case's
        // way.
        fs::path dir = root_ / c.name;
        fs::create_directories(dir);
        c.arrange(dir);
        auto attempt = [&] {
            DataLockAttempt result = lock_data_directory(dir, "window");
            // Folding the outcome and the error into one string lets a single comparison check
            // both, and lets run_unprivileged hand back plain text.
            return std::string(result.outcome == Outcome::failed ? "failed: " : "not failed: ") + result.error;
        };
        std::string seen = c.unprivileged ? run_unprivileged(attempt) : attempt();
        // The expected text names the directory and ends with the reason and a full stop, e.g.
        // "…cannot be locked: Permission denied."
        EXPECT_EQ(seen, "failed: The data folder " + dir.string() + " cannot be locked: " + c.reason + ".");
    }
}

class CommandLock : public DataDirTest {
protected:
    struct Run {
        int status;
        std::string out, err;
    };
    // Runs velmora-command through the shell with XDG_DATA_HOME at root_, capturing stdout and
    // stderr in files; the status is the exit code, or -1 when the process did not exit normally.
    Run run(const std::string &arguments) {
        fs::path out = root_ / "out.txt", err = root_ / "err.txt";
        // The arguments go in unquoted, so callers single-quote their own JSON.
        std::string command = "XDG_DATA_HOME='" + root_.string() + "' '" VELMORA_COMMAND_PATH "' " + arguments +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }
};

TEST_F(CommandLock, StorageCommandsAreRefusedWhileAWindowHoldsTheData) {
    // A workspace is stored before the window locks the directory, so the reads below have
    // something to return.
    ASSERT_EQ(run(R"(save_workspace '{"state":{"racks":[],"kept":1}}')").status, 0);
    DataLockAttempt window = lock_data_directory(app_dir(), "/run/user/1/window.sock");
    ASSERT_EQ(window.outcome, Outcome::taken);

    for (const char *change : {R"(save_workspace '{"state":{"racks":[]}}')",
                               R"(save_workspace_changes '{"base":null,"head":{},"racks":[]}')"}) {
        SCOPED_TRACE(change);
        Run refused = run(change);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "Velmora Business is open on this data; close it first.\n");
    }
    // Reading goes on beside the window, and what it reads is what the window stored.
    Run loaded = run("load_workspace");
    EXPECT_EQ(loaded.status, 0);
    // The stored state comes back without its "state" wrapper and with its members in a different
    // order than saved.
    EXPECT_EQ(loaded.out, "{\"kept\":1,\"racks\":[]}\n");
    EXPECT_EQ(run("list_recovery_snapshots").status, 0);
    EXPECT_EQ(run("desktop_storage_status").status, 0);

    window.lock = DataLock();
    EXPECT_EQ(run(R"(save_workspace '{"state":{"racks":[]}}')").status, 0);
    // After the release the command takes the lock itself, and its holder text replaces the
    // window's.
    EXPECT_EQ(read_file(app_dir() / "velmora.lock"), "velmora-command\n");
}

TEST_F(CommandLock, AStorageCommandWithoutTheLockStoresNothing) {
    fs::create_directories(app_dir());
    // The link points at a path that does not exist; that path must still not exist after the
    // refused save.
    fs::create_symlink(root_ / "elsewhere.lock", app_dir() / "velmora.lock");
    Run refused = run(R"(save_workspace '{"state":{"racks":[]}}')");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "The data folder " + app_dir().string() +
                               " cannot be locked: velmora.lock is a symbolic link, not a file of its own.\n");
    // A refused save must not create the database.
    EXPECT_FALSE(fs::exists(app_dir() / "velmora.sqlite3"));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere.lock"));
}

} // namespace
} // namespace velmora::testing
