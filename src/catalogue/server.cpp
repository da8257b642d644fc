#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl.hpp>

#include <malloc.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "wire.h"

namespace velmora::catalogue {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// TLS 1.2 with forward-secret AEAD suites only (TLS 1.3 has no others).
constexpr const char *kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// After a refusal the server stops sending, then reads and drops what the client is still
// sending for a moment, so its own answer is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{1000};
constexpr size_t kLingerBytes = 1 << 20;
constexpr size_t kDrainChunk = 16 * 1024;
// Room for a whole head at its limit and what a client pipelines behind it.
constexpr size_t kBufferLimit = 64 * 1024;
// Connections closed before the freed memory is handed back to the system.
constexpr size_t kTrimAfter = 32;

std::string_view reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
    }
}

// The Date header, formatted once a second per thread.
std::string_view http_date()
{
    thread_local std::time_t last = 0;
    thread_local char text[40];
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm tm;
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        last = now;
    }
    return text;
}

struct Answer {
    int status = 200;
    std::string body;            // JSON, or empty
    std::string_view extra;      // further header lines, each ending in CRLF
    bool head_only = false;      // HEAD: the length of the body, not the body
    bool close = false;
};

constexpr std::string_view kPreflight =
    "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Accept\r\n"
    "Access-Control-Max-Age: 600\r\n";
constexpr std::string_view kAllow = "Allow: GET, HEAD, OPTIONS\r\n";

void write_answer(const Answer &answer, std::string &out)
{
    out.clear();
    out.reserve(256 + answer.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(answer.status);
    out += ' ';
    out += reason(answer.status);
    out += "\r\nDate: ";
    out += http_date();
    // The pages call from their own origin (a browser tab or the window) and send no
    // credentials, so any origin may read the answers.
    out += "\r\nAccess-Control-Allow-Origin: *\r\nX-Content-Type-Options: nosniff\r\n";
    if (answer.status != 204) {
        out += "Content-Type: application/json\r\nContent-Length: ";
        out += std::to_string(answer.body.size());
        out += "\r\n";
    }
    out += answer.extra;
    if (answer.close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!answer.head_only) out += answer.body;
}

// An error answer; the connection closes after it unless told otherwise.
Answer refusal(int status, std::string_view text, std::string_view extra = {}, bool close = true)
{
    Answer answer{status, "{\"error\":\"" + std::string(text) + "\"}", extra};
    answer.close = close;
    return answer;
}

// Keeps only what the answer needs (method, target, whether to keep the connection) and
// counts the fields, so a request costs no more than its header limit.
class RequestParser : public http::basic_parser<true> {
public:
    explicit RequestParser(const ServerLimits &limits) : limits_(limits)
    {
        header_limit(static_cast<std::uint32_t>(limits.header_bytes));
        body_limit(limits.body);
    }

    int refused = 0; // a status set while parsing
    bool line_seen = false;
    http::verb method = http::verb::unknown;
    std::string target;

private:
    void on_request_impl(http::verb verb, beast::string_view, beast::string_view path, int, error_code &ec) override
    {
        line_seen = true;
        if (path.size() > limits_.request_line) {
            refused = 414;
            ec = http::error::header_limit;
            return;
        }
        method = verb;
        target.assign(path.data(), path.size());
    }
    void on_response_impl(int, beast::string_view, int, error_code &ec) override { ec = http::error::bad_version; }
    void on_field_impl(http::field, beast::string_view, beast::string_view, error_code &ec) override
    {
        if (++fields_ > limits_.header_fields) {
            refused = 431;
            ec = http::error::header_limit;
        }
    }
    void on_header_impl(error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, error_code &) override {}
    size_t on_body_impl(beast::string_view body, error_code &) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code &) override {}
    size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code &) override { return body.size(); }
    void on_finish_impl(error_code &) override {}

    const ServerLimits &limits_;
    size_t fields_ = 0;
};

