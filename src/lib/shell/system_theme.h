// Follows the desktop's light or dark preference. GTK 3 alone only knows its theme
// name; current desktops publish the preference through the settings portal.
#pragma once

namespace velmora::shell {

// Asks the portal without waiting for it and keeps following its changes; where
// there is no portal, GTK's own theme settings apply unchanged.
void follow_system_colour_scheme();

} // namespace velmora::shell
