/*
 * Asks GIO's default resolver for a URL's proxies and keeps at most the first.
 */
#include "platform/system_proxy.h"

#include <gio/gio.h>

namespace kavelu::platform {

std::optional<std::string> desktop_proxy_for(std::string_view url)
{
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver)
        return std::nullopt;
    std::string text(url);
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, text.c_str(), nullptr, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<std::string> chosen;
    if (proxies && proxies[0] && g_strcmp0(proxies[0], "direct://") != 0)
        chosen = proxies[0];
    // The chosen text is already a copy, so the list can go.
    g_strfreev(proxies);
    return chosen;
}

}
