#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "requests/request.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::requests {

/// Runs a decoded request for the window with label `window_label` and answers its
/// reply as JSON or an engine error. Runs on the blocking pool. A kind whose row names
/// a document's owner is refused for any other window first; a kind without a handler
/// answers `Invalid` naming the kind.
Result<nlohmann::json> dispatch_request(Request request, Engine& engine, const std::string& window_label);

/// As `dispatch_request`, for a kind with a text handler: its reply as the JSON text
/// the handler wrote. Any other kind's reply value is written out.
Result<std::string> dispatch_request_text(Request request, Engine& engine, const std::string& window_label);

/// Runs the payload reader of the request's kind; the failure is the decoding failure
/// the `request` command rejects the call with.
PayloadVerdict check_request_payload(const Request& request);

/// The document id a payload names, as the ownership check reads it: the `id` member,
/// or the array form's first element, when it is a string.
std::optional<std::string> payload_document_id(const RequestPayload& payload);

/// The `ready` arm: `{"readyMs": …, "telemetryEndpoint": …}`, the time measured from
/// the process start (also written to the file `KAVELU_STARTUP_METRICS` names when it is
/// set) and whether this run has a statistics server to send to; to the first window
/// after a damaged database was moved aside, also `databaseSetAside`, where it went.
Result<nlohmann::json> handle_ready(Engine& engine);

/// The `openedFiles` arm: the paths queued for the window, then, for the focused
/// window, every launch file (taken, so each reaches one window).
Result<nlohmann::json> handle_opened_files(Engine& engine, const std::string& window_label);

/// The handlers of `ready`, `openedFiles` and `firstRun` as the table runs them.
Result<nlohmann::json> run_ready(const RequestPayload& payload, Engine& engine, const std::string& window);
Result<nlohmann::json> run_opened_files(const RequestPayload& payload, Engine& engine, const std::string& window);
Result<nlohmann::json> run_first_run(const RequestPayload& payload, Engine& engine, const std::string& window);

}
