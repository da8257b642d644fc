// Shared fixture: every test gets a fresh data directory of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command_table.h"

namespace velmora::testing {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The application data directory and the backups directory inside it.
    fs::path app_dir() const;
    fs::path backups_dir() const { return app_dir() / "backups"; }

    // The answer of a command that must succeed; fails the test otherwise.
    std::string ok(std::string_view command, std::string_view args = "{}");
    // The error text of a command that must fail; fails the test otherwise.
    std::string error(std::string_view command, std::string_view args = "{}");

    void save(std::string_view state_json);
    std::set<std::string> backup_files() const;

    fs::path root_;
};

// A JSON text in the host's compact, sorted form (for comparing values).
std::string canonical(std::string_view json_text);

std::string read_file(const fs::path &path);
void write_file(const fs::path &path, std::string_view bytes);

// Runs `body` in a forked child; as root the child first drops to an
// unprivileged user, so that permission bits are enforced. Answers what
// `body` returned (a text passed back through a pipe).
std::string run_unprivileged(const std::function<std::string()> &body);

// Makes `path` and every directory above it traversable by everyone.
void open_up(const fs::path &path);

} // namespace velmora::testing
