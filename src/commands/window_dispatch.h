#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// The payload check of the window and system-shell kinds (`saveWindow`,
/// `revealDocument`, `revealPath`, `revealAsset`, `openExternal`, `locate`); none
/// for a kind that is not one of them.
std::optional<std::expected<void, DecodeFailure>> check_window_payload(const Request& request);

/// The arms of the window kinds (`windowSession`, `saveWindow`, `windowClosed`), the
/// system-shell kinds and `locate`, run for the window `label`; none for a kind that
/// is not one of them.
std::optional<Result<nlohmann::json>> dispatch_window_request(const Request& request, Engine& engine,
                                                              const std::string& label);

/// Everything the engine holds for a closing window is let go: each of its documents
/// gets a last history version and leaves the open documents (its recovery journal
/// stays, so a restored tab can come back from it), and the window's workspace and
/// indexing run are dropped. Never fails; failures along the way are logged.
void release_window(Engine& engine, const std::string& label);

}
