#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

namespace kavelu::ai {

/// What a run or the key test asks of a provider.
struct AiRequestOptions {
    std::string system;
    std::string user;
    /// The most output tokens; none for the provider's own limit.
    std::optional<std::uint32_t> max_tokens;
};

/// One header of a request. A sensitive one (a key) is never written anywhere.
struct AiHeader {
    std::string name;
    std::string value;
    bool sensitive = false;
};

/// A request ready to send; the proxy and time limits belong to the client.
struct AiRequest {
    std::string method;
    net::Url url;
    std::vector<AiHeader> headers;
    std::string body;
};

/// What one event of a streamed answer says.
struct ProviderEvent {
    std::string text;
    /// The provider has said that the answer is complete.
    bool done = false;
};

/// The base URL with its path, less its trailing slashes, followed by `path`; the
/// rest of the URL (its query included) unchanged.
net::Url endpoint_with_path(net::Url base, std::string_view path);

/// True when `value` can go into a header: no byte below 0x20 but tab, and no 0x7F.
bool is_header_safe(std::string_view value);

/// True when the text is empty or holds only Unicode white space.
bool is_blank_text(std::string_view text);

}
