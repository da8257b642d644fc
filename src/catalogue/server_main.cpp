// velmora-catalogue: the catalogue server for teams and for pages opened in a browser.
// Answers GET /v1/specifications over HTTPS from the built-in dataset or a team's own.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "server.h"
#include "wire.h"

namespace {

// Reads the command line into server options, loads either the built-in catalogue or a dataset
// file, checks that the certificate and key can be opened, then hands everything to run_server and
// blocks until it returns. --help and --version are honoured before any other parsing. A malformed
// command line exits with status 2 and this usage text. A dataset, file or start-up failure exits
// with status 1 and one message.
constexpr const char *kUsage =
    "usage: velmora-catalogue --listen HOST:PORT --cert CERT.pem --key KEY.pem [--dataset FILE]\n"
    "\n"
    "Serves GET /v1/specifications over HTTPS.\n"
    "  --listen HOST:PORT  address to listen on, e.g. 127.0.0.1:8443\n"
    "  --cert CERT.pem     the server's certificate (PEM)\n"
    "  --key KEY.pem       its private key (PEM)\n"
    "  --dataset FILE      a catalogue dataset to serve instead of the built-in one\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Limits: request line 8 KiB (414), 100 header fields or 16 KiB of header (431),\n"
    "body 16 KiB (413); the TLS handshake and each request within 10 seconds.\n";

// The server's options plus the optional dataset path, all filled in one pass by parse_options.
struct Options : velmora::catalogue::ServerOptions {
    std::string dataset;
};

// Splits at the last colon so IPv6 hosts keep theirs: "[::1]:8443" gives host "::1" and port 8443,
// while ":8443" is refused for its empty host. The port must be one to five digits, which keeps
// std::stoi from overflowing; "0" and "70000" pass that test but still return false.
bool parse_listen(const std::string &text, Options &options)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    options.host = text.substr(0, colon);
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::stoi(port);
    options.port = static_cast<unsigned short>(number);
    return number > 0 && number < 65536;
}

// Returns an error text, or the empty text when the options are complete.
std::string parse_options(int argc, char **argv, Options &options)
{
    // Every option takes a value, so arguments are consumed in pairs and a name at the end with
    // nothing after it is an error. A repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return "The option " + name + " needs a value.";
        const std::string value = argv[++i];
        if (name == "--listen") {
            if (!parse_listen(value, options)) return "--listen needs HOST:PORT, such as 127.0.0.1:8443.";
        } else if (name == "--cert") {
            options.cert = value;
        } else if (name == "--key") {
            options.key = value;
        } else if (name == "--dataset") {
            options.dataset = value;
        } else {
            return "Unknown option " + name + ".";
        }
    }
    // The host can only be empty here when --listen was never given, since parse_listen never
    // leaves a plain or bracketed host empty.
    if (options.host.empty()) return "--listen is required.";
    if (options.cert.empty() || options.key.empty()) return "--cert and --key are required.";
    return {};
}

// Opened in binary mode so the dataset reaches the parser byte for byte; the thrown error is
// caught in main and reported with exit status 1.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only tries to open the file; main reports errno after a false answer.
bool readable(const std::string &path)
{
    return std::ifstream(path).good();
}

} // namespace

int main(int argc, char **argv)
{
    // Scanned first and anywhere, so --help wins even over arguments that would not parse, and it
    // is never taken as an option that needs a value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "velmora-catalogue " << VELMORA_VERSION << "\n";
            return 0;
        }
    }
    Options options;
    if (std::string error = parse_options(argc, argv, options); !error.empty()) {
        std::cerr << "velmora-catalogue: " << error << "\n\n" << kUsage;
        return 2;
    }
    std::shared_ptr<const velmora::catalogue::Catalogue> catalogue;
    try {
        // Errors thrown by Catalogue::parse are caught by the same handler as a failed read.
        catalogue = options.dataset.empty() ? velmora::catalogue::Catalogue::builtin()
                                            : velmora::catalogue::Catalogue::parse(read_file(options.dataset));
    } catch (const std::exception &error) {
        std::cerr << "velmora-catalogue: " << error.what() << "\n";
        return 1;
    }
    // Checked before binding, so a missing certificate or key is reported by its path with the
    // system's reason instead of as a TLS set-up failure.
    for (const std::string *path : {&options.cert, &options.key}) {
        if (!readable(*path)) {
            std::cerr << "velmora-catalogue: cannot read " << *path << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    try {
        velmora::catalogue::run_server(options, *catalogue, [&] {
            std::cerr << "velmora-catalogue: " << catalogue->size() << " specifications on https://"
                      << (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) << ":"
                      << options.port << velmora::catalogue::kSpecificationsPath << "\n";
        });
    } catch (const std::exception &error) {
        std::cerr << "velmora-catalogue: " << error.what() << "\n";
        return 1;
    }
    // Reached once run_server returns after SIGINT or SIGTERM.
    return 0;
}
