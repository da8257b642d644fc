/*
 * Checks that saving a Workspace as changes against a kept base stores the same text as a whole
 * save. The changes are a head whose racks list is emptied, plus racks sent whole inside a
 * one-element list or named by their place in the base. Each test starts with no kept racks. The
 * shared cases are spliced back into whole Workspaces by whole() to make the expected text. The
 * tests also cover reading the journal while whole writes are deferred, reordering and adding
 * racks, keeping the stored Workspace as a base, and refusing unknown bases or malformed arguments
 * without writing anything.
 */
#include <string>
#include <vector>

#include "json_text.h"
#include "test_support.h"
#include "whole_writes.h"
#include "workspace_changes.h"
#include "workspace_store.h"

namespace velmora::testing {
namespace {

// The comma-joined items of a list.
std::string joined(const std::vector<std::string> &items) {
    std::string list;
    // Puts a comma only between items, so {"a","b"} gives "a,b" and an empty list gives "".
    for (const auto &item : items) list += (list.empty() ? "" : ",") + item;
    return list;
}

// The base named in an answer of either command; empty (and a failure) when none is.
std::string base_name(const std::string &answer) {
    const std::string prefix = "{\"base\":\"";
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
    // Drops the prefix and the closing two characters, so {"base":"abc"} gives abc; {"base":null}
    // fails the prefix check and gives "".
    return answer.rfind(prefix, 0) == 0 ? answer.substr(prefix.size(), answer.size() - prefix.size() - 2) : "";
}

// Each of `count` racks by its place in the base.
std::vector<std::string> places(size_t count) {
    std::vector<std::string> list;
    // Places are decimal text, so 3 gives "0","1","2", which sends every rack of the base
    // unchanged.
    for (size_t i = 0; i < count; ++i) list.push_back(std::to_string(i));
    return list;
}

class ChangesTest : public DataDirTest {
public:
    void SetUp() override {
        DataDirTest::SetUp();
        // Clears the bases kept by earlier tests, so a name from one test is never found in
        // another.
        forget_kept_racks();
    }

    std::string latest() const { return read_file(backups_dir() / "workspace-latest.json"); }

    // Saves through save_workspace_changes; answers the new base's name.
    std::string save_changes(const std::string &base, const std::string &head, const std::vector<std::string> &racks) {
        // The head is inserted as raw JSON, and each rack entry must already be a wrapped rack or
        // a place.
        return base_name(ok("save_workspace_changes",
                            "{\"base\":\"" + base + "\",\"head\":" + head + ",\"racks\":[" + joined(racks) + "]}"));
    }
};

// A rack sent whole goes in a one-element list, which tells it apart from a bare place number.
std::string wrapped(const std::string &rack) { return "[" + rack + "]"; }

// Each Workspace as head (the racks' list emptied) and racks.
struct Case {
    const char *what;
    std::string head;
    std::vector<std::string> racks;
};

const std::vector<Case> cases = {
    {"no racks", R"({"racks":[]})", {}},
    {"members on both sides of the racks, out of order",
     R"({"zeta":{"b":[1,{"c":null}],"a":true},"racks":[],"alpha":"x","schemaVersion":1})",
     {R"({"name":"A","id":"r1","devices":[{"id":"d1","blades":[{"id":"b1"},{"id":"b2"}],"startU":3}]})",
      R"({"id":"r2","devices":[]})"}},
    {"text that needs escaping and half surrogate pairs",
     R"({"note":"\ud83d alone","racks":[]})",
     {R"({"id":"r\"1\\","name":"Hall Ω \u2028 \ud83d\ude00 \udc00","devices":[{"id":"x","notes":"\n\t"}]})"}},
    {"racks that are not objects", R"({"racks":[]})", {"null", "3", R"("text")", "[]", "{}", "[1,[2,{}]]"}},
};

std::string whole(const Case &c) {
    std::string head = c.head;
    // Needs the head to contain "racks":[] exactly, since the 10 replaced characters are that
    // text; "no racks" comes back unchanged.
    head.replace(head.find("\"racks\":[]"), 10, "\"racks\":[" + joined(c.racks) + "]");
    return head;
}

TEST_F(ChangesTest, StoresExactlyWhatAWholeSaveStores) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        save(whole(c));
        const std::string expected = latest();
        const std::string expected_answer = ok("load_workspace");

        std::vector<std::string> all;
        for (const auto &rack : c.racks) all.push_back(wrapped(rack));
        // An empty base is accepted here because every rack is sent whole and none is named by
        // place.
        std::string base = save_changes("", c.head, all);
        EXPECT_EQ(latest(), expected);
        EXPECT_EQ(ok("load_workspace"), expected_answer);

        // Every rack by its place: the same text again.
        save_changes(base, c.head, places(c.racks.size()));
        EXPECT_EQ(latest(), expected);
    }
}

// What a whole save writes for the Workspace `text`.
std::string stored_text_of(const std::string &text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? json::write_stored((*value)->root()) : "";
}

// Read back from the last checkpoint and the journal after it, before any whole write.
std::string stored_now() {
    std::string text = "(nothing stored)";
    EXPECT_TRUE(read_stored_text([&](std::optional<std::string_view> t) {
        if (t) text = std::string(*t);
    }));
    return text;
}

