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

/// Most threads one search reads files on.
inline constexpr std::size_t SearchThreadLimit = 8;

/// The threads a search reads files on: one a core, at most `SearchThreadLimit`.
std::size_t search_threads();

/// Searches every document file below `root` (Markdown; plain text too when
/// `show_text_files`) and streams the matching lines on the channel in batches of 64,
/// then one "done" event. The folder is walked on the calling thread and the files are
/// read on `threads` others; the hits go out in the walk's order and, within a file, in
/// line order, exactly as a search reading the files one after another sends them.
/// Fails, sending nothing, when the pattern is empty or longer than 4,096 bytes
/// ("backend.searchLength") or does not compile (`Invalid`).
Result<void> search_workspace(const std::string& root, const records::Query& query, bool show_text_files,
                              const CancelFlag& cancel, const SearchChannel& channel,
                              std::size_t threads = search_threads());

}
