/*
 * Declares the screenshot checks and handlers under two common signatures, so that a table can
 * hold them as plain function pointers. A handler takes the payload, the engine and the label of
 * the asking window, even where it ignores some of them. The forward header for JSON is enough for
 * these declarations; code that uses a returned value needs the full one.
 */
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
// Passed by reference only, so the declaration will do here and the full engine header stays out
// of the files that include this one.
struct Engine;
}

namespace kavelu::screenshots {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_screenshot_frame(const RequestPayload& request);
PayloadVerdict check_screenshot_shown(const RequestPayload& request);
PayloadVerdict check_screenshot_finish(const RequestPayload& request);
PayloadVerdict check_screenshot_shortcut(const RequestPayload& request);
PayloadVerdict check_screenshot_log(const RequestPayload& request);

/// The handlers of the ten kinds, as the request table runs them.
Result<nlohmann::json> run_screenshot_start(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_frame(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_shown(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_finish(const RequestPayload& request, Engine& engine, const std::string& window);
// Start, cancel, take, shortcut_hold and settings ignore their payload and so have no check above.
Result<nlohmann::json> run_screenshot_cancel(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_take(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_shortcut(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_shortcut_hold(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_settings(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_screenshot_log(const RequestPayload& request, Engine& engine, const std::string& window);

}
