// The network side of velmora-catalogue: HTTP/1.1 over TLS on Boost.Asio/Beast, event
// driven, so a slow or hostile client holds a socket and a few kilobytes, never a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "catalogue.h"

namespace velmora::catalogue {

// What one request may be; each refusal closes the connection after its answer.
struct ServerLimits {
    size_t request_line = 8 * 1024;  // 414 beyond
    size_t header_fields = 100;      // 431 beyond
    size_t header_bytes = 16 * 1024; // request line and fields together; 431 beyond
    size_t body = 16 * 1024;         // 413 beyond; a smaller body is read and ignored
    // The TLS handshake, and then each whole request from the moment the server waits
    // for it (after the handshake or the previous answer), must arrive within this.
    std::chrono::milliseconds deadline{10'000};
    size_t connections = 10'000; // further ones wait in the listen queue
    int listen_queue = 4096;     // the kernel caps it at net.core.somaxconn
};

struct ServerOptions {
    std::string host;
    unsigned short port = 0;
    std::string cert; // PEM certificate chain
    std::string key;  // PEM private key
    ServerLimits limits;
    unsigned threads = 0; // 0: one per processor
};

// Binds, then serves until SIGINT or SIGTERM. Throws std::runtime_error with a plain
// message when it cannot start: the certificate or key unusable, the address in use.
// `on_listening` runs once the socket listens.
void run_server(const ServerOptions &options, const Catalogue &catalogue, const std::function<void()> &on_listening);

} // namespace velmora::catalogue
