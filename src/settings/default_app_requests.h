#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::settings {

/// The default-application kinds: the desktop's choice for Markdown and plain-text
/// files, and claims of it. An engine without a desktop answers "not supported".
Result<nlohmann::json> run_default_app(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_set_default_app(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_set_text_default_app(const RequestPayload& request, Engine& engine, const std::string& window);

}
