#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The payload check of the file, folder and workspace kinds; none for other kinds.
std::optional<std::expected<void, DecodeFailure>> check_files_payload(const Request& request);

/// The arms of the file, folder and workspace kinds for the calling window; none for
/// other kinds.
std::optional<Result<nlohmann::json>> dispatch_files_request(const Request& request, Engine& engine,
                                                             const std::string& window_label);

}
