// velmora-catalogue: the catalogue server for teams and for pages opened in a browser.
// Answers GET /v1/specifications over HTTPS from the built-in dataset or a team's own.
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "wire.h"

namespace {

constexpr const char *kUsage =
    "usage: velmora-catalogue --listen HOST:PORT --cert CERT.pem --key KEY.pem [--dataset FILE]\n"
    "\n"
    "Serves GET /v1/specifications over HTTPS.\n"
    "  --listen HOST:PORT  address to listen on, e.g. 127.0.0.1:8443\n"
    "  --cert CERT.pem     the server's certificate (PEM)\n"
    "  --key KEY.pem       its private key (PEM)\n"
    "  --dataset FILE      a catalogue dataset to serve instead of the built-in one\n"
    "  --help              this text\n";

// A request is a short line and a few headers; anything larger is refused unread.
constexpr size_t kMaxBody = 16 * 1024;
constexpr time_t kTimeoutSeconds = 5;
// One worker per open connection: kept-alive connections each hold one.
constexpr size_t kWorkers = 64;
constexpr size_t kKeepAliveRequests = 10000;

struct Options {
    std::string host;
    int port = 0;
    std::string cert;
    std::string key;
    std::string dataset;
};

bool parse_listen(const std::string &text, Options &options)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    options.host = text.substr(0, colon);
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    options.port = std::stoi(port);
    return options.port > 0 && options.port < 65536;
}

// Returns an error text, or the empty text when the options are complete.
std::string parse_options(int argc, char **argv, Options &options)
{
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
    if (options.host.empty()) return "--listen is required.";
    if (options.cert.empty() || options.key.empty()) return "--cert and --key are required.";
    return {};
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool readable(const std::string &path)
{
    return std::ifstream(path).good();
}

void answer_json(httplib::Response &response, int status, const std::string &body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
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
        catalogue = options.dataset.empty() ? velmora::catalogue::Catalogue::builtin()
                                            : velmora::catalogue::Catalogue::parse(read_file(options.dataset));
    } catch (const std::exception &error) {
        std::cerr << "velmora-catalogue: " << error.what() << "\n";
        return 1;
    }
    for (const std::string *path : {&options.cert, &options.key}) {
        if (!readable(*path)) {
            std::cerr << "velmora-catalogue: cannot read " << *path << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
    if (!server.is_valid()) {
        std::cerr << "velmora-catalogue: the certificate or key cannot be used (" << options.cert << ", "
                  << options.key << ").\n";
        return 1;
    }
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(kTimeoutSeconds, 0);
    server.set_write_timeout(kTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kTimeoutSeconds);
    // Answers are small: send them at once, and keep a connection for many look-ups
    // rather than paying a TLS handshake every five.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    // The pages call from their own origin (a browser tab or the desktop window) and send no
    // credentials, so any origin may read the answers.
    server.set_default_headers({
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, OPTIONS"},
        {"Access-Control-Allow-Headers", "Accept"},
        {"Access-Control-Max-Age", "600"},
        {"X-Content-Type-Options", "nosniff"},
    });
    server.Get(std::string(velmora::catalogue::kSpecificationsPath),
               [&](const httplib::Request &request, httplib::Response &response) {
                   const auto answer = velmora::catalogue::specifications(*catalogue, request.params);
                   answer_json(response, answer.status, answer.body);
               });
    server.Options(std::string(velmora::catalogue::kSpecificationsPath),
                   [](const httplib::Request &, httplib::Response &response) { response.status = 204; });
    // Called for every status from 400 on, also for the 400s answered above: keep their text.
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (!response.body.empty()) return;
        const std::string text = response.status == 404 ? "Not found" : "Refused (status " + std::to_string(response.status) + ")";
        answer_json(response, response.status, "{\"error\":\"" + text + "\"}");
    });
    std::cerr << "velmora-catalogue: " << catalogue->size() << " specifications on https://" << options.host << ":"
              << options.port << velmora::catalogue::kSpecificationsPath << "\n";
    if (!server.listen(options.host, options.port)) {
        std::cerr << "velmora-catalogue: cannot listen on " << options.host << ":" << options.port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
