#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The document search kinds that run already: the reply, or none for any other kind.
std::optional<Result<nlohmann::json>> dispatch_search_request(const Request& request, Engine& engine);

}
