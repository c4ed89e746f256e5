#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The most documents one `statuses` request may name.
inline constexpr std::size_t StatusesLimit = 1000;

/// The payload check of `events`, `statuses` and `status`; none for other kinds.
std::optional<std::expected<void, DecodeFailure>> check_watch_payload(const Request& request);

/// The arms of `events`, `statuses` and `status`, which serve any window; none for
/// other kinds.
std::optional<Result<nlohmann::json>> dispatch_watch_request(const Request& request, Engine& engine,
                                                             const std::string& window_label);

}
