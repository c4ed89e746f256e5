#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ai/providers/adapter.h"
#include "ai/providers/providers.h"
#include "base/result.h"

namespace kavelu::ai {

/// The streamed messages request. A key unusable in a header fails before anything
/// is sent.
Result<AiRequest> build_anthropic_request(const BuiltinProvider& provider, const net::Url& base, std::string_view model,
                                          const AiRequestOptions& options, std::optional<std::string_view> key);

/// Reads one event's data strictly: its type decides, "message_stop" ends the answer.
Result<ProviderEvent> parse_anthropic_event(std::string_view data);

/// The error of a reply with a status outside 200 to 299.
Error classify_anthropic_error(const BuiltinProvider& provider, std::uint16_t status, std::string_view body);

}
