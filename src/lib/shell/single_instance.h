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
};

// Takes an exclusive lock on "velmora.lock" in the application data directory
// (creating the directory), held until the process ends; the file names where the
// open window listens. Where no lock can be taken at all, the claim succeeds:
// never refuse to start.
InstanceClaim claim_data_directory(std::string_view app_id);

// Brings `window` forward whenever a later start on the same data asks for it.
void answer_later_starts(const InstanceClaim &claim, GtkWindow *window);

// For a later start: tells the user the application is already open (a message
// dialog, or a line on standard error without a display) and asks the open window
// to come forward. Returns the exit status: 0 once the dialog is dismissed, 1 without a display.
int hand_over_to_open_window(const InstanceClaim &claim, bool has_display);

} // namespace velmora::shell
