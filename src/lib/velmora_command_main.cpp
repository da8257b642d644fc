// velmora-command NAME ['{"arg":...}' | -]: runs one command of the table through the
// same dispatcher as the window, against the data directory that XDG_DATA_HOME
// selects. "-" reads the arguments from standard input, for Workspaces larger than
// the system allows on a command line. The answer goes to standard output (exit 0),
// a failure's text to standard error (exit 1). A command that may change the stored
// files takes the data directory's lock, as the window does, and is refused while a
// window holds it; the commands that only read run beside an open window.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "command_table.h"
#include "data_dir.h"
#include "data_lock.h"
#include "velmora/build_config.h"

namespace {

constexpr const char *open_window_refusal = "Velmora Business is open on this data; close it first.";

// Commands that leave the stored files as they are (or touch none). Any other, including
// one added later, is taken to change them.
constexpr std::array<std::string_view, 14> read_only_commands{
    "load_workspace",   "list_recovery_snapshots", "load_recovery_snapshot",
    "desktop_storage_status", "application_info",  "keep_stored_workspace",
    "list_workspace_changes", "load_rack_before_change", "load_workspace_before_change",
    "check_for_update", "open_external_page",      "open_text_file",
    // Files the user chooses, never the stored data (and both need the window).
    "save_text_file", "print_page",
};

bool is_read_only(std::string_view name) {
    return std::find(read_only_commands.begin(), read_only_commands.end(), name) != read_only_commands.end();
}

// The lock for a command that changes the stored files; on refusal, `refusal` says why.
velmora::DataLock lock_for_change(std::string &refusal) {
    auto base = velmora::user_data_dir();
    if (!base) {
        refusal = base.error();
        return {};
    }
    velmora::DataLockAttempt attempt =
        velmora::lock_data_directory(*base / std::string(velmora::build::app_id), velmora::command_holder);
    if (attempt.outcome == velmora::DataLockAttempt::Outcome::held_elsewhere) refusal = open_window_refusal;
    else if (attempt.outcome == velmora::DataLockAttempt::Outcome::failed) refusal = attempt.error;
    return std::move(attempt.lock);
}

constexpr const char *usage = "usage: velmora-command NAME ['{\"argument\": value, ...}' | -]\n";

// Reads a whole stream in large blocks: a Workspace can be a few hundred megabytes.
std::string read_all(std::FILE *stream) {
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        text.append(block, got);
    return text;
}

void print_help() {
    std::fputs(usage, stdout);
    std::fputs("Runs one command of Velmora Business against the data directory in\n"
               "$XDG_DATA_HOME (or ~/.local/share). With - the arguments are read from\n"
               "standard input. The answer is printed as JSON; a failure's text goes to\n"
               "standard error with exit status 1.\n", stdout);
    std::string changing;
    for (std::string_view name : velmora::command_names())
        if (!is_read_only(name)) changing.append(changing.empty() ? "" : ", ").append(name);
    std::printf("These change the stored files and are refused while a Velmora Business\n"
                "window is open on them: %s.\n\nCommands:\n", changing.c_str());
    for (std::string_view name : velmora::command_names())
        std::printf("  %.*s\n", static_cast<int>(name.size()), name.data());
}

} // namespace

int main(int argc, char **argv) {
    std::string_view first = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        print_help();
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("velmora-command %.*s\n", static_cast<int>(velmora::build::version.size()),
                    velmora::build::version.data());
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string arguments = argc == 3 ? argv[2] : "{}";
    if (arguments == "-")
        arguments = read_all(stdin);
    velmora::DataLock lock;
    // An unknown name is refused by the table without touching anything.
    if (velmora::find_command(argv[1]) && !is_read_only(argv[1])) {
        std::string refusal;
        lock = lock_for_change(refusal);
        if (!lock.held()) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    velmora::CommandReply reply = velmora::dispatch(argv[1], arguments);
    std::FILE *stream = reply.ok ? stdout : stderr;
    std::fwrite(reply.text.data(), 1, reply.text.size(), stream);
    std::fputc('\n', stream);
    return reply.ok ? 0 : 1;
}
