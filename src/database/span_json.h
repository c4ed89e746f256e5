#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/edit_records.h"

namespace kavelu::database {

using Span = records::Span;

/// The compact JSON array of the spans, each an object `from`, `to`, `at`.
std::string spans_to_json(const std::vector<Span>& spans);

/// Reads a whole text as a span list (each span an object with its keys in any
/// order, or a three-element array); only white space may follow. A failure is
/// the `Invalid` engine error with the reader's message and position.
Result<std::vector<Span>> spans_from_json(std::string_view text);

}