// The dataset never changes while serving, so an answer depends on its query text alone.
// Each thread keeps the answers it gave, up to a few MiB, and starts afresh beyond that.
class AnswerCache {
public:
    const Response &find_or_add(std::string_view query, const Catalogue &catalogue)
    {
        if (auto found = answers_.find(query); found != answers_.end()) return found->second;
        Response response = specifications(catalogue, decode_form(query));
        const size_t cost = query.size() + response.body.size() + 64;
        if (bytes_ + cost > kBytes) {
            answers_.clear();
            bytes_ = 0;
        }
        bytes_ += cost;
        return answers_.emplace(std::string(query), std::move(response)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static constexpr size_t kBytes = 4 << 20;
    std::unordered_map<std::string, Response, Hash, std::equal_to<>> answers_;
    size_t bytes_ = 0;
};

bool allowed(http::verb method)
{
    return method == http::verb::get || method == http::verb::head || method == http::verb::options;
}

class Server;
class Connection;

// The connections of one thread, each with the time it must have finished what it is
// doing by. A sweep twice a second closes those past it: cheaper than arming a timer for
// every read and write, and a deadline needs no finer grain.
struct Deadlines {
    explicit Deadlines(net::io_context &context) : sweep(context) {}
    std::list<Connection *> open;
    net::steady_timer sweep;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Clock = std::chrono::steady_clock;
    Connection(tcp::socket socket, ssl::context &tls, Server &server, Deadlines &deadlines);
    ~Connection();
    void start();
    net::any_io_executor executor() { return socket_.get_executor(); }
    Clock::time_point due() const { return due_; }
    void close()
    {
        error_code ignored;
        socket().close(ignored);
    }

private:
    tcp::socket &socket() { return stream_ ? stream_->next_layer() : socket_; }
    void due_in(Clock::duration time) { due_ = Clock::now() + time; }
    void handshake();
    void read_request();
    void on_header(error_code ec);
    void on_request(error_code ec);
    void refuse_parse_error(error_code ec);
    void answer(Answer reply);
    void on_written(error_code ec);
    void linger();
    void drain();

    // TLS costs some 40 KiB a connection: it is set up only once the client sends.
    tcp::socket socket_;
    ssl::context &tls_;
    std::optional<beast::ssl_stream<tcp::socket>> stream_;
    Server &server_;
    Deadlines &deadlines_;
    std::optional<std::list<Connection *>::iterator> listed_;
    Clock::time_point due_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::string out_;
    bool close_ = false;
    std::unique_ptr<char[]> drain_;
    size_t drained_ = 0;
};

class Server {
public:
    Server(const ServerOptions &options, const Catalogue &catalogue) : options_(options), catalogue_(catalogue)
    {
        const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < threads; ++i) {
            contexts_.push_back(std::make_unique<net::io_context>(1));
            deadlines_.push_back(std::make_unique<Deadlines>(*contexts_.back()));
        }
        acceptor_.emplace(*contexts_[0]);
        timer_.emplace(*contexts_[0]);
        configure_tls();
    }

    void listen()
    {
        tcp::resolver resolver(*contexts_[0]);
        error_code ec;
        const auto found = resolver.resolve(options_.host, std::to_string(options_.port),
                                            tcp::resolver::numeric_service, ec);
        if (ec || found.empty())
            throw std::runtime_error("cannot resolve " + options_.host + ": " + ec.message());
        const tcp::endpoint endpoint = found.begin()->endpoint();
        acceptor_->open(endpoint.protocol());
        // Rebinding over connections in TIME_WAIT is fine; sharing a port with another
        // listener (SO_REUSEPORT) is not: a second server must fail, not split the traffic.
        acceptor_->set_option(net::socket_base::reuse_address(true));
        acceptor_->bind(endpoint, ec);
        if (ec) {
            throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                                     ": " + ec.message() +
                                     (ec == net::error::address_in_use ? " (another program serves it)" : ""));
        }
        acceptor_->listen(options_.limits.listen_queue);
    }

