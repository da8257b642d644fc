/*
 * Program entry: "--version" and "--help"/"-h" are answered on standard output with exit status 0,
 * and any other command line, GTK's options included, goes whole to the shell's run.
 */
#include <cstdio>
#include <string_view>

#include "startup.h"
#include "velmora/build_config.h"

namespace {

// The only options of the program's own, answered before any window or display is touched.
bool answered_option(int argc, char **argv)
{
    // Only a lone argument can be one of these options; with any other count the arguments are
    // left to GTK.
    if (argc != 2) return false;
    std::string_view option = argv[1];
    const auto &version = velmora::build::version;
    if (option == "--version") {
        // The version is a string view, printed with an explicit length rather than relied on to
        // end in NUL.
        std::printf("velmora-business %.*s\n", static_cast<int>(version.size()), version.data());
        return true;
    }
    if (option == "--help" || option == "-h") {
        std::printf("usage: velmora-business [--version | --help]\n"
                    "Opens the Velmora Business window: rack planning and audits for data centres.\n"
                    "The Workspace is kept in $XDG_DATA_HOME/%.*s (or ~/.local/share).\n"
                    "GTK's own options (such as --display) are accepted as well.\n",
                    static_cast<int>(velmora::build::app_id.size()), velmora::build::app_id.data());
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (answered_option(argc, argv)) return 0;
    return velmora::shell::run(argc, argv);
}
