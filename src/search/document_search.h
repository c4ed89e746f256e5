#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "records/edit_records.h"
#include "search/regex.h"
#include "text/rope.h"

namespace kavelu::search {

/// Most matches one search of an open document answers with.
inline constexpr std::size_t DocumentMatchLimit = 2000;
/// Largest compiled expression a document search accepts.
inline constexpr std::size_t DocumentRegexSizeLimit = 8u << 20;

struct SearchMatch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const SearchMatch&) const = default;
};

/// The matches of a query in one text, as UTF-16 offsets of the whole the text was
/// taken from, and the changes that would replace them (one per match, none when no
/// replacement was asked for).
struct SearchPlan {
    std::uint64_t revision = 0;
    std::vector<SearchMatch> matches;
    std::vector<records::Change> changes;
    /// A further match existed beyond the ones kept.
    bool truncated = false;
};

/// Every match of `query` in `text` (UTF-8, LF line ends), its offsets counted from
/// `base`. Failures are always `Localized`: "backend.searchLength", one of the named
/// syntax faults, or "backend.regexInvalid" with the expression engine's text.
Result<SearchPlan> search_document(std::string_view text, std::uint64_t base, std::uint64_t revision,
                                   const records::Query& query, const std::optional<std::string>& replacement);

/// The replacement with "$n", "$name", "${…}" and "$$" put in from one match of
/// `regex` in `subject`.
std::string expand_replacement(std::string_view replacement, const Regex& regex, std::string_view subject,
                               const RegexMatch& match);

/// The description of an expression engine's failure as a writer is shown it: its last
/// line, a leading "error: " removed, trimmed.
std::string regex_failure_text(std::string_view message);

/// Most segments, segment text and replacement a writing-view search takes, and most
/// text all its planned changes may insert.
inline constexpr std::size_t TextSearchSegmentLimit = 10000;
inline constexpr std::size_t TextSearchTextLimit = 4u << 20;
inline constexpr std::size_t TextSearchReplacementLimit = 1u << 20;
inline constexpr std::size_t TextSearchInsertLimit = 4u << 20;

/// Searches the writing view's text blocks in order, each counted from its own `from`,
/// keeping the first matches in document order. The revision is the caller's to check.
Result<SearchPlan> handle_text_search(std::uint64_t revision, const std::vector<records::TextSegment>& segments,
                                      const records::Query& query, const std::optional<std::string>& replacement);

/// Searches the UTF-16 range [from, to) of a snapshot of a document's text.
Result<SearchPlan> handle_file_search(const text::Rope& text, std::uint64_t revision, const records::Query& query,
                                      std::uint64_t from, std::uint64_t to,
                                      const std::optional<std::string>& replacement);

nlohmann::json write_search_plan(const SearchPlan& plan);

}
