#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "records/edit_records.h"
#include "search/regex.h"

namespace kavelu::search {

inline constexpr std::size_t SearchPatternLimit = 4096;
inline constexpr std::size_t HitsPerBatch = 64;
inline constexpr std::uint64_t HitsPerSearch = 2000;
inline constexpr std::size_t HitTextCharacters = 500;

struct SearchHit {
    /// The root joined with the names below it; bytes that are not UTF-8 as U+FFFD.
    std::string path;
    /// From 1.
    std::uint64_t line = 0;
    /// The line's first 500 characters, its line end included when it falls within them.
    std::string text;

    bool operator==(const SearchHit&) const = default;
};

struct SearchBatch {
    std::vector<SearchHit> hits;
};
struct SearchDone {
    std::uint64_t count = 0;
    bool cancelled = false;
    bool truncated = false;
    std::uint64_t errors = 0;
};
struct SearchFailure {
    Error message;
};
/// One message of a search's channel.
using SearchEvent = std::variant<SearchBatch, SearchDone, SearchFailure>;

/// Where a search's events go: takes one message's JSON text, true when it was taken.
using SearchChannel = std::function<bool(const std::string& message)>;

/// The compact JSON text of an event: `type` first, then its keys in declared order.
std::string search_event_json(const SearchEvent& event);

/// Hands the event to the channel; false when the channel did not take it.
bool send_search_event(const SearchChannel& channel, const SearchEvent& event);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

/// What the per-line consumer of one file refers to.
struct SearchSink {
    std::atomic<bool>& cancel;
    std::uint64_t& count;
    /// Present for a whole-word search.
    const Regex* whole_word = nullptr;
    std::vector<SearchHit>& batch;
    const SearchChannel& channel;
    const std::string& path;
};

/// One matching line of the file: records it unless the search was cancelled, is full,
/// or (whole-word) no match in the line stands as a word; sends a full batch. True to
/// go on with the file. A line that is not UTF-8 fails.
Result<bool> collect_search_hit(SearchSink& sink, std::uint64_t line, std::string_view bytes);

/// Searches every document file below `root` (Markdown; plain text too when
/// `show_text_files`) and streams the matching lines on the channel in batches of 64,
/// then one "done" event. Fails, sending nothing, when the pattern is empty or longer
/// than 4,096 bytes ("backend.searchLength") or does not compile (`Invalid`).
Result<void> search_workspace(const std::string& root, const records::Query& query, bool show_text_files,
                              const CancelFlag& cancel, const SearchChannel& channel);

}
