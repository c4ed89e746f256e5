#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"
#include "commands/result.h"
#include "engine.h"

namespace kavelu::commands {

/// Whether the kind is one of those whose document another window may not touch.
bool needs_ownership_check(RequestKind kind);

/// Runs the payload reader of the request's kind, when it has one built; the failure
/// is the decoding failure the `request` command rejects the call with.
std::expected<void, DecodeFailure> check_request_payload(const Request& request);

/// The dispatcher proper for every kind the shell does not answer itself: the
/// ownership check, then the kind's arm, then the reply as JSON (keys in byte order).
/// A kind whose subsystem is not built yet answers `Invalid` naming the kind.
Result<nlohmann::json> dispatch_engine_request(Request request, Engine& engine, const std::string& window_label);

}
