// The one application window "main" and the web view that shows the built-in pages.
#pragma once

#include <gtk/gtk.h>

#include "app_context.h"
#include "worker_pool.h"

namespace velmora::shell {

// Builds the window and starts loading the start page. Closing it quits the main loop.
// `context` and `workers` must outlive the window.
GtkWindow *open_main_window(const AppContext &context, WorkerPool &workers);

} // namespace velmora::shell
