/*
 * Tests the save_text_file and open_text_file commands with the file dialogs replaced by
 * FakeDialogs, which the fixture installs in SetUp and removes in TearDown. Other tests call
 * opened_file_name, utf8_lossy and save_text_file_to directly. The save_text_file_to tests work in
 * temporary directories of their own, one of them in a forked child under a file size limit.
 */
#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "file_io.h"
#include "text_files.h"

namespace velmora::testing {
namespace {

// Answers the dialogs with fixed paths (std::nullopt: the user cancels).
class FakeDialogs : public FileDialogs {
public:
    // Paths the dialogs answer; an empty optional stands for a cancelled dialog.
    std::optional<std::string> save_path, open_path;
    // The name the last save dialog was offered, for checking what the command passed on.
    std::string suggested;
    std::optional<std::string> choose_save_path(const std::string &suggested_name) override {
        suggested = suggested_name;
        return save_path;
    }
    std::optional<std::string> choose_open_path() override { return open_path; }
};

class TextFileTest : public DataDirTest {
protected:
    // Fresh fakes are installed after the base setup, and TearDown uninstalls them, so tests
    // outside this fixture find no dialogs.
    void SetUp() override {
        DataDirTest::SetUp();
        dialogs_ = std::make_shared<FakeDialogs>();
        install_file_dialogs(dialogs_);
    }
    void TearDown() override {
        install_file_dialogs(nullptr);
        DataDirTest::TearDown();
    }
    std::shared_ptr<FakeDialogs> dialogs_;
};

// Both cancelled dialogs answer null, and root_ staying empty shows nothing was written.
TEST_F(TextFileTest, CancelledDialogsAnswerNullAndTouchNothing) {
    EXPECT_EQ(ok("save_text_file", R"({"suggestedName":"a.csv","content":"x"})"), "null");
    EXPECT_EQ(dialogs_->suggested, "a.csv");
    EXPECT_EQ(ok("open_text_file"), "null");
    EXPECT_TRUE(fs::is_empty(root_));
}

// The save answers the chosen path as a JSON string; CRLF, non-ASCII text and quotes reach the
// file as given, and the 1000-byte old content is fully replaced.
TEST_F(TextFileTest, SaveReplacesTheWholeFileAndAnswersItsPath) {
    fs::path target = root_ / "export.csv";
    write_file(target, std::string(1000, 'o'));
    dialogs_->save_path = target.string();
    EXPECT_EQ(ok("save_text_file", R"({"suggestedName":"velmora-import-template.csv","content":"a,b\r\nü,\"c\"\r\n"})"),
              "\"" + target.string() + "\"");
    EXPECT_EQ(read_file(target), "a,b\r\nü,\"c\"\r\n");
    EXPECT_EQ(dialogs_->suggested, "velmora-import-template.csv");
}

TEST_F(TextFileTest, SaveOfEmptyContentCreatesAnEmptyFile) {
    dialogs_->save_path = (root_ / "empty.json").string();
    ok("save_text_file", R"({"suggestedName":"x","content":""})");
    EXPECT_TRUE(fs::exists(root_ / "empty.json"));
    EXPECT_EQ(fs::file_size(root_ / "empty.json"), 0u);
}

TEST_F(TextFileTest, SaveIntoAMissingFolderFailsWithTheSystemsText) {
    dialogs_->save_path = (root_ / "missing" / "a.csv").string();
    EXPECT_EQ(error("save_text_file", R"({"suggestedName":"a.csv","content":"x"})"), "No such file or directory");
}

// The content comes back escaped as a JSON string: quotes, backslashes, newline and tab are
// escaped, while ü stays literal.
TEST_F(TextFileTest, OpenAnswersPathNameAndContent) {
    fs::path source = root_ / "backup.json";
    write_file(source, "{\"a\":\"\\u0001\"}\n\tü");
    dialogs_->open_path = source.string();
    EXPECT_EQ(ok("open_text_file"), "{\"path\":\"" + source.string() + "\",\"name\":\"backup.json\",\"content\":" +
                                        "\"{\\\"a\\\":\\\"\\\\u0001\\\"}\\n\\tü\"}");
}

// Content must be valid UTF-8, so a lone 0xe9 byte fails; a missing file and a directory answer
// the system's error text.
TEST_F(TextFileTest, OpenRefusesTextThatIsNotUtf8) {
    write_file(root_ / "latin1.csv", "caf\xe9");
    dialogs_->open_path = (root_ / "latin1.csv").string();
    EXPECT_EQ(error("open_text_file"), "The file is not valid UTF-8 text");
    dialogs_->open_path = (root_ / "absent.csv").string();
    EXPECT_EQ(error("open_text_file"), "No such file or directory");
    dialogs_->open_path = root_.string();
    EXPECT_EQ(error("open_text_file"), "Is a directory");
}

// The name is the last path component, with a trailing slash ignored; a root, a .. component or
// invalid UTF-8 give the fallback name Velmora data.
TEST(OpenedFileName, IsTheLastComponentOrTheFilterName) {
    struct Case {
        std::string path, name;
    };
    for (const Case &c : std::initializer_list<Case>{{"/home/a/inventory.csv", "inventory.csv"},
                                                     {"inventory.csv", "inventory.csv"},
                                                     {"/home/a/dir/", "dir"},
                                                     {"/", "Velmora data"},
                                                     {"/home/..", "Velmora data"},
                                                     {"/home/caf\xe9.csv", "Velmora data"}})
        EXPECT_EQ(opened_file_name(c.path), c.name) << c.path;
}

// With no dialogs installed, both commands fail with the same text instead of opening anything.
TEST(TextFilesWithoutWindow, FailWithAClearText) {
    install_file_dialogs(nullptr);
    for (auto [command, args] : {std::pair{"open_text_file", "{}"},
                                 {"save_text_file", R"({"suggestedName":"a","content":"b"})"}}) {
        CommandReply reply = dispatch(command, args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, "File dialogs are not available without the application window");
    }
}

// Each invalid or cut-short sequence becomes one U+FFFD: \xff gives one, and the two-byte start of
// a three-byte sequence gives one. The complete four-byte sequence passes, and an encoded
// surrogate gives three, one per byte.
TEST(PathText, ShowsInvalidBytesAsReplacementCharacters) {
    EXPECT_EQ(utf8_lossy("a\xff" "b\xe2\x82" "c\xf0\x9f\x98\x80"), "a\uFFFDb\uFFFDc\U0001F600");
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD"); // an encoded surrogate
}

} // namespace
} // namespace velmora::testing

