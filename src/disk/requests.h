#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::disk {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_review_conflict(const RequestPayload& request);
PayloadVerdict check_git_review(const RequestPayload& request);
PayloadVerdict check_prepare_disk(const RequestPayload& request);
PayloadVerdict check_disk_chunk(const RequestPayload& request);
PayloadVerdict check_adopt_disk(const RequestPayload& request);
PayloadVerdict check_keep_mine(const RequestPayload& request);

/// How the document stands against its git repository.
Result<nlohmann::json> run_git_review(const RequestPayload& request, Engine& engine, const std::string& window);
/// The requests that review a file changed on disk and take its text or keep the editor's.
Result<nlohmann::json> run_review_conflict(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_prepare_disk(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_disk_chunk(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_adopt_disk(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_keep_mine(const RequestPayload& request, Engine& engine, const std::string& window);

}
