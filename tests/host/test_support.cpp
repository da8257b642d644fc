/*
 * Implements the shared fixture and helpers. Each test gets a fresh mkdtemp directory set as
 * XDG_DATA_HOME, and commands run through dispatch with checks on their outcome. File and process
 * helpers support the permission tests, and TearDown restores owner access everywhere before
 * removal, since tests leave read-only entries behind.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "json_text.h"
#include "velmora/build_config.h"

namespace velmora::testing {

// mkdtemp fills in the XXXXXX in place, so the buffer itself becomes the path; a null answer fails
// setup.
void DataDirTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
}

void DataDirTest::TearDown() {
    std::error_code ignored;
    // Owner access is added back on the root and every entry so that remove_all can delete
    // read-only leftovers; the error_code overloads keep cleanup from throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto &entry : fs::recursive_directory_iterator(root_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

// build::app_id names the application directory under XDG_DATA_HOME.
fs::path DataDirTest::app_dir() const { return root_ / std::string(build::app_id); }

std::string DataDirTest::ok(std::string_view command, std::string_view args) {
    CommandReply reply = dispatch(command, args);
    EXPECT_TRUE(reply.ok) << command << " failed: " << reply.text;
    return reply.text;
}

std::string DataDirTest::error(std::string_view command, std::string_view args) {
    CommandReply reply = dispatch(command, args);
    EXPECT_FALSE(reply.ok) << command << " succeeded: " << reply.text;
    return reply.text;
}

// The state goes in as the state member of the arguments, and a successful save must answer null.
void DataDirTest::save(std::string_view state_json) {
    EXPECT_EQ(ok("save_workspace", "{\"state\":" + std::string(state_json) + "}"), "null");
}

std::set<std::string> DataDirTest::backup_files() const {
    std::set<std::string> names;
    std::error_code ignored;
    // With the error_code overload a missing backups directory gives an empty set instead of an
    // exception.
    for (auto &entry : fs::directory_iterator(backups_dir(), ignored)) names.insert(entry.path().filename());
    return names;
}

// Parses, then writes compactly; input that is not JSON adds a failure and answers empty text.
std::string canonical(std::string_view json_text) {
    auto value = json::parse(json_text);
    if (!value) {
        ADD_FAILURE() << "not JSON: " << value.error();
        return {};
    }
    return json::write_compact((*value)->root());
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The child changes group before user, because after setuid it could no longer change its group.
// Exit code 3 marks a failed drop and 4 a short write. The parent reads until EOF, which comes
// when the child's write end closes, then requires a zero exit.
std::string run_unprivileged(const std::function<std::string()> &body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
        std::string answer = body();
        ssize_t written = ::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unprivileged child failed, status " << status;
    return answer;
}

// Stops before the filesystem root, adding execute for group and others on each directory, so
// another user can reach paths below a mkdtemp directory, which is created owner-only.
void open_up(const fs::path &path) {
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

} // namespace velmora::testing
