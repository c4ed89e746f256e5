#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The default-application status and its claims: the reply, or none for any other kind.
std::optional<Result<nlohmann::json>> dispatch_default_app_request(const Request& request, Engine& engine);

}