TEST_F(ChangesTest, TheJournalReadsBackExactlyWhatAWholeSaveStores) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        save(whole(c));
        const std::string expected = latest();
        const std::string expected_answer = ok("load_workspace");
        // A different Workspace first, so that reading must apply the journal.
        save(whole({"", c.head, {R"({"id":"other"})"}}));
        // Hour-long intervals keep whole writes from running until the finish call, so stored_now
        // must replay the journal over the "other" Workspace.
        start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});

        std::vector<std::string> all;
        for (const auto &rack : c.racks) all.push_back(wrapped(rack));
        std::string base = save_changes("", c.head, all);
        EXPECT_EQ(stored_now(), expected);
        EXPECT_EQ(ok("load_workspace"), expected_answer);
        save_changes(base, c.head, places(c.racks.size()));
        EXPECT_EQ(stored_now(), expected);
        // The files are written at the close, with the same text.
        ASSERT_TRUE(finish_background_whole_writes());
        EXPECT_EQ(latest(), expected);
        EXPECT_EQ(stored_now(), expected);
    }
}

TEST_F(ChangesTest, OnlyChangedRacksAreSentAndTheOrderCanChange) {
    const Case &c = cases[1];
    // cases[1] holds r1 at place 0 and r2 at place 1.
    std::string base = save_changes("", c.head, {wrapped(c.racks[0]), wrapped(c.racks[1])});
    const std::string changed = R"({"id":"r1","name":"A","notes":"moved","devices":[]})";
    const std::string added = R"({"id":"r3","devices":[{"id":"d9"}]})";
    // Sends r2 by place first, then a changed r1 and a new r3, so the joined order becomes r2, r1,
    // r3.
    std::string next = save_changes(base, c.head, {"1", wrapped(changed), wrapped(added)});
    EXPECT_NE(next, base);

    EXPECT_EQ(latest(), stored_text_of(whole({"", c.head, {c.racks[1], changed, added}})));
    // Naming all three places of the new base must leave the text as it is.
    save_changes(next, c.head, places(3));
    EXPECT_EQ(latest(), stored_text_of(whole({"", c.head, {c.racks[1], changed, added}})));
    // The counts kept for the snapshot are those of the joined Workspace.
    EXPECT_NE(ok("list_recovery_snapshots").find("\"rackCount\":3,\"equipmentCount\":1"), std::string::npos);
}

TEST_F(ChangesTest, TheStoredWorkspaceCanBeKeptAsABase) {
    // With nothing stored there is no base to keep.
    EXPECT_EQ(ok("keep_stored_workspace"), "{\"base\":null}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        save(whole(c));
        const std::string expected = latest();
        // The kept base holds the stored racks in order, so naming each place rebuilds the same
        // Workspace.
        save_changes(base_name(ok("keep_stored_workspace")), c.head, places(c.racks.size()));
        EXPECT_EQ(latest(), expected);
    }
}

TEST_F(ChangesTest, AnUnknownBaseStoresNothingAndAsksForEveryRack) {
    const Case &c = cases[1];
    std::string base = save_changes("", c.head, {wrapped(c.racks[0])});
    const std::string before = latest();
    const auto files = backup_files();
    // Neither the empty name nor this unkept name is a base, so naming place 0 answers a null
    // base.
    for (const std::string &stale : {std::string(""), std::string("0123456789abcdef0123456789abcdef")}) {
        EXPECT_EQ(ok("save_workspace_changes", "{\"base\":\"" + stale + "\",\"head\":" + c.head + ",\"racks\":[0]}"),
                  "{\"base\":null}");
    }
    EXPECT_EQ(latest(), before);
    // A refused save must write no backup file at all, not just leave the latest file alone.
    EXPECT_EQ(backup_files(), files);
}

TEST_F(ChangesTest, MalformedArgumentsAreRefusedAndChangeNothing) {
    // The base holds only r1, at place 0, so place 1 lies outside it.
    std::string base = save_changes("", R"({"racks":[]})", {wrapped(R"({"id":"r1"})")});
    const std::string before = latest();
    const std::string b = "\"base\":\"" + base + "\"";
    // Each pair gives the arguments and a phrase that the error text must contain. The head must
    // be an object with an empty racks list, and each rack entry must be a wrapped single rack or
    // a whole, non-negative place.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"({"head":{"racks":[]},"racks":[]})", "base"},
        {"{" + b + R"(,"head":[],"racks":[]})", "head"},
        {"{" + b + R"(,"head":{"other":1},"racks":[]})", "empty racks list"},
        {"{" + b + R"(,"head":{"racks":[{}]},"racks":[]})", "empty racks list"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":{}})", "racks must be a list"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":["r1"]})", "a list of one rack"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":[[{},{}]]})", "a list of one rack"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":[-1]})", "a list of one rack"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":[1.5]})", "a list of one rack"},
        {"{" + b + R"(,"head":{"racks":[]},"racks":[1]})", "not in the base"},
    };
    for (const auto &[args, named] : refusals) {
        std::string text = error("save_workspace_changes", args);
        EXPECT_NE(text.find(named), std::string::npos) << args << " -> " << text;
    }
    EXPECT_EQ(latest(), before);
    // The base is still kept after the refusals.
    save_changes(base, R"({"racks":[]})", {"0"});
    EXPECT_EQ(latest(), before);
}

} // namespace
} // namespace velmora::testing
