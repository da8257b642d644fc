#include "page_scheme.h"

#include <array>
#include <exception>
#include <string>
#include <utility>

#include "bridge.h"
#include "wire.h"

namespace velmora::shell {
namespace {

constexpr std::string_view kResourcePrefix = "/pages";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
}};

SoupMessageHeaders *response_headers(const AppContext &context, std::string_view content_type)
{
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // Set through the headers: the response's own content type is not sent as a header,
    // and style sheets are refused under nosniff without one.
    soup_message_headers_set_content_type(headers, std::string(content_type).c_str(), nullptr);
    return headers;
}

void finish(WebKitURISchemeRequest *request, const AppContext &context, GBytes *body,
            guint status, const char *reason, std::string_view content_type)
{
    GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(response, response_headers(context, content_type));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A response whose body is `text`, kept as it is until sent.
void finish_text(WebKitURISchemeRequest *request, const AppContext &context, std::string text, guint status,
                 const char *reason, std::string_view content_type)
{
    auto *kept = new std::string(std::move(text));
    GBytes *body = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                              [](gpointer data) { delete static_cast<std::string *>(data); }, kept);
    finish(request, context, body, status, reason, content_type);
    g_bytes_unref(body);
}

// The catalogue's look-ups, answered here from the built-in dataset so they work without
// a network; the same wire format and matching as the team server.
void serve_specifications(WebKitURISchemeRequest *request, const AppContext &context)
{
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const size_t question = uri.find('?');
    std::string_view query = question == std::string_view::npos ? std::string_view() : uri.substr(question + 1);
    query = query.substr(0, query.find('#'));
    catalogue::Response answer;
    try {
        answer = catalogue::specifications(*catalogue::Catalogue::builtin(), catalogue::decode_form(query));
    } catch (const std::exception &) {
        answer = {500, std::string("{\"error\":\"The built-in catalogue cannot be read.\"}")};
    }
    const char *reason = answer.status == 200 ? "OK" : answer.status == 400 ? "Bad Request" : "Internal Server Error";
    finish_text(request, context, std::move(answer.body), static_cast<guint>(answer.status), reason,
                "application/json");
}

struct SchemeServices {
    const AppContext *context;
    WorkerPool *workers;
};

constexpr std::string_view kHostPrefix = "/host/";
// What the pages' own requests carry and a form or another origin's page cannot: the
// pages' origin, a JSON body and a header of the application's own (which no form
// sends, and which another origin could send only after a preflight this scheme never
// answers). WebKit names the origin of a same-origin request only in its Referer.
constexpr std::string_view kPagesOrigin = "velmora://app";
constexpr const char *kCommandHeader = "Velmora-Command";
constexpr std::string_view kCommandHeaderValue = "1";

bool from_the_pages(WebKitURISchemeRequest *request)
{
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr)
        return false;
    const char *origin = soup_message_headers_get_one(headers, "Origin");
    const char *referrer = soup_message_headers_get_one(headers, "Referer");
    const char *marker = soup_message_headers_get_one(headers, kCommandHeader);
    const char *type = soup_message_headers_get_content_type(headers, nullptr);
    const std::string pages_prefix = std::string(kPagesOrigin) + "/";
    return (origin == nullptr || std::string_view(origin) == kPagesOrigin) && referrer != nullptr &&
           std::string_view(referrer).starts_with(pages_prefix) && marker != nullptr &&
           std::string_view(marker) == kCommandHeaderValue && type != nullptr &&
           g_ascii_strcasecmp(type, "application/json") == 0;
}

