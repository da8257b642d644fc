// Serves the built-in pages to the web view from the application's own scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "app_context.h"
#include "worker_pool.h"

namespace velmora::shell {

inline constexpr const char *kPageScheme = "velmora";
inline constexpr const char *kStartPage = "velmora://app/index.html";

// The Content-Type sent for a page path, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// Also answers the host's commands at /host/<name> (POST). `context` and `workers`
// must outlive the web context.
void register_page_scheme(WebKitWebContext *web_context, const AppContext &context, WorkerPool &workers);

} // namespace velmora::shell
