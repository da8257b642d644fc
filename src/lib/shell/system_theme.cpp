/*
 * Makes GTK's dark-theme preference follow the desktop settings portal's appearance colour-scheme.
 * The session bus is fetched asynchronously; once it arrives, a SettingChanged subscription is set
 * up first and one Read is issued after it, so a change between the two is not missed. Both paths
 * unwrap the value and set gtk-application-prefer-dark-theme, true only for the value 1.
 */
#include "system_theme.h"

#include <gtk/gtk.h>

#include <cstring>

namespace velmora::shell {
namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *kNamespace = "org.freedesktop.appearance";
constexpr const char *kKey = "color-scheme";
constexpr guint32 kPreferDark = 1;

// The portal wraps the value in one or two variants, depending on the call.
void apply_colour_scheme(GVariant *value)
{
    // The extra reference lets the loop release every layer the same way while the caller's
    // reference stays untouched.
    GVariant *inner = g_variant_ref(value);
    // For example, a Read reply's v(v(uint32 1)) unwraps twice to uint32 1.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        // Any other number, such as 0 or 2, gives false; a value that is not uint32 leaves the
        // setting alone.
        gboolean dark = g_variant_get_uint32(inner) == kPreferDark;
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection *, const char *, const char *, const char *, const char *,
                        GVariant *parameters, gpointer)
{
    const char *name_space = nullptr;
    const char *key = nullptr;
    GVariant *value = nullptr;
    // The &s strings are borrowed from parameters and need no freeing; v yields a new reference,
    // released below.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
        apply_colour_scheme(value);
    g_variant_unref(value);
}

void on_read(GObject *source, GAsyncResult *result, gpointer)
{
    // Errors are not collected; a null reply just leaves the theme as it was.
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr)
        return; // no portal, or it does not know the key
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply_colour_scheme(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void on_bus(GObject *, GAsyncResult *result, gpointer)
{
    GDBusConnection *bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr)
        return;
    // Subscribing before the Read ensures that a change made while the Read is in flight still
    // arrives as a signal.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                       kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_setting_changed, nullptr, nullptr);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
    // The connection stays open for the signal for as long as the process runs.
}

} // namespace

void follow_system_colour_scheme()
{
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

} // namespace velmora::shell
