/*
 * Exercises the host's command dispatcher end to end. It covers the command table and the thread
 * each command runs on, and refusals of unknown commands or bad arguments, which leave the stored
 * workspace and its files as they were. It also covers the fixed application info, the two
 * refusing update commands, concurrent dispatch of worker commands, opening site pages through a
 * replaceable opener program, and the command-line tool that runs the same dispatcher against
 * XDG_DATA_HOME. Fixture helpers do the dispatching. As used here, ok and error return a command's
 * answer or failure text, save stores a workspace, and backup_files lists the stored files for
 * before-and-after comparisons.
 */
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "host_commands.h"
#include "test_support.h"
#include "velmora/build_config.h"

namespace velmora::testing {
namespace {

using CommandTest = DataDirTest;

// find_command matches names exactly, so a changed first letter or an empty name finds nothing.
// The text file, print and update commands are listed on the worker thread and every other command
// on the main thread.
TEST(CommandTable, ListsEveryCommandOnItsThread) {
    struct Case {
        const char *name;
        CommandThread thread;
    };
    for (const Case &c : {Case{"load_workspace", CommandThread::Main}, Case{"save_workspace", CommandThread::Main},
                          Case{"save_workspace_changes", CommandThread::Main},
                          Case{"keep_stored_workspace", CommandThread::Main},
                          Case{"desktop_storage_status", CommandThread::Main},
                          Case{"list_recovery_snapshots", CommandThread::Main},
                          Case{"load_recovery_snapshot", CommandThread::Main},
                          Case{"save_text_file", CommandThread::Worker}, Case{"open_text_file", CommandThread::Worker},
                          Case{"open_external_page", CommandThread::Main},
                          Case{"application_info", CommandThread::Main},
                          Case{"check_for_update", CommandThread::Worker},
                          Case{"install_checked_update", CommandThread::Worker},
                          Case{"print_page", CommandThread::Worker}}) {
        const CommandSpec *spec = find_command(c.name);
        ASSERT_NE(spec, nullptr) << c.name;
        EXPECT_EQ(spec->name, c.name);
        EXPECT_EQ(spec->thread, c.thread) << c.name;
    }
    EXPECT_EQ(find_command("Load_workspace"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

// The unknown name is refused before any storage work, so the application directory is never even
// created.
TEST_F(CommandTest, UnknownCommandIsRefusedAndTouchesNothing) {
    EXPECT_EQ(error("delete_everything", R"({"state":{}})"), "Unknown command delete_everything");
    EXPECT_FALSE(fs::exists(app_dir()));
}

// name labels the generated test; command and args are dispatched, and text is the exact refusal
// expected.
struct Refusal {
    const char *name;
    const char *command;
    const char *args;
    const char *text;
};

class ArgumentRefusal : public DataDirTest, public ::testing::WithParamInterface<Refusal> {};

// A workspace is stored first so the test can show that a refused command changes neither the
// stored files nor what load_workspace answers afterwards.
TEST_P(ArgumentRefusal, NamesTheArgumentAndTheCommandAndWritesNothing) {
    save(R"({"n":1})");
    std::set<std::string> before = backup_files();
    EXPECT_EQ(error(GetParam().command, GetParam().args), GetParam().text);
    EXPECT_EQ(backup_files(), before);
    EXPECT_EQ(ok("load_workspace"), R"({"n":1})");
}

// The rows show the argument rules. Member names are case-sensitive (State is not state), and a
// present argument of the wrong type, null included, is refused differently from a missing one.
// The print choices are compared exactly (Portrait is refused). The arguments must be a JSON
// object, and a parse error reports its place: {"state": is nine characters, so the error is at
// column 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRefusal,
    ::testing::Values(
        Refusal{"missing_state", "save_workspace", R"({"State":{}})", "Command save_workspace: missing argument state"},
        Refusal{"file_name_number", "load_recovery_snapshot", R"({"fileName":1})",
                "Command load_recovery_snapshot: argument fileName must be a string"},
        Refusal{"file_name_missing", "load_recovery_snapshot", "{}",
                "Command load_recovery_snapshot: missing argument fileName"},
        Refusal{"page_null", "open_external_page", R"({"page":null})",
                "Command open_external_page: argument page must be a string"},
        Refusal{"suggested_name_missing", "save_text_file", R"({"content":""})",
                "Command save_text_file: missing argument suggestedName"},
        Refusal{"content_array", "save_text_file", R"({"suggestedName":"a.csv","content":[]})",
                "Command save_text_file: argument content must be a string"},
        Refusal{"version_missing", "install_checked_update", "{}",
                "Command install_checked_update: missing argument version"},
        Refusal{"print_action_missing", "print_page", R"({"paper":"A4","orientation":"portrait","suggestedName":"a.pdf"})",
                "Command print_page: missing argument action"},
        Refusal{"print_action_unknown", "print_page",
                R"({"action":"fax","paper":"A4","orientation":"portrait","suggestedName":"a.pdf"})",
                "Command print_page: action must be \"print\" or \"pdf\""},
        Refusal{"print_paper_unknown", "print_page",
                R"({"action":"pdf","paper":"A3","orientation":"portrait","suggestedName":"a.pdf"})",
                "Command print_page: paper must be \"A4\" or \"Letter\""},
        Refusal{"print_orientation_unknown", "print_page",
                R"({"action":"pdf","paper":"A4","orientation":"Portrait","suggestedName":"a.pdf"})",
                "Command print_page: orientation must be \"portrait\" or \"landscape\""},
        Refusal{"print_name_number", "print_page", R"({"action":"pdf","paper":"A4","orientation":"portrait","suggestedName":1})",
                "Command print_page: argument suggestedName must be a string"},
        Refusal{"arguments_not_object", "save_workspace", "[]",
                "Command save_workspace: the arguments must be a JSON object"},
        Refusal{"arguments_not_json", "save_workspace", R"({"state":)",
                "Command save_workspace: the arguments are not valid JSON (Invalid value at line 1 column 10)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Bytes after a NUL are part of the body: the text is not valid JSON and nothing is stored.
TEST_F(CommandTest, ANulWithinTheArgumentsRefusesThemWhole) {
    save(R"({"racks":[],"kept":true})");
    // An explicit length keeps the bytes after a NUL, which a plain literal would cut off. The
    // first text is 22 characters of JSON, a NUL and seven more bytes (30). The second is the same
    // JSON with only the NUL (23). The third puts a NUL inside a string on the second line.
    for (std::string_view args : {std::string_view("{\"state\":{\"racks\":[]}}\0garbage", 30),
                                  std::string_view("{\"state\":{\"racks\":[]}}\0", 23),
                                  std::string_view("{\"state\":\n{\"n\":\"a\0b\"}}", 23)}) {
        CommandReply reply = dispatch("save_workspace", args);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.text.starts_with("Command save_workspace: the arguments are not valid JSON (Unexpected NUL "
                                           "character at line "))
            << reply.text;
    }
    // The workspace stored before the loop is what still loads, so none of the three texts was
    // saved even in part.
    EXPECT_EQ(ok("load_workspace"), R"({"kept":true,"racks":[]})");
}

// Members a command does not read are ignored, even one named like another command's argument,
// such as fileName. load_workspace and application_info answer the same with or without extra
// members.
TEST_F(CommandTest, ExtraMembersAreIgnored) {
    EXPECT_EQ(ok("save_workspace", R"({"state":{"n":1},"extra":[1,2],"fileName":3})"), "null");
    EXPECT_EQ(ok("load_workspace", R"({"unexpected":true})"), R"({"n":1})");
    EXPECT_EQ(ok("application_info", R"({"x":1})"), ok("application_info"));
}

// The expected answer is built from build::version and fixed literals. It is asked for twice to
// show that repeated calls give the same text.
TEST(ApplicationInfo, AnswersTheBuildsFixedValues) {
    std::string expected = "{\"version\":\"" + std::string(build::version) +
                           "\",\"platform\":\"linux\",\"releaseChannel\":\"production\","
                           "\"distributionChannel\":\"direct-linux\",\"updaterReady\":false}";
    EXPECT_EQ(build::version, "1.0.0");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dispatch("application_info", "{}").text, expected);
}

// Both commands are given well-formed arguments, so the argument checks pass and the refusal comes
// from the update functions' not_enabled_text.
TEST(Updates, BothCommandsRefuseAtOnce) {
    for (auto [command, args] : {std::pair{"check_for_update", "{}"}, {"install_checked_update", R"({"version":"2.0.0"})"}}) {
        CommandReply reply = dispatch(command, args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, "Signed updates are not enabled in this installation") << command;
    }
}

// Eight threads each dispatch 200 worker commands, alternating between the two. Every reply must
// be a failure with a non-empty text, so the total must reach 8 × 200 = 1600. This includes
// open_text_file called with no arguments.
TEST(WorkerCommands, CanBeDispatchedFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Atomic, so increments from the eight threads are not lost.
    std::atomic<int> right{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                CommandReply reply = dispatch(i % 2 ? "check_for_update" : "open_text_file", "{}");
                right += !reply.ok && !reply.text.empty();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(right, 8 * 200);
}

// A stand-in for the system's opener: records its arguments, exits with a set status.
class ExternalPageTest : public DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        opener_ = root_ / "opener";
        record_ = root_ / "opened.txt";
    }
    // Puts xdg-open back as the opener so that later tests do not run a script from a removed test
    // root.
    void TearDown() override {
        set_external_page_opener("xdg-open");
        DataDirTest::TearDown();
    }
    // Writes a shell script that appends each argument followed by | to the record file and then
    // exits with the given status. It makes the script executable by its owner and installs it as
    // the opener. Since the script appends, the record lists every call in order.
    void use_opener(int exit_status) {
        write_file(opener_, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + record_.string() + "'\nexit " +
                                std::to_string(exit_status) + "\n");
        fs::permissions(opener_, fs::perms::owner_all);
        set_external_page_opener(opener_.string());
    }
    fs::path opener_, record_;
};

// Each page name maps to an address under build::site_url: product to /velmora itself, privacy and
// terms under it, and support to /contact.
TEST_F(ExternalPageTest, OpensEachPageAtItsAddress) {
    use_opener(0);
    for (const char *page : {"product", "privacy", "terms", "support"})
        EXPECT_EQ(ok("open_external_page", "{\"page\":\"" + std::string(page) + "\"}"), "null");
    std::string site(build::site_url);
    EXPECT_EQ(read_file(record_), site + "/velmora|" + site + "/velmora/privacy|" + site + "/velmora/terms|" + site +
                                      "/contact|");
}

// Page names are matched exactly, so a case change, a leading space, an empty name or an unlisted
// one is refused. The opener never runs, which the absent record file shows.
TEST_F(ExternalPageTest, UnknownPagesStartNoProcess) {
    use_opener(0);
    for (const char *page : {"Terms", " terms", "", "home"})
        EXPECT_EQ(error("open_external_page", "{\"page\":\"" + std::string(page) + "\"}"), "Unknown Velmora page");
    EXPECT_FALSE(fs::exists(record_));
}

// Every nonzero exit status of the opener gives the same browser message. An opener path that does
// not exist instead reports the system's error text.
TEST_F(ExternalPageTest, FailingOpenerIsReported) {
    for (int status : {1, 3, 4}) {
        use_opener(status);
        EXPECT_EQ(error("open_external_page", R"({"page":"support"})"), "The system browser could not be opened");
    }
    set_external_page_opener((root_ / "no-such-opener").string());
    EXPECT_EQ(error("open_external_page", R"({"page":"support"})"), "No such file or directory");
}

TEST(BuildConfig, HoldsTheApplicationsIdentity) {
    EXPECT_EQ(build::product_name, "Velmora Business");
    EXPECT_EQ(build::description, "Velmora desktop rack planning and audit application");
    EXPECT_TRUE(build::site_url.starts_with("https://"));
    EXPECT_TRUE(build::catalogue_origin.starts_with("https://"));
    EXPECT_FALSE(build::app_id.empty());
}

// The command-line tool runs the same dispatcher against XDG_DATA_HOME.
class CommandLineTool : public DataDirTest {
protected:
    // The tool's exit status, or -1 if it did not exit normally, with everything it printed on
    // standard output and standard error.
    struct Outcome {
        int status;
        std::string out, err;
    };
    // Runs the built tool through the shell with XDG_DATA_HOME set to the test root, capturing
    // both outputs in files. The arguments are pasted into the shell command as they are, so
    // callers quote JSON themselves.
    Outcome run(const std::string &arguments) {
        fs::path out = root_ / "out.txt", err = root_ / "err.txt";
        std::string command = "XDG_DATA_HOME='" + root_.string() + "' '" VELMORA_COMMAND_PATH "' " + arguments +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }
};

// An answer is printed on standard output with a newline and exit status 0. A refused command
// exits 1 with its refusal on standard error, and no command at all exits 2.
TEST_F(CommandLineTool, PrintsAnswersAndFailures) {
    Outcome saved = run(R"(save_workspace '{"state":{"racks":[],"b":1}}')");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, "null\n");
    Outcome loaded = run("load_workspace");
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.out, "{\"b\":1,\"racks\":[]}\n");
    EXPECT_EQ(ok("load_workspace"), R"({"b":1,"racks":[]})"); // the same data directory

    // "-" takes the arguments from standard input, past the command-line size limit.
    std::string notes(300'000, 'n');
    // The arguments go through a file and standard input because 300,000 characters are more than
    // a command line is meant to carry.
    fs::path input = root_ / "in.json";
    write_file(input, R"({"state":{"notes":")" + notes + R"("}})");
    EXPECT_EQ(run("save_workspace - <'" + input.string() + "'").status, 0);
    EXPECT_EQ(run("load_workspace").out, R"({"notes":")" + notes + "\"}\n");

    // A snapshot name that climbs out with ../ is refused and nothing is printed on standard
    // output.
    Outcome refused = run(R"(load_recovery_snapshot '{"fileName":"../x.json"}')");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Invalid recovery snapshot name\n");

    EXPECT_EQ(run("").status, 2);
}

// Half an emoji, as the pages' JSON.stringify writes it, blocked every later save.
TEST_F(CommandLineTool, LoneSurrogateIsStoredAndGivenBackExactly) {
    // The state holds a lone high surrogate, a lone low one and a full pair. On loading, the pair
    // comes back as the character itself while the lone halves stay escaped.
    Outcome saved = run(R"(save_workspace '{"state":{"racks":[{"name":"Rack \ud83d","notes":"\udc00 \ud83d\ude00"}]}}')");
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(run("load_workspace").out, R"({"racks":[{"name":"Rack \ud83d","notes":"\udc00 😀"}]})" "\n");
    std::string latest = read_file(backups_dir() / "workspace-latest.json");
    // The stored file puts a space after the colon, unlike the compact answers, so the search text
    // includes one.
    EXPECT_NE(latest.find(R"("name": "Rack \ud83d")"), std::string::npos) << latest;
    // Later saves and the recovery list go on as usual.
    EXPECT_EQ(run(R"(save_workspace '{"state":{"racks":[],"x":"\ud83d"}}')").status, 0);
    Outcome listed = run("list_recovery_snapshots");
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Two saves were made in this test, so the recovery list is expected to hold two snapshot
    // objects, counted by their opening braces.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '{'), 2) << listed.out;
}

} // namespace
} // namespace velmora::testing
