#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelu::diff {

/// The longest difference text handed out, in Unicode scalar values.
inline constexpr std::size_t unified_diff_limit = 131072;

struct UnifiedDiff {
    std::string diff;
    /// The whole difference was longer than `unified_diff_limit` and was cut.
    bool truncated = false;
};

/// The line difference of two UTF-8 texts in the unified format, labelled
/// "disk / HEAD" (old) and "Kavelu" (new), with 3 lines of context, compared
/// under a deadline of 0.5 s and cut to `unified_diff_limit` characters.
/// Lines end after LF, CRLF or a lone CR; equal texts give an empty text.
UnifiedDiff unified_diff_text(std::string_view old_text, std::string_view new_text);

}
