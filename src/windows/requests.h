#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::records {
struct WindowSnapshot;
}

namespace kavelu::windows {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_save_window(const RequestPayload& request);
PayloadVerdict check_reveal_document(const RequestPayload& request);
PayloadVerdict check_reveal_path(const RequestPayload& request);
PayloadVerdict check_reveal_asset(const RequestPayload& request);
PayloadVerdict check_open_external(const RequestPayload& request);
PayloadVerdict check_locate(const RequestPayload& request);

/// Handlers for the calling window: the reply as JSON.
Result<nlohmann::json> run_window_session(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_save_window(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_reveal_document(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_reveal_path(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_reveal_asset(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_open_external(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_locate(const RequestPayload& request, Engine& engine, const std::string& window);
/// `windowClosed`: the engine lets go of the window (`release_window`) and its folders.
Result<nlohmann::json> run_window_closed(const RequestPayload& request, Engine& engine, const std::string& window);

/// Notes the recovery journals the snapshot's tabs name as held by the window it names,
/// so that no other window offers them (`documents::run_recoveries`).
void note_tab_recoveries(Engine& engine, const records::WindowSnapshot& snapshot);

/// Everything the engine holds for a closing window is let go: each of its documents
/// gets a last history version and leaves the open documents (its recovery journal
/// stays, so a restored tab can come back from it), the journals its tabs named are
/// offered to other windows again, and the window's workspace and indexing run are
/// dropped. Never fails; failures along the way are logged.
void release_window(Engine& engine, const std::string& label);

}
