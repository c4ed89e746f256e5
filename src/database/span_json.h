#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/result.h"
#include "database/json_text.h"

namespace kavelu::database {

/// One stretch of AI-written text: UTF-16 offsets `from`..`to` and the Unix
/// seconds `at` of the insertion. Stored as given, never interpreted here.
struct Span {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::int64_t at = 0;

    bool operator==(const Span&) const = default;
};

/// The compact JSON array of the spans, each an object `from`, `to`, `at`.
std::string spans_to_json(const std::vector<Span>& spans);
nlohmann::ordered_json spans_to_value(const std::vector<Span>& spans);

/// Reads a JSON array of spans, each an object (keys in any order, others skipped)
/// or a three-element array.
std::expected<std::vector<Span>, json::Failure> read_spans(const nlohmann::ordered_json& value);

/// Reads a whole text as a span list; only white space may follow. A failure is
/// the `Invalid` engine error with the reader's message and position.
Result<std::vector<Span>> spans_from_json(std::string_view text);

}