// The request's whole body as one NUL-ended g_malloc'd text, its length in `size`
// (NUL bytes within it included); null when it cannot be read.
char *read_body(WebKitURISchemeRequest *request, gsize &size)
{
    size = 0;
    GInputStream *body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) {
        size = 2;
        return g_strdup("{}");
    }
    gsize capacity = 1 << 20;
    // Sized from the request where it says, so a 130 MB body is not copied while growing.
    if (SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request)) {
        goffset length = soup_message_headers_get_content_length(headers);
        if (length > 0)
            capacity = static_cast<gsize>(length);
    }
    char *text = static_cast<char *>(g_malloc(capacity + 1));
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            text = static_cast<char *>(g_realloc(text, capacity + 1));
        }
        gssize got = g_input_stream_read(body, text + size, capacity - size, nullptr, nullptr);
        if (got < 0) {
            g_free(text);
            text = nullptr;
            break;
        }
        if (got == 0)
            break;
        size += static_cast<gsize>(got);
    }
    g_object_unref(body);
    if (text != nullptr)
        text[size] = '\0';
    return text;
}

// POST /host/<command> with the arguments' JSON as the body: the way in for the
// commands whose arguments or answers are a whole Workspace. Bytes cross between the
// processes as they are, where the message channel turns them into script strings.
// An answer is the reply's JSON; a refusal is its plain text with status 422.
void serve_host_command(WebKitURISchemeRequest *request, const SchemeServices &services)
{
    const AppContext &context = *services.context;
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    std::string command(path.substr(kHostPrefix.size()));
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::string_view(method) != "POST") {
        finish_text(request, context, "Commands are sent with POST.", 405, "Method Not Allowed", kPlainText);
        return;
    }
    if (!from_the_pages(request)) {
        finish_text(request, context, "Commands are taken only from the application's own pages.", 403, "Forbidden",
                    kPlainText);
        return;
    }
    gsize size = 0;
    CommandRequest call{command, std::unique_ptr<char, GFreeText>(read_body(request, size)), size};
    if (!call.args_json) {
        finish_text(request, context, "The command's arguments could not be read.", 400, "Bad Request", kPlainText);
        return;
    }
    g_object_ref(request);
    run_host_command(*services.workers, std::move(call), [request, &context](CommandReply answer) {
        if (answer.ok)
            finish_text(request, context, std::move(answer.text), 200, "OK", "application/json");
        else
            finish_text(request, context, std::move(answer.text), 422, "Unprocessable Content", kPlainText);
        g_object_unref(request);
    });
}

void serve_page(WebKitURISchemeRequest *request, gpointer user_data)
{
    const auto &services = *static_cast<const SchemeServices *>(user_data);
    const AppContext &context = *services.context;
    const std::string_view request_path = webkit_uri_scheme_request_get_path(request);
    if (request_path.starts_with(kHostPrefix)) {
        serve_host_command(request, services);
        return;
    }
    if (request_path == catalogue::kSpecificationsPath) {
        serve_specifications(request, context);
        return;
    }
    char *path = g_uri_unescape_string(request_path.data(), nullptr);
    std::string resource_path = std::string(kResourcePrefix) + (path ? path : "");
    // Decompressed here, on request; nothing is read from disk.
    GBytes *body = g_resource_lookup_data(context.pages, resource_path.c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (body != nullptr) {
        finish(request, context, body, 200, "OK", content_type_for(path ? path : ""));
    } else {
        static const char kNotFound[] = "Not found";
        GBytes *text = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
        finish(request, context, text, 404, "Not Found", kPlainText);
        body = text;
    }
    g_bytes_unref(body);
    g_free(path);
}

} // namespace

std::string_view content_type_for(std::string_view path)
{
    for (const auto &[extension, type] : kContentTypes) {
        if (path.size() > extension.size() && path.ends_with(extension))
            return type;
    }
    return "application/octet-stream";
}

void register_page_scheme(WebKitWebContext *web_context, const AppContext &context, WorkerPool &workers)
{
    auto *services = new SchemeServices{&context, &workers};
    webkit_web_context_register_uri_scheme(web_context, kPageScheme, serve_page, services,
                                           [](gpointer data) { delete static_cast<SchemeServices *>(data); });
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

} // namespace velmora::shell
