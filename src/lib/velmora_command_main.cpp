// velmora-command NAME ['{"arg":...}' | -]: runs one command of the table through the
// same dispatcher as the window, against the data directory that XDG_DATA_HOME
// selects. "-" reads the arguments from standard input, for Workspaces larger than
// the system allows on a command line. The answer goes to standard output (exit 0),
// a failure's text to standard error (exit 1).
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "command_table.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: velmora-command NAME ['{\"argument\": value, ...}' | -]\n");
        return 2;
    }
    std::string arguments = argc == 3 ? argv[2] : "{}";
    if (arguments == "-") {
        std::ios::sync_with_stdio(false);
        arguments.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    velmora::CommandReply reply = velmora::dispatch(argv[1], arguments);
    std::FILE *stream = reply.ok ? stdout : stderr;
    std::fwrite(reply.text.data(), 1, reply.text.size(), stream);
    std::fputc('\n', stream);
    return reply.ok ? 0 : 1;
}
