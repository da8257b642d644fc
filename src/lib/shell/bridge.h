// The command bridge: the page's invoke operation and the dispatch of its requests.
// The table's main-thread commands run one at a time, in the order they arrive, on
// a thread of their own (so the window never waits for a save); the others run on
// the worker pool. Both answer back through the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include "app_context.h"
#include "worker_pool.h"

namespace velmora::shell {

inline constexpr const char *kBridgeChannel = "velmoraBridge";

// `workers` must outlive the content manager's use.
void attach_command_bridge(WebKitUserContentManager *manager, const AppContext &context,
                           WorkerPool &workers);

} // namespace velmora::shell
