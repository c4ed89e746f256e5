#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace kavelu::markdown {

/// One heading of a document.
struct OutlineEntry {
    uint8_t level = 1;
    /// The visible text: text and code content, a space for each line break.
    std::string text;
    /// UTF-16 code units of the text before the heading's first character.
    uint64_t from = 0;
    /// Counted from 1.
    uint64_t line = 1;
};

/// The headings of one revision of a document, in document order.
struct Outline {
    uint64_t revision = 0;
    std::vector<OutlineEntry> headings;
};

/// The largest text that is outlined: 10 MiB of UTF-8.
constexpr size_t outline_text_limit = 10u * 1024 * 1024;

/// The outline of a document's text at `revision`. Front matter is read as a metadata
/// block, never as headings; a text over 10 MiB fails with "backend.limit" and is
/// not parsed.
Result<Outline> handle_outline(std::string_view text, uint64_t revision);

/// The reply of the `outline` request: {"headings": [{"from", "level", "line", "text"}],
/// "revision"}.
nlohmann::json write_outline(const Outline& outline);

}
