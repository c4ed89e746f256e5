#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::platform {

/// The proxy the desktop's settings name for this URL (through GIO's proxy
/// resolver), or none for a direct connection or when nothing can be learnt.
std::optional<std::string> desktop_proxy_for(std::string_view url);

}
