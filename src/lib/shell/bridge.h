// The command bridge: the page's invoke operation and the dispatch of its requests.
// The table's main-thread commands run one at a time, in the order they arrive, on
// a thread of their own (so the window never waits for a save); the others run on
// the worker pool. Both answer back through the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "app_context.h"
#include "command_table.h"
#include "worker_pool.h"

namespace velmora::shell {

inline constexpr const char *kBridgeChannel = "velmoraBridge";

// The arguments' text is kept as it was handed over (g_malloc'd): for a whole
// Workspace that is 130 MB, not to be copied again on the main thread.
struct GFreeText {
    void operator()(char *text) const { g_free(text); }
};

struct CommandRequest {
    std::string command;
    std::unique_ptr<char, GFreeText> args_json;
    // Its length in bytes: a NUL within it is part of what was sent, not its end.
    std::size_t args_size = 0;
};

// Called on the main loop with the command's answer.
using CommandDone = std::function<void(CommandReply)>;

// Runs one command on the thread the table names for it (the ordered thread for the
// storage commands, shared by every way in, so their order is kept).
void run_host_command(WorkerPool &workers, CommandRequest request, CommandDone done);

// Starts reading the stored Workspace at once, so the page's first load_workspace finds
// it read; call before the window loads its pages.
void read_workspace_ahead();

// `workers` must outlive the content manager's use.
void attach_command_bridge(WebKitUserContentManager *manager, const AppContext &context,
                           WorkerPool &workers);

} // namespace velmora::shell
