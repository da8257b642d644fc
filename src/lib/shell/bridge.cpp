#include "bridge.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <malloc.h>

#include "command_table.h"

namespace velmora::shell {
namespace {

// An answer travelling from a worker back to the main loop.
struct PendingAnswer {
    CommandDone done;
    CommandReply answer;
};

void send(WebKitScriptMessageReply *reply, JSCContext *js, const CommandReply &answer)
{
    if (answer.ok) {
        JSCValue *value = jsc_value_new_string(js, answer.text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
}

CommandReply run_command(const CommandRequest &request)
{
    try {
        return dispatch(request.command, std::string_view(request.args_json.get(), request.args_size));
    } catch (const std::exception &error) {
        return {false, error.what()};
    }
}

bool read_request(JSCValue *message, CommandRequest &request)
{
    if (!jsc_value_is_array(message))
        return false;
    JSCValue *command = jsc_value_object_get_property_at_index(message, 0);
    JSCValue *args = jsc_value_object_get_property_at_index(message, 1);
    bool ok = jsc_value_is_string(command) && jsc_value_is_string(args);
    if (ok) {
        char *command_text = jsc_value_to_string(command);
        request.command = command_text;
        g_free(command_text);
        // As bytes with their length: a script string may hold NUL characters.
        gsize size = 0;
        request.args_json.reset(static_cast<char *>(g_bytes_unref_to_data(jsc_value_to_string_as_bytes(args), &size)));
        request.args_size = size;
    }
    g_object_unref(command);
    g_object_unref(args);
    return ok;
}

gboolean finish_on_main(gpointer data)
{
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer *>(data));
    pending->done(std::move(pending->answer));
    return G_SOURCE_REMOVE;
}

// The stored Workspace as read ahead while the window and its pages load. Touched
// only on the ordered thread: handed to the first load_workspace, and dropped by any
// command that runs before it, as that may change what is stored.
std::optional<CommandReply> &read_ahead()
{
    static std::optional<CommandReply> answer;
    return answer;
}

CommandReply run_ordered(const CommandRequest &request)
{
    std::optional<CommandReply> ahead = std::exchange(read_ahead(), std::nullopt);
    if (ahead && request.command == "load_workspace")
        return std::move(*ahead);
    return run_command(request);
}

// `ordered`: the command runs on the ordered thread. It may have used hundreds of
// megabytes (a whole Workspace parsed and written out); what the allocator keeps
// cached afterwards is returned to the system, so the window's memory does not stay
// at its peak.
void run_on_worker(WorkerPool &workers, CommandRequest request, CommandDone done, bool ordered)
{
    // Shared: a task must be copyable, the request's text is not.
    workers.post([request = std::make_shared<CommandRequest>(std::move(request)), done = std::move(done),
                  ordered] {
        auto *pending = new PendingAnswer{done, ordered ? run_ordered(*request) : run_command(*request)};
        if (ordered)
            malloc_trim(0);
        g_main_context_invoke(nullptr, finish_on_main, pending);
    });
}

// The commands that touch the stored files run here, one at a time in the order
// they were sent, rather than on the main thread: a save of 100,000 devices takes
// a second or more, and the window must keep drawing and taking input meanwhile.
WorkerPool &ordered_commands()
{
    static WorkerPool pool(1);
    return pool;
}

gboolean on_message(WebKitUserContentManager *, JSCValue *message,
                    WebKitScriptMessageReply *reply, gpointer user_data)
{
    auto &workers = *static_cast<WorkerPool *>(user_data);
    CommandRequest request;
    if (!read_request(message, request)) {
        webkit_script_message_reply_return_error_message(reply, "Malformed command request");
        return TRUE;
    }
    JSCContext *js = jsc_value_get_context(message);
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    run_host_command(workers, std::move(request), [reply, js](CommandReply answer) {
        send(reply, js, answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    });
    return TRUE;
}

} // namespace

void run_host_command(WorkerPool &workers, CommandRequest request, CommandDone done)
{
    const CommandSpec *spec = find_command(request.command);
    if (spec == nullptr) {
        // Unknown names go to the dispatcher too, which refuses them without running anything.
        done(run_command(request));
        return;
    }
    bool ordered = spec->thread == CommandThread::Main;
    run_on_worker(ordered ? ordered_commands() : workers, std::move(request), std::move(done), ordered);
}

void read_workspace_ahead()
{
    ordered_commands().post([] {
        read_ahead() = run_command({"load_workspace", std::unique_ptr<char, GFreeText>(g_strdup("{}")), 2});
    });
}

void attach_command_bridge(WebKitUserContentManager *manager, const AppContext &context,
                           WorkerPool &workers)
{
    WebKitUserScript *script = webkit_user_script_new(
        context.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &workers);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel,
                                                                           nullptr);
}

} // namespace velmora::shell
