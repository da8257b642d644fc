// velmora-command NAME ['{"arg":...}']: runs one command of the table through the
// same dispatcher as the window, against the data directory that XDG_DATA_HOME
// selects. The answer goes to standard output (exit 0), a failure's text to
// standard error (exit 1).
#include <cstdio>
#include <string>

#include "command_table.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: velmora-command NAME ['{\"argument\": value, ...}']\n");
        return 2;
    }
    velmora::CommandReply reply = velmora::dispatch(argv[1], argc == 3 ? argv[2] : "{}");
    std::FILE *stream = reply.ok ? stdout : stderr;
    std::fwrite(reply.text.data(), 1, reply.text.size(), stream);
    std::fputc('\n', stream);
    return reply.ok ? 0 : 1;
}
