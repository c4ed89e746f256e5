/*
 * Ties the members of the edit records to their JSON keys, so the generic reader can build a
 * Change, Span, TextSegment or Query from a parsed value. The traits must be declared before
 * read_value is used on these types, as read_search_query does at the end.
 */
#pragma once

#include <string_view>
#include <tuple>

#include "base/record.h"
#include "records/edit_records.h"

namespace kavelu::records {

template<> struct RecordTraits<Change> {
    static constexpr std::string_view name = "Change";
    static constexpr auto fields = std::make_tuple(
        required<Usize>("from", &Change::from),
        required<Usize>("to", &Change::to),
        required("insert", &Change::insert));
};

// Like those of Change, these offsets are listed without any check that from comes before to.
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

// A search may leave out wholeWord and lang, which then are false and empty; the other three keys
// must be present.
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
    // A value that does not fit comes back as the error of the Expected; this function does not
    // examine the pattern itself.
    return read_value<Query>(value, Surplus::FewerInArray);
}

}
