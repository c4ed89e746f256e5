#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/payload_check.h"
#include "records/edit_records.h"
#include "records/record.h"

namespace kavelu::commands {

struct TextSearchRequest {
    std::string id;
    /// The revision the segments were taken from.
    std::uint64_t revision = 0;
    std::vector<records::TextSegment> segments;
    records::Query query;
    /// None asks for the matches alone; a text (the empty one too) also for the changes.
    std::optional<std::string> replacement;
};
struct FileSearchRequest {
    std::string id;
    records::Query query;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::optional<std::string> replacement;
};
struct CancelSearchRequest {
    /// The id the caller gave the search command.
    std::string id;
};

/// The document search kinds' payload check; none for any other kind.
PayloadCheck check_search_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::TextSearchRequest> {
    using R = commands::TextSearchRequest;
    static constexpr std::string_view name = "variant Request::TextSearch";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("revision", &R::revision),
        required("segments", &R::segments),
        required("query", &R::query),
        optional("replacement", &R::replacement));
};
template<> struct RecordTraits<commands::FileSearchRequest> {
    using R = commands::FileSearchRequest;
    static constexpr std::string_view name = "variant Request::FileSearch";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("query", &R::query),
        required<Usize>("from", &R::from),
        required<Usize>("to", &R::to),
        optional("replacement", &R::replacement));
};
template<> struct RecordTraits<commands::CancelSearchRequest> {
    using R = commands::CancelSearchRequest;
    static constexpr std::string_view name = "variant Request::CancelSearch";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}
