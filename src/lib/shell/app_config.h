// The build's fixed identity as the window needs it, taken from the generated
// build configuration so the host and the pages never disagree.
#pragma once

#include <string>

namespace velmora::shell {

struct AppConfig {
    std::string product_name;     // also the window title
    std::string version;
    std::string app_id;           // names the icon and the desktop entry
    std::string catalogue_origin; // the only remote origin the pages may reach; empty: none
};

AppConfig build_app_config();

// The page's content security policy: five directives joined by "; ".
std::string content_security_policy(const std::string &catalogue_origin);

} // namespace velmora::shell