namespace velmora::testing {
namespace {

// A save that fails part-way (here: a file size limit, as a full disk would)
// leaves the file being replaced whole and no temporary beside it.
TEST(SaveTextFile, FailurePartWayLeavesTheOldFileWhole) {
    // random_hex gives each run a directory of its own.
    fs::path dir = fs::temp_directory_path() / ("velmora-text-" + random_hex(4));
    fs::create_directories(dir);
    write_file(dir / "backup.json", "the real backup");
    // The limit is set in a forked child so the test process keeps writing freely. With SIGXFSZ
    // ignored, a write past 4096 bytes fails with File too large instead of killing the child,
    // which reports through its exit code.
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Result<std::string> saved = save_text_file_to(dir / "backup.json", std::string(100000, 'x'));
        ::_exit(!saved && saved.error() == "File too large" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The old file must be whole and alone in the directory, so the temporary was removed.
    EXPECT_EQ(read_file(dir / "backup.json"), "the real backup");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// Saving through a symlink keeps the link and replaces the target's contents, and the target keeps
// its owner-only permissions; two entries mean no temporary is left.
TEST(SaveTextFile, ReplacesWhatALinkPointsToAndKeepsThePermissions) {
    fs::path dir = fs::temp_directory_path() / ("velmora-text-" + random_hex(4));
    fs::create_directories(dir);
    write_file(dir / "real.csv", "old");
    fs::permissions(dir / "real.csv", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "real.csv", dir / "link.csv");
    ASSERT_TRUE(save_text_file_to(dir / "link.csv", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(read_file(dir / "real.csv"), "new");
    EXPECT_EQ(fs::status(dir / "real.csv").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
}

} // namespace
} // namespace velmora::testing
