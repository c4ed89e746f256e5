#pragma once

#include <nlohmann/json_fwd.hpp>

#include "ai/credentials.h"
#include "base/payload_fwd.h"
#include "base/result.h"
#include "records/ai_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::ai {

/// Sends one minimal request ("hi", at most one token) with the stored settings and
/// key; {"ok": true} once the provider accepts its head, else the provider's error.
Result<nlohmann::json> test_ai_key(Engine& engine);
/// The exchange itself, on the calling thread.
Result<nlohmann::json> test_ai_key_request(const records::AiConfig& settings, const AiSecrets& secrets);

Result<nlohmann::json> run_ai_test_key(const RequestPayload& request, Engine& engine, const std::string& window);

}
