// One window per data directory. Two hosts on the same files would save over each
// other, so a later start leaves the data alone and hands over to the open window.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace velmora::shell {

struct InstanceClaim {
    bool already_open = false;
    std::string request_socket; // where the open window listens; empty when unknown
    std::string failure;        // why the data directory cannot be locked; empty when it is held
};

// Takes the data directory's lock (see data_lock.h), held until the process ends;
// the file names where the open window listens. A lock that cannot be taken for any
// other reason than an open window is a failure: without it two windows would save
// over each other.
InstanceClaim claim_data_directory(std::string_view app_id);

// Tells the user why the start stops (an error dialog, or standard error without a
// display) and returns the exit status.
int refuse_start(const InstanceClaim &claim, bool has_display);

// Brings `window` forward whenever a later start on the same data asks for it.
void answer_later_starts(const InstanceClaim &claim, GtkWindow *window);

// For a later start: tells the user the application is already open (a message
// dialog, or a line on standard error without a display) and asks the open window
// to come forward. Returns the exit status: 0 once the dialog is dismissed, 1 without a display.
int hand_over_to_open_window(const InstanceClaim &claim, bool has_display);

} // namespace velmora::shell
