#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_convert(const RequestPayload& request);
PayloadVerdict check_conversion(const RequestPayload& request);
PayloadVerdict check_cancel_conversion(const RequestPayload& request);
PayloadVerdict check_release_conversion(const RequestPayload& request);
PayloadVerdict check_accept_import(const RequestPayload& request);

/// `convert`: the new job's id. `conversion`: its progress. `cancelConversion` and
/// `releaseConversion`: null. Each only for the window that started the job.
Result<nlohmann::json> run_convert(const RequestPayload& payload, Engine& engine, const std::string& window);
Result<nlohmann::json> run_conversion(const RequestPayload& payload, Engine& engine, const std::string& window);
Result<nlohmann::json> run_cancel_conversion(const RequestPayload& payload, Engine& engine, const std::string& window);
Result<nlohmann::json> run_release_conversion(const RequestPayload& payload, Engine& engine, const std::string& window);
/// `acceptImport`: the new document's `DocumentInfo`.
Result<nlohmann::json> run_accept_import(const RequestPayload& payload, Engine& engine, const std::string& window);

}
