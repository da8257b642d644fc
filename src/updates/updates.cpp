/*
 * Both update commands return a Failure with not_enabled_text and ignore any version given.
 */
#include "updates/updates.h"

namespace velmora::updates {

Result<std::string> check_for_update() { return Failure{std::string(not_enabled_text)}; }

Result<std::string> install_checked_update(std::string_view) { return Failure{std::string(not_enabled_text)}; }

} // namespace velmora::updates
