#include "main_window.h"

#include <webkit2/webkit2.h>

#include <cstring>

#include "bridge.h"
#include "close_guard.h"
#include "page_scheme.h"

namespace velmora::shell {
namespace {

constexpr int kInitialWidth = 1440;
constexpr int kInitialHeight = 920;
constexpr int kMinimumWidth = 980;
constexpr int kMinimumHeight = 680;

// WebDriver starts the application with this WebKit variable set; only then may
// an automation session take over the window's view.
bool driven_by_webdriver() { return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

WebKitWebContext *new_web_context()
{
    // Ephemeral: WebKit keeps no website data of its own on disk, so nothing of it
    // can land in the application's data directory.
    WebKitWebContext *web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return web_context;
}

WebKitSettings *new_settings()
{
    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages are plain 2D documents: drawing them on the CPU halves the web
    // process's memory and sidesteps GPU driver faults that leave the view blank.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// A link the user clicks that asks for a new window (a specification's source document)
// opens in the system browser; only https addresses, and never without a click.
void open_in_system_browser(WebKitNavigationAction *action)
{
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!webkit_navigation_action_is_user_gesture(action) || !g_str_has_prefix(uri, "https://"))
        return;
    const char *argv[] = {"xdg-open", uri, nullptr};
    // GLib reaps the child itself; a failure leaves the window as it was.
    g_spawn_async(nullptr, const_cast<char **>(argv), nullptr,
                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, nullptr, nullptr);
}

// The window shows only the built-in pages: links and dropped files never replace them.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        open_in_system_browser(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto *navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest *request =
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
    const char *uri = webkit_uri_request_get_uri(request);
    char *scheme = g_uri_parse_scheme(uri);
    bool own = scheme != nullptr && std::strcmp(scheme, kPageScheme) == 0;
    g_free(scheme);
    if (own)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Keep the text-editing menu; drop the browser's navigation and inspection menu.
gboolean on_context_menu(WebKitWebView *, WebKitContextMenu *, GdkEvent *,
                         WebKitHitTestResult *hit, gpointer)
{
    return !webkit_hit_test_result_context_is_editable(hit) &&
           !webkit_hit_test_result_context_is_selection(hit);
}

// A crashed page would leave the window blank: start the pages again, and they read
// the stored Workspace afresh (every change was saved when it was made). A page
// that crashes again at once is left alone rather than restarted in a loop.
void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer)
{
    constexpr gint64 kRestartQuietMicroseconds = 10 * G_USEC_PER_SEC;
    static gint64 last_restart = 0;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    gint64 now = g_get_monotonic_time();
    if (last_restart != 0 && now - last_restart < kRestartQuietMicroseconds)
        return;
    last_restart = now;
    webkit_web_view_load_uri(view, kStartPage);
}

void on_view_close(WebKitWebView *view, gpointer)
{
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

WebKitWebView *on_automation_view(WebKitAutomationSession *, gpointer view)
{
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer view)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), view);
}

WebKitWebView *new_web_view(const AppContext &context, WorkerPool &workers)
{
    WebKitWebContext *web_context = new_web_context();
    register_page_scheme(web_context, context, workers);
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    attach_command_bridge(content, context, workers);
    WebKitSettings *settings = new_settings();

    bool automated = driven_by_webdriver();
    auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", automated, nullptr));
    if (automated) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    return view;
}

} // namespace

GtkWindow *open_main_window(const AppContext &context, WorkerPool &workers)
{
    auto *window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window), "main");
    gtk_window_set_role(window, "main");
    gtk_window_set_title(window, context.config.product_name.c_str());
    gtk_window_set_icon_name(window, context.config.app_id.c_str());
    gtk_window_set_default_size(window, kInitialWidth, kInitialHeight);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebView *view = new_web_view(context, workers);
    // The view's size request is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(view), kMinimumWidth, kMinimumHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    hold_close_for_page(window, view);
    webkit_web_view_load_uri(view, kStartPage);
    gtk_widget_show_all(GTK_WIDGET(window));
    return window;
}

} // namespace velmora::shell
