#include "publish/preflight.h"

#include "base/ascii.h"
#include "conversion/model/walkers.h"

namespace kavelu::publish {

std::optional<std::string> url_host(std::string_view url)
{
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return std::nullopt;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty())
        return std::nullopt;
    return ascii_lower(host);
}

bool link_needs_note(std::string_view href, std::string_view visible_text, std::span<const std::string> kept_hosts)
{
    auto host = url_host(href);
    if (!host)
        return false;
    for (const auto& kept : kept_hosts) {
        std::string listed = ascii_lower(kept);
        if (*host == listed)
            return false;
        if (host->size() > listed.size() && host->ends_with(listed) && (*host)[host->size() - listed.size() - 1] == '.')
            return false;
    }
    return conversion::trim_unicode_space(visible_text) != href;
}

}
