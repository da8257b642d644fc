// Everything the window needs, built once before the window exists.
#pragma once

#include <gio/gio.h>

#include <string>

#include "app_config.h"

namespace velmora::shell {

struct AppContext {
    AppConfig config;
    std::string content_policy;
    GResource *pages = nullptr;  // the built-in pages, compressed; owned by GLib
    std::string bridge_script;   // placed in the page before its own scripts
};

// Throws std::runtime_error when a built-in resource is missing.
AppContext build_app_context();

} // namespace velmora::shell
