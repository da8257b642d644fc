/*
 * Turns the generated build constants into the window's AppConfig, and builds the page's content
 * security policy, whose connect-src lets the pages reach the catalogue origin as well as their
 * own.
 */
#include "app_config.h"

#include <velmora/build_config.h>

namespace velmora::shell {

AppConfig build_app_config()
{
    return AppConfig{
        .product_name = std::string(velmora::build::product_name),
        .version = std::string(velmora::build::version),
        .app_id = std::string(velmora::build::app_id),
        .catalogue_origin = std::string(velmora::build::desktop_catalogue_origin),
    };
}

std::string content_security_policy(const std::string &catalogue_origin)
{
    // An empty origin adds nothing, so connect-src stays "'self'" alone; a non-empty origin O
    // gives "connect-src 'self' O", with one space before it.
    return "default-src 'self' customprotocol: asset:; "
           "connect-src 'self'" + (catalogue_origin.empty() ? "" : " " + catalogue_origin) + "; "
           "img-src 'self' asset: data: blob:; "
           "style-src 'self' 'unsafe-inline'; "
           "script-src 'self'; "
           // The pages submit no form anywhere: their dialogs close through script.
           "form-action 'none'";
}

} // namespace velmora::shell
