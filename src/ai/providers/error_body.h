#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kavelu::ai {

/// The short lower-case text of a provider's JSON error body: its error object's
/// "code", "type", "status", each "details" element's "reason" and "message", the
/// texts among them joined by spaces. Empty for anything it does not understand. It
/// only ever chooses a message key; it is never shown or logged.
std::string parse_ai_error_body(std::string_view body);

/// "backend.aiHttp" with the value `status` and the label `reason`.
Error ai_http_error(std::uint16_t status, std::string_view reason);

}
