// Closing the window first lets the page save what is typed but not yet saved.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora::shell {

// The longest the window waits for the page before it closes all the same.
inline constexpr guint kCloseWaitSeconds = 5;

// Holds each request to close `window` (the window manager's close button, Alt+F4) until
// the page in `view` has answered that its saves are done, or kCloseWaitSeconds passed.
void hold_close_for_page(GtkWindow *window, WebKitWebView *view);

} // namespace velmora::shell
