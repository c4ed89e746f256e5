#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/providers/adapter.h"
#include "ai/providers/providers.h"
#include "base/result.h"

namespace kavelu::ai {

/// `text` as one path segment of a special URL: tab, line feed and carriage return
/// dropped; controls, space, `"#%/<>?\^{}` and every non-ASCII byte as upper-case %XX.
std::string encode_path_segment(std::string_view text);

/// The streamed generate-content request: the model as one escaped path segment, the
/// query "alt=sse", the key only in its header.
Result<AiRequest> build_gemini_request(const BuiltinProvider& provider, const net::Url& base, std::string_view model,
                                       const AiRequestOptions& options, std::optional<std::string_view> key);

/// Reads one event's data strictly: an error wins, then a block reason, then the
/// first candidate.
Result<ProviderEvent> parse_gemini_event(std::string_view data);

/// The error of a reply with a status outside 200 to 299.
Error classify_gemini_error(const BuiltinProvider& provider, std::uint16_t status, std::string_view body);

}
