// A process killed at any moment of a save must leave a complete Workspace
// behind: the database answers one that was saved, and the latest workspace
// file and every snapshot are whole JSON texts of saved Workspaces.
#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal.h"
#include "json_text.h"
#include "test_support.h"
#include "whole_writes.h"
#include "workspace_changes.h"

namespace velmora::testing {
namespace {

// A Workspace that carries its own number; over 4 MB stored, so that it is
// written in several pieces.
std::string workspace(long number) {
    std::string racks;
    for (int r = 0; r < 500; ++r) {
        if (r) racks += ',';
        racks += "{\"id\":\"rack-" + std::to_string(r) + "\",\"devices\":[";
        for (int d = 0; d < 30; ++d)
            racks += std::string(d ? "," : "") + "{\"name\":\"device " + std::to_string(d) +
                     "\",\"startU\":" + std::to_string(d + 1) + ",\"serial\":\"" + std::to_string(number) + "\"}";
        racks += "]}";
    }
    return "{\"number\":" + std::to_string(number) + ",\"racks\":[" + racks + "]}";
}

// The number of the saved Workspace that `text` holds; -1 if it is not one.
long saved_number(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return -1;
    std::optional<json::Value> number = json::member((*value)->root(), "number");
    if (!number || !number->is_int64()) return -1;
    long n = number->get_int64().value_unsafe();
    return json::write_compact((*value)->root()) == canonical(workspace(n)) ? n : -1;
}

[[noreturn]] void save_forever(long first) {
    for (long n = first;; ++n) {
        CommandReply reply = dispatch("save_workspace", "{\"state\":" + workspace(n) + "}");
        if (!reply.ok) ::_exit(1);
    }
}

using CrashTest = DataDirTest;

TEST_F(CrashTest, KillDuringSavesNeverLosesOrTearsTheWorkspace) {
    save(workspace(0));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(1000, 150'000);
    long newest = 0;
    int kills = 0;
    for (int round = 0; round < 60; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(newest + 1);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;
        ++kills;

        CommandReply loaded = dispatch("load_workspace", "{}");
        ASSERT_TRUE(loaded.ok) << loaded.text;
        long number = saved_number(loaded.text);
        ASSERT_GE(number, newest) << "round " << round << ": " << loaded.text.substr(0, 200);
        newest = number;

        for (const auto &name : backup_files()) {
            if (name.ends_with(".tmp")) continue; // a write the kill interrupted; never read
            EXPECT_GE(saved_number(read_file(backups_dir() / name)), 0) << "round " << round << ": " << name;
        }
    }
    EXPECT_GE(kills, 50);
    EXPECT_GT(newest, 0) << "no save completed between the kills";
    RecordProperty("completed_saves", static_cast<int>(newest));

    // Kills before the trimming may have left more than 10 snapshots, and kills
    // during a write their temporaries: the next saves clear both (ten of them, as a
    // kill between storing a change and its whole write leaves no snapshot of it).
    for (long n = newest + 1; n <= newest + 10; ++n) save(workspace(n));
    std::set<std::string> files = backup_files();
    EXPECT_EQ(files.size(), 11u) << "leftover temporaries or untrimmed snapshots";
    for (const auto &name : files) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}


// The journal's crash test: changes of one rack at a time, with folds between them, and
// the host killed at any moment of either.
constexpr int journal_racks = 300;

std::string journal_rack(int r, long serial) {
    std::string rack = "{\"id\":\"rack-" + std::to_string(r) + "\",\"devices\":[";
    for (int d = 0; d < 30; ++d)
        rack += std::string(d ? "," : "") + "{\"name\":\"device " + std::to_string(d) +
                "\",\"startU\":" + std::to_string(d + 1) + ",\"serial\":\"" + std::to_string(serial) + "\"}";
    return rack + "]}";
}

// Change n (from 1) sets rack n % journal_racks to serial n and the Workspace's number to n.
std::string journal_workspace(long number) {
    std::string racks;
    for (int r = 0; r < journal_racks; ++r) {
        long serial = 0;
        for (long n = number; n >= 1 && n > number - journal_racks; --n)
            if (n % journal_racks == r) serial = n;
        racks += std::string(r ? "," : "") + journal_rack(r, serial);
    }
    return "{\"number\":" + std::to_string(number) + ",\"racks\":[" + racks + "]}";
}

long journal_number(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return -1;
    std::optional<json::Value> number = json::member((*value)->root(), "number");
    if (!number || !number->is_int64()) return -1;
    long n = number->get_int64().value_unsafe();
    return json::write_compact((*value)->root()) == canonical(journal_workspace(n)) ? n : -1;
}

[[noreturn]] void change_forever(long first, int acks) {
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});
    CommandReply kept = dispatch("keep_stored_workspace", "{}");
    auto answer = json::parse(kept.text);
    if (!kept.ok || !answer) ::_exit(1);
    std::string base(json::member((*answer)->root(), "base")->get_string().value_unsafe());
    for (long n = first;; ++n) {
        std::string racks;
        for (int r = 0; r < journal_racks; ++r)
            racks += std::string(r ? "," : "") +
                     (r == n % journal_racks ? "[" + journal_rack(r, n) + "]" : std::to_string(r));
        CommandReply reply = dispatch("save_workspace_changes", "{\"base\":\"" + base +
                                                                   "\",\"description\":\"change\",\"head\":{\"number\":" +
                                                                   std::to_string(n) + ",\"racks\":[]},\"racks\":[" + racks + "]}");
        auto saved = json::parse(reply.text);
        if (!reply.ok || !saved) ::_exit(2);
        auto named = json::member((*saved)->root(), "base");
        if (!named || !named->is_string()) ::_exit(3);
        base = std::string(named->get_string().value_unsafe());
        // The toast: the change is acknowledged once the answer is back.
        if (::write(acks, &n, sizeof n) != sizeof n) ::_exit(4);
        if (n % 7 == 0 && !write_whole_workspace({.checkpoint = true})) ::_exit(5);
        if (n % 11 == 0 && !write_whole_workspace({.checkpoint = false, .force = true})) ::_exit(6);
    }
}

TEST_F(CrashTest, KillDuringChangesAndFoldsKeepsEveryAcknowledgedChange) {
    save(journal_workspace(0));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(20'000, 400'000);
    long newest = 0;
    int kills = 0;
    for (int round = 0; round < 40; ++round) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            change_forever(newest + 1, acks[1]);
        }
        ::close(acks[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the changing child stopped by itself, status " << status;
        ++kills;
        long acknowledged = newest, n = 0;
        while (::read(acks[0], &n, sizeof n) == sizeof n) acknowledged = n;
        ::close(acks[0]);

        forget_kept_racks();
        CommandReply loaded = dispatch("load_workspace", "{}");
        ASSERT_TRUE(loaded.ok) << loaded.text;
        long number = journal_number(loaded.text);
        ASSERT_GE(number, acknowledged) << "round " << round << ": a change whose answer came back was lost";
        newest = number;
        for (const auto &name : backup_files()) {
            if (name.ends_with(".tmp")) continue;
            EXPECT_GE(journal_number(read_file(backups_dir() / name)), 0) << "round " << round << ": " << name;
        }
    }
    EXPECT_GE(kills, 30);
    EXPECT_GT(newest, 0) << "no change completed between the kills";
    RecordProperty("completed_changes", static_cast<int>(newest));
}

} // namespace
} // namespace velmora::testing
