#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// Runs a decoded request for the window with label `window_label` and answers its
/// reply as JSON or an engine error. Runs on the blocking pool.
Result<nlohmann::json> dispatch_request(Request request, Engine& engine, const std::string& window_label);

/// The `ready` arm: `{"readyMs": …}` measured from the process start, also written to
/// the file `KAVELU_STARTUP_METRICS` names when it is set.
Result<nlohmann::json> handle_ready();

/// The `openedFiles` arm: the paths queued for the window, then, for the focused
/// window, every launch file (taken, so each reaches one window).
Result<nlohmann::json> handle_opened_files(Engine& engine, const std::string& window_label);

}
