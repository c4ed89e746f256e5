#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::documents {

/// Payload checks of the document kinds.
PayloadVerdict check_open(const RequestPayload& request);
PayloadVerdict check_open_untitled(const RequestPayload& request);
PayloadVerdict check_chunk(const RequestPayload& request);
PayloadVerdict check_edit(const RequestPayload& request);
PayloadVerdict check_authorship(const RequestPayload& request);
PayloadVerdict check_save(const RequestPayload& request);
PayloadVerdict check_rename(const RequestPayload& request);
PayloadVerdict check_close(const RequestPayload& request);
PayloadVerdict check_recover(const RequestPayload& request);
PayloadVerdict check_outline(const RequestPayload& request);
PayloadVerdict check_markdown_ast(const RequestPayload& request);

/// Handlers of the document kinds for the calling window: the reply as JSON.
Result<nlohmann::json> run_open(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_open_untitled(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_recover(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_chunk(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_edit(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_authorship(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_save(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_rename(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_close(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_outline(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_markdown_ast(const RequestPayload& request, Engine& engine, const std::string& window);
/// `recoveries`: the recovery journals, less those another window holds (a document of it
/// open there, or a tab of its last snapshot naming it; `session::recovery_held_elsewhere`).
Result<nlohmann::json> run_recoveries(const RequestPayload& request, Engine& engine, const std::string& window);

}
