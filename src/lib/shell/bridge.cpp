#include "bridge.h"

#include <exception>
#include <memory>
#include <string>

#include <malloc.h>

#include "command_table.h"

namespace velmora::shell {
namespace {

// The arguments' text is kept as the script engine handed it over: for a whole
// Workspace that is 130 MB, not to be copied again on the main thread.
struct GFreeText {
    void operator()(char *text) const { g_free(text); }
};

struct Request {
    std::string command;
    std::unique_ptr<char, GFreeText> args_json;
};

// An answer travelling from a worker back to the main loop.
struct PendingReply {
    WebKitScriptMessageReply *reply;
    JSCContext *js;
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

CommandReply run_command(const Request &request)
{
    try {
        return dispatch(request.command, request.args_json.get());
    } catch (const std::exception &error) {
        return {false, error.what()};
    }
}

bool read_request(JSCValue *message, Request &request)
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
        request.args_json.reset(jsc_value_to_string(args));
    }
    g_object_unref(command);
    g_object_unref(args);
    return ok;
}

gboolean finish_on_main(gpointer data)
{
    auto *pending = static_cast<PendingReply *>(data);
    send(pending->reply, pending->js, pending->answer);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    delete pending;
    return G_SOURCE_REMOVE;
}

// `give_back_memory`: the command may have used hundreds of megabytes (a whole
// Workspace parsed and written out); what the allocator keeps cached afterwards is
// returned to the system, so that the window's memory does not stay at its peak.
void run_on_worker(WorkerPool &workers, Request request, WebKitScriptMessageReply *reply,
                   JSCContext *js, bool give_back_memory = false)
{
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    // Shared: a task must be copyable, the request's text is not.
    workers.post([request = std::make_shared<Request>(std::move(request)), reply, js, give_back_memory] {
        auto *pending = new PendingReply{reply, js, run_command(*request)};
        if (give_back_memory)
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
    Request request;
    if (!read_request(message, request)) {
        webkit_script_message_reply_return_error_message(reply, "Malformed command request");
        return TRUE;
    }
    const CommandSpec *spec = find_command(request.command);
    JSCContext *js = jsc_value_get_context(message);
    if (spec == nullptr) {
        // Unknown names go to the dispatcher too, which refuses them without running anything.
        send(reply, js, run_command(request));
    } else {
        bool ordered = spec->thread == CommandThread::Main;
        run_on_worker(ordered ? ordered_commands() : workers, std::move(request), reply, js, ordered);
    }
    return TRUE;
}

} // namespace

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