    void run()
    {
        net::signal_set signals(*contexts_[0], SIGINT, SIGTERM);
        signals.async_wait([this](error_code, int) {
            for (auto &context : contexts_) context->stop();
        });
        accept();
        for (auto &deadlines : deadlines_) sweep(*deadlines);
        std::vector<std::thread> threads;
        for (size_t i = 1; i < contexts_.size(); ++i) {
            threads.emplace_back([context = contexts_[i].get()] {
                auto guard = net::make_work_guard(*context);
                context->run();
            });
        }
        contexts_[0]->run();
        for (auto &context : contexts_) context->stop();
        for (auto &thread : threads) thread.join();
    }

    const ServerLimits &limits() const { return options_.limits; }

    Answer route(const RequestParser &request) const
    {
        const std::string_view target = request.target;
        const size_t mark = target.find('?');
        const std::string_view path = target.substr(0, mark);
        if (!allowed(request.method)) return refusal(405, "Only GET, HEAD and OPTIONS are answered.", kAllow);
        if (path != kSpecificationsPath) return refusal(404, "Not found", {}, false);
        if (request.method == http::verb::options) return {204, {}, kPreflight};
        const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
        thread_local AnswerCache cache;
        const Response &response = cache.find_or_add(query, catalogue_);
        Answer answer{response.status, response.body, {}};
        answer.head_only = request.method == http::verb::head;
        return answer;
    }

    void closed()
    {
        ++closed_;
        --open_;
        // Accepting paused at the cap: take it up again (it looks at the count itself).
        if (paused_.exchange(false)) net::post(*contexts_[0], [this] { accept(); });
    }

private:
    void sweep(Deadlines &deadlines)
    {
        deadlines.sweep.expires_after(std::chrono::milliseconds(500));
        deadlines.sweep.async_wait([this, &deadlines](error_code ec) {
            if (ec) return;
            const auto now = Connection::Clock::now();
            // Closing only cancels: the handlers run later, so the list stays as it is here.
            for (Connection *connection : deadlines.open)
                if (connection->due() < now) connection->close();
            // After many connections have gone, give their memory back to the system
            // (once per sweep at most): a burst of clients must not leave the server large.
            if (&deadlines == deadlines_.front().get() && closed_.load() >= kTrimAfter) {
                closed_ = 0;
                malloc_trim(0);
            }
            sweep(deadlines);
        });
    }

    void configure_tls()
    {
        try {
            tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression |
                             ssl::context::single_dh_use);
            SSL_CTX *native = tls_.native_handle();
            SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
            SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
            if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
                throw std::runtime_error("the TLS 1.2 suites are not available");
            tls_.use_certificate_chain_file(options_.cert);
            tls_.use_private_key_file(options_.key, ssl::context::pem);
            if (SSL_CTX_check_private_key(native) != 1) throw std::runtime_error("the key does not belong to the certificate");
        } catch (const std::exception &error) {
            throw std::runtime_error("the certificate or key cannot be used (" + options_.cert + ", " + options_.key +
                                     "): " + error.what());
        }
    }

    void accept()
    {
        if (open_.load() >= options_.limits.connections) {
            paused_ = true;
            // A connection may have closed before the flag was set: look once more.
            if (open_.load() >= options_.limits.connections || !paused_.exchange(false)) return;
        }
        const size_t index = next_++ % contexts_.size();
        acceptor_->async_accept(*contexts_[index], [this, index](error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors, or the like: try again shortly rather than spin.
                timer_->expires_after(std::chrono::milliseconds(100));
                timer_->async_wait([this](error_code wait) {
                    if (!wait) accept();
                });
                return;
            }
            ++open_;
            socket.set_option(tcp::no_delay(true), ec);
            // The socket belongs to another thread's context: start it there.
            auto connection = std::make_shared<Connection>(std::move(socket), tls_, *this, *deadlines_[index]);
            net::post(connection->executor(), [connection] { connection->start(); });
            accept();
        });
    }

    const ServerOptions &options_;
    const Catalogue &catalogue_;
    ssl::context tls_{ssl::context::tls_server};
    std::vector<std::unique_ptr<net::io_context>> contexts_;
    std::vector<std::unique_ptr<Deadlines>> deadlines_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<net::steady_timer> timer_;
    size_t next_ = 0;
    std::atomic<size_t> open_{0};
    std::atomic<bool> paused_{false};
    std::atomic<size_t> closed_{0};
};

