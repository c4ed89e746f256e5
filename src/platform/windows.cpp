/*
 * Gives JSON text a default route: parsed without exceptions, then passed to the host's own
 * `send_channel`.
 */
#include "platform/windows.h"

#include <nlohmann/json.hpp>

namespace kavelu::platform {

bool WindowHost::send_channel_text(const std::string& label, std::uint64_t channel, const std::string& message)
{
    send_channel(label, channel, nlohmann::json::parse(message, nullptr, false));
    return true;
}

}
