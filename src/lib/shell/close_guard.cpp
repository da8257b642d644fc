#include "close_guard.h"

namespace velmora::shell {
namespace {

// The page's answer: its function saves what is typed, then waits for every save asked for.
constexpr const char *kAskPage =
    "if (typeof window.velmoraBeforeClose === 'function') await window.velmoraBeforeClose();\n"
    "return true;";

struct CloseGuard {
    GtkWindow *window;
    WebKitWebView *view;
    GCancellable *cancellable;
    bool asked = false;
    bool closing = false;
    guint timeout = 0;
};

void close_now(CloseGuard *guard)
{
    if (guard->closing)
        return;
    guard->closing = true;
    if (guard->timeout != 0)
        g_source_remove(guard->timeout);
    guard->timeout = 0;
    g_cancellable_cancel(guard->cancellable);
    gtk_widget_destroy(GTK_WIDGET(guard->window));
}

// Whatever the page answered, or failed with (a crashed or unloaded page), the window closes.
void on_page_answered(GObject *view, GAsyncResult *result, gpointer data)
{
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    g_clear_object(&value);
    if (!cancelled)
        close_now(static_cast<CloseGuard *>(data));
}

gboolean on_wait_over(gpointer data)
{
    auto *guard = static_cast<CloseGuard *>(data);
    guard->timeout = 0;
    close_now(guard);
    return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *guard = static_cast<CloseGuard *>(data);
    if (guard->closing)
        return FALSE;
    // A second request while the page saves waits for the same answer.
    if (guard->asked)
        return TRUE;
    guard->asked = true;
    guard->timeout = g_timeout_add_seconds(kCloseWaitSeconds, on_wait_over, guard);
    webkit_web_view_call_async_javascript_function(guard->view, kAskPage, -1, nullptr, nullptr, nullptr,
                                                   guard->cancellable, on_page_answered, guard);
    return TRUE;
}

} // namespace

void hold_close_for_page(GtkWindow *window, WebKitWebView *view)
{
    // Kept for the life of the process: a cancelled answer may still arrive after the
    // window is gone, and there is one window.
    auto *guard = new CloseGuard{window, view, g_cancellable_new()};
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), guard);
}

} // namespace velmora::shell
