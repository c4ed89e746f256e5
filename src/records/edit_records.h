#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"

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

template<> struct RecordTraits<Change> {
    static constexpr std::string_view name = "Change";
    static constexpr auto fields = std::make_tuple(
        required<Usize>("from", &Change::from),
        required<Usize>("to", &Change::to),
        required("insert", &Change::insert));
};

template<> struct RecordTraits<Span> {
    static constexpr std::string_view name = "Span";
    static constexpr auto fields = std::make_tuple(
        required<Usize>("from", &Span::from),
        required<Usize>("to", &Span::to),
        required("at", &Span::at));
};

template<> struct RecordTraits<TextSegment> {
    static constexpr std::string_view name = "TextSegment";
    static constexpr auto fields = std::make_tuple(
        required("text", &TextSegment::text),
        required<Usize>("from", &TextSegment::from));
};

template<> struct RecordTraits<Query> {
    static constexpr std::string_view name = "Query";
    static constexpr auto fields = std::make_tuple(
        required("pattern", &Query::pattern),
        required("regex", &Query::regex),
        required("caseSensitive", &Query::case_sensitive),
        defaulted("wholeWord", &Query::whole_word),
        defaulted("lang", &Query::lang));
};

/// The `query` argument of the search command, read straight from its parsed value:
/// as a request's payload, except for the wording of surplus array elements.
inline Expected<Query> read_search_query(const nlohmann::json& value)
{
    return read_value<Query>(value, Surplus::FewerInArray);
}

}
