#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavelu::records {

/// One replacement in a document's text; offsets in UTF-16 code units, `to` excluded.
/// The reader does not order or bound them.
struct Change {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string insert;
    bool operator==(const Change&) const = default;
};

/// A stretch of AI-written text and when it was inserted (Unix seconds).
struct Span {
    std::size_t from = 0;
    std::size_t to = 0;
    std::int64_t at = 0;
    bool operator==(const Span&) const = default;
};

/// One text block of the writing view, as the front end holds it.
struct TextSegment {
    std::string text;
    std::size_t from = 0;
    bool operator==(const TextSegment&) const = default;
};

/// What a search looks for and how.
struct Query {
    std::string pattern;
    bool regex = false;
    bool case_sensitive = false;
    bool whole_word = false;
    std::string lang;
    bool operator==(const Query&) const = default;
};

}
