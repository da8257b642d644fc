// velmora-command NAME ['{"arg":...}' | -]: runs one command of the table through the
// same dispatcher as the window, against the data directory that XDG_DATA_HOME
// selects. "-" reads the arguments from standard input, for Workspaces larger than
// the system allows on a command line. The answer goes to standard output (exit 0),
// a failure's text to standard error (exit 1).
#include <cstdio>
#include <string>
#include <string_view>

#include "command_table.h"
#include "velmora/build_config.h"

namespace {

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
               "standard error with exit status 1.\n\nCommands:\n", stdout);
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
    velmora::CommandReply reply = velmora::dispatch(argv[1], arguments);
    std::FILE *stream = reply.ok ? stdout : stderr;
    std::fwrite(reply.text.data(), 1, reply.text.size(), stream);
    std::fputc('\n', stream);
    return reply.ok ? 0 : 1;
}
