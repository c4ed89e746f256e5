#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "markdown/event.h"

namespace kavelu::markdown {

/// Checks what every event stream of the parser promises about its ranges: each lies
/// in the source, starts and ends pair up with equal ranges, an element's content lies
/// inside the element, siblings come in source order, and a leaf's text is the source
/// it came from (resolved references, escapes and code-span joins aside). Gives a
/// description of the first fault, or nothing. Used by the tests and the fuzz target.
std::optional<std::string> find_range_fault(std::string_view source, std::span<const Event> events);

}
