#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::watches {

/// The most documents one `statuses` request may name.
inline constexpr std::size_t StatusesLimit = 1000;

/// Payload checks, one per kind with a payload.
PayloadVerdict check_events(const RequestPayload& request);
PayloadVerdict check_statuses(const RequestPayload& request);
PayloadVerdict check_status(const RequestPayload& request);

/// Handlers for the calling window: the reply as JSON.
Result<nlohmann::json> run_events(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_statuses(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_status(const RequestPayload& request, Engine& engine, const std::string& window);

}
