#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/event.h"
#include "markdown/large_pages.h"
#include "markdown/options.h"

namespace kavelu::markdown {

enum class BlockType : uint8_t {
    Document,
    BlockQuote,
    List,
    Item,
    Paragraph,
    Heading,
    ThematicBreak,
    CodeBlock,
    HtmlBlock,
    Table,
    FootnoteDefinition,
    MetadataBlock,
    DefinitionList,
    DefinitionTitle,
    Definition,
};

constexpr uint32_t no_block = UINT32_MAX;

/// One line of a leaf block: the bytes after the container markers (and, for a
/// paragraph, after its leading white space) up to the line ending, which is not part
/// of it. `extra_spaces` counts the columns of a tab that the markers consumed in part;
/// they belong to the content as spaces (four at most). Sixteen bytes: a text of
/// millions of lines keeps millions of these, and no offset needs the top bits.
struct Line {
    size_t begin = 0;
    size_t end : 61 = 0;
    size_t extra_spaces : 3 = 0;
};

static_assert(sizeof(Line) == 16);

/// One block of the tree. A text of millions of nested quotes is millions of blocks,
/// so each is kept to 64 bytes: flags are bits, the small numbers bytes, and the
/// values only one kind of block has share one slot. A code block's info string and
/// a footnote definition's label are read again from the block's first line
/// (`fence_info`, `footnote_label`) instead of being kept.
struct Block {
    BlockType type = BlockType::Document;
    bool open : 1 = true;
    bool tight : 1 = true;
    bool ordered : 1 = false;
    bool fenced : 1 = false;
    bool setext : 1 = false;
    char marker = 0;
    uint8_t level = 0;
    uint8_t html_kind = 0;
    /// Block quote: its alert kind, once the events have reached it.
    AlertKind alert = AlertKind::None;
    /// Fenced code block: the columns before its opening fence (three at most).
    uint8_t fence_offset = 0;
    /// List item and definition: the columns before the marker (three at most) and
    /// the marker's width with the white space after it (fifteen at most).
    uint8_t marker_offset = 0;
    uint8_t padding = 0;
    union {
        /// Fenced code block: the length of its opening fence.
        uint32_t fence_length = 0;
        /// Ordered list: its first number (nine digits at most).
        uint32_t start_number;
        /// Paragraph: the block before it in its parent (or `no_block`). Only a
        /// paragraph's is ever asked for, when it becomes a definition list's term.
        uint32_t prev;
    };
    uint32_t parent = no_block;
    uint32_t first_child = no_block;
    uint32_t last_child = no_block;
    uint32_t next = no_block;
    uint32_t line_first = 0;
    uint32_t line_count = 0;
    uint32_t start_line = 0;
    uint32_t last_line = 0;
    Range range;
};

static_assert(sizeof(Block) <= 64);

/// A fenced code block's info string: the rest of its opening line after the fence,
/// without the white space around it.
inline Range fence_info(std::string_view source, const Block& b)
{
    size_t begin = b.range.begin + b.fence_length, end = begin;
    while (end < source.size() && source[end] != '\n' && source[end] != '\r')
        ++end;
    while (begin < end && (source[begin] == ' ' || source[begin] == '\t'))
        ++begin;
    while (end > begin && (source[end - 1] == ' ' || source[end - 1] == '\t'))
        --end;
    return {begin, end};
}

/// A footnote definition's label: what stands between its "[^" and the first "]".
inline Range footnote_label(std::string_view source, const Block& b)
{
    size_t begin = b.range.begin + 2;
    size_t end = source.find(']', begin);
    return {begin, end == std::string_view::npos ? source.size() : end};
}

/// A link reference definition: destination and title resolved.
struct LinkDefinition {
    std::string dest;
    std::string title;
    Range range;
};

/// The block structure of a whole document, made in one pass before any inline
/// content is read, so that every reference is known when links are resolved.
struct BlockTree {
    LongList<Block> blocks;
    LongList<Line> lines;
    /// Keyed by `normalize_label`; the first definition of a label wins.
    std::unordered_map<std::string, LinkDefinition> definitions;
    std::unordered_set<std::string> footnotes;
};

BlockTree parse_blocks(std::string_view source, Option options);

}
