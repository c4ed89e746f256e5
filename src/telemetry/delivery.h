#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/context.h"

namespace kavelu::telemetry {

/// The longest one delivery may take, from connecting to the answer's head.
inline constexpr std::chrono::milliseconds DeliveryTimeout { 10'000 };

/// Posts events over HTTP(S) with libcurl: a new connection per event, no retries, no
/// redirects followed, the environment's proxies except for a loopback host, and a
/// 2xx status as the only success. The answer's body is never read.
class CurlTransport final : public TelemetryTransport {
public:
    explicit CurlTransport(std::chrono::milliseconds timeout = DeliveryTimeout)
        : m_timeout(timeout)
    {
    }
    std::optional<std::string> send(const std::string& url, std::string_view body) override;

private:
    std::chrono::milliseconds m_timeout;
};

/// The URL's scheme in lower case, or none when the text is not a URL.
std::optional<std::string> url_scheme(const std::string& text);

/// "localhost" in any letter case, an IPv4 address of 127.0.0.0/8 or ::1 (with or
/// without its brackets).
bool is_loopback_host(std::string_view host);

}
