/*
 * Declares the entry points for file requests in two families: checks that judge a payload without
 * an engine, and handlers that do the work and reply in JSON. Handlers share one signature, so
 * they can be called alike even where an engine or a window label is not needed. A failure comes
 * back through the Result, not as a JSON reply.
 */
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
// A declaration is enough here because the engine is only passed by reference.
struct Engine;
}

namespace kavelu::files {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_rename_path(const RequestPayload& request);
PayloadVerdict check_create_directory(const RequestPayload& request);
PayloadVerdict check_remove_directory(const RequestPayload& request);
PayloadVerdict check_move_path(const RequestPayload& request);
PayloadVerdict check_trash(const RequestPayload& request);
PayloadVerdict check_read_text(const RequestPayload& request);
PayloadVerdict check_locate_dropped(const RequestPayload& request);
PayloadVerdict check_workspace(const RequestPayload& request);
PayloadVerdict check_directory(const RequestPayload& request);
PayloadVerdict check_rank_files(const RequestPayload& request);

/// Handlers for the calling window: the reply as JSON.
Result<nlohmann::json> run_rename_path(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_create_directory(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_remove_directory(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_move_path(const RequestPayload& request, Engine& engine, const std::string& window);
// Succeeds even when some paths were refused; the reply lists those.
Result<nlohmann::json> run_trash(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_read_text(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_locate_dropped(const RequestPayload& request, Engine& engine, const std::string& window);
// Sets the workspace that run_directory, run_files and run_rank_files look up by the same window
// label.
Result<nlohmann::json> run_workspace(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_directory(const RequestPayload& request, Engine& engine, const std::string& window);
// Has no check above because it reads no payload.
Result<nlohmann::json> run_files(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_rank_files(const RequestPayload& request, Engine& engine, const std::string& window);

}
