/*
 * Declares the entry points for history requests in three groups: checks that judge a payload by
 * itself, handlers that work on the engine for one window, and writers that turn history records
 * into JSON. The checks need neither engine nor window, so a payload can be judged before either
 * is at hand. Failures of a handler travel in its Result.
 */
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"
#include "database/version.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::database {
struct HistoryStats;
}

namespace kavelu::history {

// Used by reference alone here, so a forward declaration is enough; code that builds or reads one
// needs the full definition.
struct Restored;

/// Payload checks, one per kind with a payload.
PayloadVerdict check_history_list(const RequestPayload& request);
PayloadVerdict check_history_text(const RequestPayload& request);
PayloadVerdict check_history_compare(const RequestPayload& request);
PayloadVerdict check_history_restore(const RequestPayload& request);
PayloadVerdict check_history_restore_block(const RequestPayload& request);
PayloadVerdict check_history_name(const RequestPayload& request);
PayloadVerdict check_history_forget(const RequestPayload& request);
PayloadVerdict check_history_seal(const RequestPayload& request);

/// Handlers of the history kinds for the calling window: the reply as JSON.
Result<nlohmann::json> run_history_list(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_text(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_compare(const RequestPayload& request, Engine& engine, const std::string& window);
// Yields plain text where the other handlers yield JSON, so it does not fit a table typed for JSON
// handlers.
Result<std::string> run_history_compare_text(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_restore(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_restore_block(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_name(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_forget(const RequestPayload& request, Engine& engine, const std::string& window);
// Clearing and statistics have no check above, yet take the payload so that their signature
// matches the other JSON handlers.
Result<nlohmann::json> run_history_clear(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_stats(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_history_seal(const RequestPayload& request, Engine& engine, const std::string& window);

/// The reply records of the history kinds.
nlohmann::json write_version(const Version& version);
nlohmann::json write_versions(const std::vector<Version>& versions);
nlohmann::json write_restored(const Restored& restored);
nlohmann::json write_history_stats(const database::HistoryStats& stats);

}
