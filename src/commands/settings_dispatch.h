#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The settings record and the first-run flag: the reply, or none for any other kind.
std::optional<Result<nlohmann::json>> dispatch_settings_request(const Request& request, Engine& engine);

}
