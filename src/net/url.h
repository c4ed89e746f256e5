#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavelu::net {

/// An absolute URL in its normal form: scheme and the host of the web schemes in
/// lower case, IPv4 hosts in dotted decimal (shorthand such as 127.1 expanded), IPv6
/// hosts compressed inside brackets, a default port dropped, path segments
/// percent-encoded and dot segments resolved. A query or fragment that is present
/// but empty (a lone "?" or "#") is kept as an empty text, not as none.
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    /// None for a URL without authority ("mailto:x", "localhost:8080/v1").
    std::optional<std::string> host;
    /// None when absent or the scheme's default.
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// The serialised form.
    std::string text() const;
    /// The port in effect: the given one or the scheme's default (none when neither).
    std::optional<std::uint16_t> effective_port() const;

    bool operator==(const Url&) const = default;
};

/// Parses an absolute URL; none when the text is not one.
std::optional<Url> parse_url(std::string_view text);

/// True for the schemes whose hosts are domain names or IP addresses (http, https,
/// ws, wss, ftp).
bool is_web_scheme(std::string_view scheme);

}
