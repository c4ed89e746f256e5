#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "net/url.h"
#include "records/ai_records.h"

namespace kavelu::ai {

/// The protocol a provider speaks; indexes the protocol adapters.
enum class ProviderKind : std::uint8_t { ChatCompletions = 0, Messages = 1, Gemini = 2 };

struct BuiltinProvider {
    std::string_view id;
    /// Without a trailing "/"; empty for "custom", whose base URL is the writer's.
    std::string_view base_url;
    ProviderKind kind;
};

/// The six providers, in their fixed order.
std::span<const BuiltinProvider> builtin_providers();
/// The row whose id is exactly `id`.
const BuiltinProvider* provider_entry(std::string_view id);

/// The URL a test names in the environment variable, when it is http or https on a
/// loopback host; none otherwise.
std::optional<net::Url> hooked_test_url(const char* variable);

/// The base URL requests go to: the row's, or the writer's custom one after its checks.
Result<net::Url> resolve_ai_endpoint(const records::AiConfig& config);
/// What every save of the settings passes: lengths, the provider, a custom base URL
/// that is given, the proxy.
Result<void> check_ai_connection_settings(const records::AiConfig& config);
/// What a run and the key test pass before anything is sent: the above, an endpoint
/// that resolves and a model.
Result<void> check_ai_service_settings(const records::AiConfig& config);

/// "backend.invalid" with the label `subject` set to the key given.
Error invalid_subject(std::string_view subject);

}

namespace kavelu::ai {

/// A provider and model named outside the settings (an action's own model).
Result<void> check_model_choice(const records::ModelChoice& choice);

}
