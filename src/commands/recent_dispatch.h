#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The recent list (`recent`, `forgetRecent`, `clearRecent`), kept in step with the
/// desktop's own list: the reply, or none for any other kind.
std::optional<Result<nlohmann::json>> dispatch_recent_request(const Request& request, Engine& engine);

}
