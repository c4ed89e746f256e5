#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::search {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_text_search(const RequestPayload& request);
PayloadVerdict check_file_search(const RequestPayload& request);
PayloadVerdict check_cancel_search(const RequestPayload& request);

/// Handlers for the calling window: the reply as JSON.
Result<nlohmann::json> run_text_search(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_file_search(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_cancel_search(const RequestPayload& request, Engine& engine, const std::string& window);

}
