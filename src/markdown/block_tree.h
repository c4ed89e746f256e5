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
/// they belong to the content as spaces.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    uint8_t extra_spaces = 0;
};

struct Block {
    BlockType type = BlockType::Document;
    bool open = true;
    bool tight = true;
    bool ordered = false;
    bool fenced = false;
    bool setext = false;
    char marker = 0;
    uint8_t level = 0;
    uint8_t html_kind = 0;
    /// Block quote: its alert kind, once the events have reached it.
    AlertKind alert = AlertKind::None;
    uint32_t fence_length = 0;
    uint32_t fence_offset = 0;
    uint32_t marker_offset = 0;
    uint32_t padding = 0;
    /// Ordered list: its first number (nine digits at most).
    uint32_t start_number = 1;
    uint32_t parent = no_block;
    uint32_t first_child = no_block;
    uint32_t last_child = no_block;
    uint32_t next = no_block;
    uint32_t prev = no_block;
    uint32_t line_first = 0;
    uint32_t line_count = 0;
    uint32_t start_line = 0;
    uint32_t last_line = 0;
    /// Code block: the info string; footnote definition: the label, both on the
    /// block's first line, as offsets from `range.begin` (a block of millions of
    /// nested quotes is millions of blocks, so each is kept small). Metadata block:
    /// its kind in `marker` ('-' or '+').
    uint32_t info_from = 0;
    uint32_t info_to = 0;
    Range range;

    Range info() const { return {range.begin + info_from, range.begin + info_to}; }
    void set_info(Range r)
    {
        info_from = uint32_t(r.begin - range.begin);
        info_to = uint32_t(r.end - range.begin);
    }
};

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
