#pragma once

#include <optional>

#include "base/result.h"
#include "net/url.h"
#include "records/ai_records.h"

namespace kavelu::ai {

/// The URL of a custom proxy (its mode is not looked at): scheme, host, port.
Result<net::Url> proxy_url(const records::Proxy& proxy);
/// The checks every save and every use of the proxy settings pass, in every mode.
Result<void> check_proxy_setting(const records::Proxy& proxy);
/// True for localhost, 127.0.0.0/8 and ::1: always reached without a proxy.
bool is_loopback_url(const net::Url& url);

/// The proxy that one request uses.
struct ProxyChoice {
    enum class Kind { System, Direct, Custom } kind = Kind::Direct;
    /// For `Custom`.
    std::optional<net::Url> url;
};
Result<ProxyChoice> choose_proxy(const records::Proxy& proxy, const net::Url& target);

/// How a transport failure reads to the writer.
enum class TransportFailure { Timeout, Connect, Other };
Error classify_ai_transport_error(TransportFailure failure, const ProxyChoice& choice);

}
