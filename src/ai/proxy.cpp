/*
 * Checks proxy settings and picks the route for one request. check_proxy_setting runs on saving
 * and tolerates a custom proxy that is not filled in yet; choose_proxy runs for a given target and
 * needs a complete one. Both build the address through proxy_url, which parses the assembled text
 * and compares the result with what went in. The choice made is needed again by
 * classify_ai_transport_error to tell who could not be reached.
 */
#include "ai/proxy.h"

#include "ai/providers/providers.h"
#include "ai/text_rules.h"
#include "base/ascii.h"

namespace kavelu::ai {

namespace {

std::string_view scheme_text(records::ProxyScheme scheme)
{
    switch (scheme) {
    case records::ProxyScheme::Https:
        return "https";
    case records::ProxyScheme::Socks5:
        // The proxy resolves the target's name: no lookup happens here.
        return "socks5h";
    case records::ProxyScheme::Http:
        break;
    }
    return "http";
}

}

Result<net::Url> proxy_url(const records::Proxy& proxy)
{
    std::string host(trim_white_space(proxy.host));
    // A bare IPv6 address needs brackets, or its colons would run into the port: "::1" with port
    // 8080 becomes "[::1]:8080".
    if (host.find(':') != std::string::npos && !host.starts_with('['))
        host = "[" + host + "]";
    if (host.empty() || proxy.port == 0)
        return fail(invalid_subject("ui.proxy"));
    std::string text = std::string(scheme_text(proxy.scheme)) + "://" + host + ":" + std::to_string(proxy.port);
    auto url = net::parse_url(text);
    // Catches a host field that holds more than a host. "proxy/x" with port 8080 parses with the
    // path "/x:8080" and is refused; a bare "/" is allowed because the parser may add it.
    if (!url || !url->host || url->host->empty() || (!url->path.empty() && url->path != "/") || url->query || url->fragment
        || !url->username.empty() || !url->password.empty())
        return fail(invalid_subject("ui.proxy"));
    // A host that carried its own port or a second colon would not give back ours.
    if (url->effective_port() != proxy.port)
        return fail(invalid_subject("ui.proxy"));
    return *url;
}

Result<void> check_proxy_setting(const records::Proxy& proxy)
{
    if (proxy.host.size() > 253 || proxy.username.size() > 256 || has_control_character(proxy.host)
        || has_control_character(proxy.username))
        return fail(invalid_subject("ui.proxy"));
    if (proxy.mode == records::ProxyMode::Custom && !trim_white_space(proxy.host).empty()) {
        records::Proxy copy = proxy;
        if (copy.port == 0)
            copy.port = 1;
        TRY(proxy_url(copy));
    }
    return {};
}

bool is_loopback_url(const net::Url& url)
{
    if (!url.host)
        return false;
    std::string_view host = *url.host;
    if (kavelu::ascii_equal_folded(host, "localhost"))
        return true;
    while (!host.empty() && (host.front() == '[' || host.front() == ']'))
        host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']'))
        host.remove_suffix(1);
    if (host == "::1")
        return true;
    // The parser gives IPv4 hosts of web URLs in dotted decimal.
    unsigned parts[4];
    char tail;
    std::string copy(host);
    if (std::sscanf(copy.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) == 4) {
        // "%3u" reads values up to 999 and lets spaces and signs through, hence the range and
        // character tests.
        bool dotted = parts[0] <= 255 && parts[1] <= 255 && parts[2] <= 255 && parts[3] <= 255
            && copy.find_first_not_of("0123456789.") == std::string::npos;
        return dotted && parts[0] == 127;
    }
    return false;
}

Result<ProxyChoice> choose_proxy(const records::Proxy& proxy, const net::Url& target)
{
    // Comes before the mode, so a local target is reached even when the custom proxy is
    // incomplete.
    if (is_loopback_url(target))
        return ProxyChoice { ProxyChoice::Kind::Direct, std::nullopt };
    switch (proxy.mode) {
    case records::ProxyMode::System:
        return ProxyChoice { ProxyChoice::Kind::System, std::nullopt };
    case records::ProxyMode::None:
        return ProxyChoice { ProxyChoice::Kind::Direct, std::nullopt };
    case records::ProxyMode::Custom:
        break;
    }
    // A blank host or port 0, which check_proxy_setting lets through, fails here.
    return ProxyChoice { ProxyChoice::Kind::Custom, TRY(proxy_url(proxy)) };
}

Error classify_ai_transport_error(TransportFailure failure, const ProxyChoice& choice)
{
    switch (failure) {
    case TransportFailure::Timeout:
        return localized_error("backend.aiTimeout");
    case TransportFailure::Connect:
        return localized_error(choice.kind == ProxyChoice::Kind::Custom ? "backend.aiProxyConnect" : "backend.aiConnect");
    case TransportFailure::Other:
        break;
    }
    return localized_error("backend.aiStream");
}

}