Connection::Connection(tcp::socket socket, ssl::context &tls, Server &server, Deadlines &deadlines)
    : socket_(std::move(socket)), tls_(tls), server_(server), deadlines_(deadlines), buffer_(kBufferLimit)
{
}

Connection::~Connection()
{
    if (listed_) deadlines_.open.erase(*listed_);
    server_.closed();
}

void Connection::start()
{
    // Runs on the connection's own thread, which alone touches its list.
    listed_ = deadlines_.open.insert(deadlines_.open.end(), this);
    due_in(server_.limits().deadline);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
        // Readable with nothing to read: the client has already gone.
        if (!ec && self->socket_.available(ec) > 0 && !ec) self->handshake();
    });
}

void Connection::handshake()
{
    stream_.emplace(std::move(socket_), tls_);
    stream_->async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
        if (!ec) self->read_request();
    });
}

void Connection::read_request()
{
    parser_.emplace(server_.limits());
    due_in(server_.limits().deadline);
    http::async_read_header(*stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, size_t) { self->on_header(ec); });
}

void Connection::on_header(error_code ec)
{
    if (ec) return refuse_parse_error(ec);
    // Refused before its body is read; the body is then dropped with the connection.
    if (!allowed(parser_->method) || parser_->is_done()) return answer(server_.route(*parser_));
    http::async_read(*stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) { self->on_request(ec); });
}

void Connection::on_request(error_code ec)
{
    if (ec) return refuse_parse_error(ec);
    answer(server_.route(*parser_));
}

void Connection::refuse_parse_error(error_code ec)
{
    const ServerLimits &limits = server_.limits();
    if (parser_->refused == 414 || ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        // The head did not fit: when even its first line did not, that line is too long itself.
        if (parser_->refused == 414 || !parser_->line_seen)
            return answer(refusal(414, "The request line is over " + std::to_string(limits.request_line / 1024) + " KiB."));
        if (parser_->refused == 431)
            return answer(refusal(431, "The request has over " + std::to_string(limits.header_fields) + " header fields."));
        return answer(refusal(431, "The request header is over " + std::to_string(limits.header_bytes / 1024) + " KiB."));
    }
    if (ec == http::error::body_limit)
        return answer(refusal(413, "The request body is over " + std::to_string(limits.body / 1024) + " KiB."));
    // Closed between requests or half-way, timed out, reset: nobody to answer.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec.category() != http::make_error_code(http::error::bad_method).category())
        return;
    answer(refusal(400, "The request is not valid HTTP/1.1."));
}

void Connection::answer(Answer reply)
{
    close_ = reply.close = reply.close || !parser_->keep_alive();
    write_answer(reply, out_);
    due_in(server_.limits().deadline);
    net::async_write(*stream_, net::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
        self->on_written(ec);
    });
}

void Connection::on_written(error_code ec)
{
    if (ec) return;
    if (close_) return linger();
    read_request();
}

void Connection::linger()
{
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain_ = std::make_unique<char[]>(kDrainChunk);
    due_in(kLinger);
    drain();
}

void Connection::drain()
{
    socket().async_read_some(net::buffer(drain_.get(), kDrainChunk), [self = shared_from_this()](error_code ec, size_t n) {
        self->drained_ += n;
        if (!ec && self->drained_ < kLingerBytes) self->drain();
    });
}

} // namespace

void run_server(const ServerOptions &options, const Catalogue &catalogue, const std::function<void()> &on_listening)
{
    std::signal(SIGPIPE, SIG_IGN);
    // One descriptor per connection: allow as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    ServerOptions adjusted = options;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < adjusted.limits.connections + 64)
        adjusted.limits.connections = files.rlim_cur > 128 ? files.rlim_cur - 64 : 64;
    // Never destroyed: once it stops the process ends, and unwinding the connections still
    // open would buy nothing.
    auto *server = new Server(adjusted, catalogue);
    server->listen();
    on_listening();
    server->run();
}
} // namespace velmora::catalogue
