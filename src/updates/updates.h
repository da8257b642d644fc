// The two update commands. This build carries no in-application updater, so
// both refuse at once: nothing is fetched, installed or restarted.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace velmora::updates {

inline constexpr std::string_view not_enabled_text = "Signed updates are not enabled in this installation";

Result<std::string> check_for_update();

Result<std::string> install_checked_update(std::string_view version);

} // namespace velmora::updates
