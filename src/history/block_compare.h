#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/edit_records.h"

namespace kavelu::history {

/// What the first characters of one line make of it. Only `Fence` carries a
/// marker and its run, only `ListItem` its indent.
struct LineKind {
    enum class Tag { Blank, Fence, TableRow, Heading, ListItem, Text };
    Tag tag = Tag::Text;
    char marker = 0;
    std::size_t run = 0;
    std::size_t indent = 0;

    bool operator==(const LineKind&) const = default;
};

/// A stretch [from, to) in UTF-16 code units.
struct UnitRange {
    std::size_t from = 0;
    std::size_t to = 0;

    bool operator==(const UnitRange&) const = default;
};

/// One line of a text, without its line feed.
struct TextLine {
    std::string_view text;
    std::size_t byte_start = 0;
    UnitRange units;
};

/// One Markdown block: its lines' stretch of the whole text, the line feeds
/// between them included, the one after the last excluded.
struct TextBlock {
    std::string_view text;
    std::size_t byte_start = 0;
    UnitRange units;

    bool operator==(const TextBlock&) const = default;
};

enum class BlockStatus { Same, Removed, Changed, Added };

struct ComparisonBlock {
    BlockStatus status = BlockStatus::Same;
    std::optional<UnitRange> old_range;
    std::optional<UnitRange> new_range;
    /// The old block's text for a removed or changed block, the new one's for an
    /// added block, empty for a block both texts share.
    std::string text;
    /// For a changed block, what of `text` the new block no longer has, relative
    /// to the start of `text`, ascending, no two touching.
    std::vector<UnitRange> removed_chars;

    bool operator==(const ComparisonBlock&) const = default;
};

struct ComparisonSummary {
    std::uint64_t removed = 0;
    std::uint64_t changed = 0;
    std::uint64_t added = 0;
    std::uint64_t same = 0;

    bool operator==(const ComparisonSummary&) const = default;
};

struct Comparison {
    std::vector<ComparisonBlock> blocks;
    ComparisonSummary summary;
    /// The old text was well-formed UTF-8: the removed and changed entries' texts
    /// are written without a second check.
    bool old_well_formed = false;
};

/// How long one comparison may refine, each measured from its own start: the
/// block pass, each changed pair's character pass, and the whole comparison.
/// Once the whole budget is spent, the changed pairs not yet looked at count
/// their whole old text as removed.
struct CompareBudget {
    std::chrono::steady_clock::duration blocks = std::chrono::seconds(1);
    std::chrono::steady_clock::duration pair = std::chrono::milliseconds(200);
    std::chrono::steady_clock::duration overall = std::chrono::milliseconds(1500);
};

LineKind block_line_kind(std::string_view line);

/// The lines of a text cut at every line feed; the piece after the last one is
/// a line too, so an empty text is one empty line.
std::vector<TextLine> split_lines(std::string_view text);

/// The blocks of a text in order; blank lines outside fenced code belong to none.
std::vector<TextBlock> split_blocks(std::string_view text);

/// The blocks of one text with a 64-bit hash of each block's text: blocks are
/// compared by their hashes first, by their texts only when the hashes meet.
struct HashedBlocks {
    std::vector<TextBlock> blocks;
    std::vector<std::uint64_t> hashes;
    /// The text is known to be well-formed UTF-8, so its blocks are not checked again.
    bool well_formed = false;
};

HashedBlocks hash_blocks(std::string_view text);

/// The blocks of the old text against those of the new one.
Comparison compare_texts(std::string_view old_text, std::string_view new_text, const CompareBudget& budget = {});

/// As `compare_texts`, for texts already cut; the blocks' texts must outlive the call.
Comparison compare_blocks(const HashedBlocks& old_blocks, const HashedBlocks& new_blocks, const CompareBudget& budget = {});

/// The change of the new text that puts entry `index` back as the old text had
/// it; none past the end and for a block both share or only the new one has.
std::optional<records::Change> block_restore_change(const std::vector<ComparisonBlock>& blocks, std::string_view old_text, std::size_t index);

std::string_view block_status_name(BlockStatus status);

nlohmann::json write_comparison(const Comparison& comparison);

/// The same reply as `write_comparison`, written as JSON text straight into one
/// string: keys in the order the JSON value writes them, non-ASCII characters as
/// they are, an ill-formed UTF-8 sequence as U+FFFD. A comparison of a long
/// document is thousands of small objects, which as a tree of values cost more
/// to build and free than the comparison itself.
std::string write_comparison_text(const Comparison& comparison);

}
