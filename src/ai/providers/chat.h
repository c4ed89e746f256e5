#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ai/providers/adapter.h"
#include "ai/providers/providers.h"
#include "base/result.h"

namespace kavelu::ai {

/// The streamed chat-completions request of `provider` (any with that protocol,
/// "custom" included). A key unusable in a header fails before anything is sent.
Result<AiRequest> build_chat_request(const BuiltinProvider& provider, const net::Url& base, std::string_view model,
                                     const AiRequestOptions& options, std::optional<std::string_view> key);

/// Reads one event's data: "[DONE]", or one chunk read strictly (a repeated or
/// mistyped key, or text after the value, makes it unreadable).
Result<ProviderEvent> parse_chat_event(std::string_view data);

/// The error of a reply with a status outside 200 to 299.
Error classify_chat_error(const BuiltinProvider& provider, std::uint16_t status, std::string_view body);

}
