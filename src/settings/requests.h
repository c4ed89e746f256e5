#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::settings {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_configure(const RequestPayload& request);

/// Handlers for the calling window: the reply as JSON.
Result<nlohmann::json> run_settings(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_configure(const RequestPayload& request, Engine& engine, const std::string& window);

}
