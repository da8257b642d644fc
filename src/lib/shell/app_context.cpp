/*
 * Registers the two compiled-in resource bundles and assembles the AppContext that the window is
 * built from. It holds the build configuration, the policy derived from that configuration's
 * catalogue origin, the pages bundle, and the bridge script text read out of the shell bundle.
 * Both bundles are registered before anything reads them.
 */
#include "app_context.h"

#include <stdexcept>

extern "C" {
void velmora_pages_register_resource(void);
GResource *velmora_pages_get_resource(void);
void velmora_shell_register_resource(void);
GResource *velmora_shell_get_resource(void);
}

namespace velmora::shell {
namespace {

std::string read_shell_text(const char *path)
{
    // The looked-up bytes are copied into a std::string and then released, so the text returned
    // does not depend on the resource's lifetime.
    GBytes *bytes = g_resource_lookup_data(velmora_shell_get_resource(), path,
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr)
        throw std::runtime_error(std::string("built-in resource missing: ") + path);
    gsize size = 0;
    auto data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

} // namespace

AppContext build_app_context()
{
    velmora_pages_register_resource();
    velmora_shell_register_resource();

    AppContext context;
    context.config = build_app_config();
    context.content_policy = content_security_policy(context.config.catalogue_origin);
    context.pages = velmora_pages_get_resource();
    // A null pages bundle stops the build with an exception rather than leaving the window with
    // nothing to load.
    if (context.pages == nullptr)
        throw std::runtime_error("the built-in pages are missing");
    context.bridge_script = read_shell_text("/shell/bridge.js");
    return context;
}

} // namespace velmora::shell
