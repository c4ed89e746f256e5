/*
 * Turns Markdown text into a tree of blocks in one pass over its lines. A line is first matched
 * against the chain of open blocks from the document down, then tested for new block starts, and
 * what remains is stored as a byte range of a leaf block. These steps share a cursor in the
 * current line, kept as byte offset and column, and the tip, the deepest open block. Closing a
 * block settles what needs its whole content: link definitions, trailing blank code lines and list
 * tightness. Blocks name each other by index, because the vector holding them may move as it
 * grows.
 */
#include <algorithm>
#include <cstring>

#include "markdown/block_tree.h"
#include "markdown/leaf_text.h"
#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

// These are the types whose text is gathered by add_line(). Headings are missing because their
// line is stored when they start, or inherited from the paragraph they were.
bool accepts_lines(BlockType t)
{
    return t == BlockType::Paragraph || t == BlockType::CodeBlock || t == BlockType::HtmlBlock || t == BlockType::Table
        || t == BlockType::DefinitionTitle;
}

// add_child() closes blocks from the tip upwards until this allows the new child. Leaf types fall
// to the default and hold nothing, so adding a block while a paragraph is open closes the
// paragraph. An Item fits only in a List, which therefore has to be opened first.
bool can_contain(BlockType parent, BlockType child)
{
    switch (parent) {
    case BlockType::Document:
    case BlockType::BlockQuote:
    case BlockType::Item:
    case BlockType::FootnoteDefinition:
    case BlockType::Definition:
        return child != BlockType::Item && child != BlockType::DefinitionTitle && child != BlockType::Definition;
    case BlockType::List:
        return child == BlockType::Item;
    case BlockType::DefinitionList:
        return child == BlockType::DefinitionTitle || child == BlockType::Definition;
    default:
        return false;
    }
}

// Splits a table row into its cells' byte ranges (untrimmed), honouring escaped pipes.
size_t count_table_cells(std::string_view row)
{
    // Outer blanks and one pipe at either end are cut off first, so they add no empty cells: "| a
    // \| b | c |" is counted as " a \| b | c " and gives 2.
    size_t b = 0, e = row.size();
    while (b < e && is_space_or_tab(row[b]))
        ++b;
    while (e > b && is_space_or_tab(row[e - 1]))
        --e;
    if (b < e && row[b] == '|')
        ++b;
    // A last pipe behind a backslash is cell text and stays, so "a \|" is one cell.
    if (e > b && row[e - 1] == '|' && !(e >= 2 + b && row[e - 2] == '\\'))
        --e;
    size_t cells = 1;
    for (size_t i = b; i < e; ++i) {
        // The byte after a backslash is skipped, whatever it is, so an escaped pipe does not
        // separate cells.
        if (row[i] == '\\')
            ++i;
        else if (row[i] == '|')
            ++cells;
    }
    return cells;
}

// The column count of a delimiter row, or 0 when the line is not one.
size_t delimiter_row_columns(std::string_view row)
{
    // Demanding a pipe leaves a bare "---" to the setext underline and the thematic break. A table
    // of one column needs a row such as "|---|".
    if (row.find('|') == std::string_view::npos)
        return 0;
    size_t b = 0, e = row.size();
    while (b < e && is_space_or_tab(row[b]))
        ++b;
    while (e > b && is_space_or_tab(row[e - 1]))
        --e;
    if (b < e && row[b] == '|')
        ++b;
    if (e > b && row[e - 1] == '|')
        --e;
    // For ":-- | --:" the first round takes the colon, two dashes and the blank, counts 1 and
    // steps over the pipe. The second takes the blank, two dashes and the colon, counts 2 and
    // stands at the end, so 2 is returned.
    size_t columns = 0;
    size_t i = b;
    for (;;) {
        while (i < e && is_space_or_tab(row[i]))
            ++i;
        if (i < e && row[i] == ':')
            ++i;
        size_t dashes = 0;
        while (i < e && row[i] == '-') {
            ++i;
            ++dashes;
        }
        // A column without a dash spoils the whole row. As a round has to pass at least one dash
        // to go on, the loop also ends.
        if (dashes == 0)
            return 0;
        if (i < e && row[i] == ':')
            ++i;
        while (i < e && is_space_or_tab(row[i]))
            ++i;
        ++columns;
        if (i == e)
            return columns;
        if (row[i] != '|')
            return 0;
        ++i;
    }
}

// One object serves one parse: the tree is held by reference and the source as a view, so both
// must outlive it. Stored lines are absolute byte ranges of the source, not copies of its text.
class BlockParser {
public:
    BlockParser(std::string_view source, Option options, BlockTree& tree)
        : m_src(source)
        , m_options(options)
        , m_tree(tree)
    {
    }

    void run()
    {
        // The document has to be block 0: incorporate_line() starts its walk there and compares
        // the tip with 0 to recognise the root.
        Block root;
        root.type = BlockType::Document;
        root.range = {0, m_src.size()};
        m_tree.blocks.push_back(root);
        m_tip = 0;
        size_t pos = 0;
        if (has(m_options, Option::YamlStyleMetadataBlocks) || has(m_options, Option::PlusesDelimitedMetadataBlocks))
            pos = parse_metadata_block();
        while (pos < m_src.size()) {
            size_t content_end, next;
            find_line_end(pos, content_end, next);
            m_line_start = pos;
            m_line = m_src.substr(pos, content_end - pos);
            m_line_next = next;
            incorporate_line();
            pos = next;
        }
        // finalize() moves the tip to the parent, so this climbs from the deepest open block
        // through the root and closes children before their parents.
        while (m_tip != no_block)
            finalize(m_tip);
    }

private:
    // The reference holds only until a block is appended, as the vector may then move. Fetch it
    // again after add_child() or append_child_block().
    Block& block(uint32_t index) { return m_tree.blocks[index]; }

    // content_end stops before the line ending and next is the first byte after it. For "ab\r\ncd"
    // from 0 they are 2 and 4; with a lone "\r" next would be 3. A last line without an ending
    // gives the text's size for both.
    void find_line_end(size_t pos, size_t& content_end, size_t& next)
    {
        const char* base = m_src.data();
        size_t n = m_src.size();
        const void* lf = std::memchr(base + pos, '\n', n - pos);
        size_t lf_pos = lf ? size_t(static_cast<const char*>(lf) - base) : n;
        // The next carriage return is looked for again only once the lines have
        // passed it: a text without one is searched for it once.
        if (pos < m_cr_from || pos > m_next_cr) {
            const void* cr = std::memchr(base + pos, '\r', n - pos);
            // Remembering where the search began matters after a failed metadata block: run() then
            // starts again at 0, before this position, and the old result would hide earlier
            // carriage returns.
            m_cr_from = pos;
            m_next_cr = cr ? size_t(static_cast<const char*>(cr) - base) : n;
        }
        if (m_next_cr < lf_pos) {
            content_end = m_next_cr;
            next = content_end + 1 < n && base[content_end + 1] == '\n' ? content_end + 2 : content_end + 1;
            return;
        }
        content_end = lf_pos;
        next = lf ? lf_pos + 1 : n;
    }

    // A metadata block must open the document: "---" (YAML) or "+++" alone on the first
    // line, a first content line that is not blank, and a closing line of the same
    // kind ("..." also closes YAML). Without its closing line the text is no such block.
    size_t parse_metadata_block()
    {
        // Lines are gathered in a local vector and enter the tree only when the closing line is
        // found. A failed attempt returns 0 with the tree untouched, and run() reads the same
        // lines again as ordinary blocks.
        size_t content_end, next;
        find_line_end(0, content_end, next);
        auto first = m_src.substr(0, content_end);
        while (!first.empty() && is_space_or_tab(first.back()))
            first.remove_suffix(1);
        char kind = 0;
        if (first == "---" && has(m_options, Option::YamlStyleMetadataBlocks))
            kind = '-';
        else if (first == "+++" && has(m_options, Option::PlusesDelimitedMetadataBlocks))
            kind = '+';
        if (kind == 0 || next >= m_src.size())
            return 0;
        size_t pos = next;
        uint32_t line_number = 1;
        std::vector<Line> content;
        while (pos < m_src.size()) {
            find_line_end(pos, content_end, next);
            ++line_number;
            auto line = m_src.substr(pos, content_end - pos);
            auto trimmed = line;
            while (!trimmed.empty() && is_space_or_tab(trimmed.back()))
                trimmed.remove_suffix(1);
            // The vector is empty only at the first line after the opening one, so blank lines
            // further down are allowed.
            if (content.empty()) {
                bool blank = true;
                for (char c : line)
                    blank = blank && is_space_or_tab(c);
                if (blank)
                    return 0;
            }
            if ((kind == '-' && (trimmed == "---" || trimmed == "...")) || (kind == '+' && trimmed == "+++")) {
                // A closing line straight after the opening one makes no metadata block, so "---"
                // twice in a row is read as two thematic breaks.
                if (content.empty())
                    return 0;
                Block meta;
                meta.type = BlockType::MetadataBlock;
                meta.open = false;
                meta.marker = kind;
                meta.parent = 0;
                meta.range = {0, next};
                meta.start_line = 1;
                meta.last_line = line_number;
                meta.line_first = uint32_t(m_tree.lines.size());
                meta.line_count = uint32_t(content.size());
                m_tree.lines.insert(m_tree.lines.end(), content.data(), content.data() + content.size());
                append_child_block(0, meta);
                // run() goes on behind the block, so the count has to include its lines; the next
                // line then gets line_number + 1.
                m_line_number = line_number;
                return next;
            }
            content.push_back({pos, content_end, 0});
            pos = next;
        }
        return 0;
    }

    // Links the block in as the parent's last child but does not set its parent field, which the
    // caller fills in beforehand. The parent is looked up after push_back, since growth would
    // leave an earlier reference dangling.
    uint32_t append_child_block(uint32_t parent, const Block& b)
    {
        auto index = uint32_t(m_tree.blocks.size());
        m_tree.blocks.push_back(b);
        Block& p = block(parent);
        if (p.last_child == no_block)
            p.first_child = index;
        else
            block(p.last_child).next = index;
        block(index).prev = p.last_child;
        p.last_child = index;
        return index;
    }

    // ---- the current line

    char peek(size_t pos) const { return pos < m_line.size() ? m_line[pos] : '\0'; }

    // The indent is measured from the current column, not from the start of the line, so inside a
    // container it counts from where the container's marker or padding ended.
    void find_next_nonspace()
    {
        // Offsets only grow within a line, and the white space up to the known next
        // non-space byte stays white space: reusing it keeps deep nesting linear.
        if (m_next_nonspace_valid && m_offset <= m_next_nonspace) {
            // Only the indent changes as the cursor moves on; the position found and m_blank still
            // hold.
            m_indent = m_next_nonspace_column - m_column;
            m_indented = m_indent >= 4;
            return;
        }
        m_next_nonspace_valid = true;
        size_t i = m_offset;
        size_t cols = m_column;
        while (i < m_line.size()) {
            char c = m_line[i];
            if (c == ' ') {
                ++i;
                ++cols;
            } else if (c == '\t') {
                ++i;
                // Tab stops stand at every fourth column: from column 1 a tab spans 3 columns,
                // from column 4 it spans 4.
                cols += 4 - (cols % 4);
            } else {
                break;
            }
        }
        m_blank = i == m_line.size();
        m_next_nonspace = i;
        m_next_nonspace_column = cols;
        m_indent = cols - m_column;
        m_indented = m_indent >= 4;
    }

    // The count is in columns or in characters, which differ only for tabs. One column taken from
    // a tab at column 0 leaves the offset on the tab, sets the column to 1 and marks the tab as
    // partly consumed. The next call finds 3 columns left in it. Counted in characters, the tab is
    // passed whole. At the end of the line the rest of the count is dropped.
    void advance_offset(size_t count, bool columns)
    {
        while (count > 0 && m_offset < m_line.size()) {
            char c = m_line[m_offset];
            if (c == '\t') {
                size_t to_tab = 4 - (m_column % 4);
                if (columns) {
                    m_partially_consumed_tab = to_tab > count;
                    size_t advance = std::min(count, to_tab);
                    m_column += advance;
                    m_offset += m_partially_consumed_tab ? 0 : 1;
                    count -= advance;
                } else {
                    m_partially_consumed_tab = false;
                    m_column += to_tab;
                    ++m_offset;
                    --count;
                }
            } else {
                m_partially_consumed_tab = false;
                ++m_offset;
                ++m_column;
                --count;
            }
        }
    }

    void advance_next_nonspace()
    {
        m_offset = m_next_nonspace;
        m_column = m_next_nonspace_column;
        m_partially_consumed_tab = false;
    }

    size_t line_end_with_newline() const { return m_line_next; }

    // ---- tree changes

    uint32_t add_child(BlockType type, size_t offset)
    {
        // The loop stops only at an ancestor that admits the type, so the caller has to make sure
        // there is one, for example by opening a List before an Item.
        while (!can_contain(block(m_tip).type, type))
            finalize(m_tip);
        Block b;
        b.type = type;
        b.parent = m_tip;
        b.start_line = m_line_number;
        b.last_line = m_line_number;
        // The range covers the first line for now. mark_line() extends it as lines arrive, and
        // finalize() extends it to the end of the last child.
        b.range = {m_line_start + offset, line_end_with_newline()};
        b.line_first = uint32_t(m_tree.lines.size());
        uint32_t index = append_child_block(m_tip, b);
        m_tip = index;
        return index;
    }

    void add_line()
    {
        uint8_t extra = 0;
        // The unused part of a split tab becomes a number of columns to add before the text, and
        // the offset steps over the tab. With the column at 2, the tab reaches to 4 and extra is
        // 2.
        if (m_partially_consumed_tab) {
            ++m_offset;
            extra = uint8_t(4 - (m_column % 4));
        }
        Block& tip = block(m_tip);
        // The start is set again at the first line, as other lines may have been stored since the
        // block was created. From here the block's lines must lie side by side in the vector,
        // because only the first index and a count are kept.
        if (tip.line_count == 0)
            tip.line_first = uint32_t(m_tree.lines.size());
        m_tree.lines.push_back({m_line_start + std::min(m_offset, m_line.size()), m_line_start + m_line.size(), extra});
        ++tip.line_count;
        m_line_added = true;
    }

    // Closes the blocks that were open before this line and did not match it, deepest first, which
    // leaves the tip at the last matched container. It waits until the line is known not to
    // continue an open paragraph lazily, and m_all_closed makes later calls for the same line do
    // nothing.
    void close_unmatched_blocks()
    {
        if (m_all_closed)
            return;
        while (m_old_tip != m_last_matched_container) {
            uint32_t parent = block(m_old_tip).parent;
            finalize(m_old_tip);
            m_old_tip = parent;
        }
        m_all_closed = true;
    }

    // Only this block is extended. Its ancestors catch up when finalize() takes over the end of
    // their last child.
    void mark_line(uint32_t index)
    {
        Block& b = block(index);
        b.last_line = m_line_number;
        b.range.end = std::max(b.range.end, line_end_with_newline());
    }

    // Children have to be closed before their parent, because the parent takes its end from its
    // last child. The tip moves to the parent of the closed block, whatever it was before, and
    // callers rely on that.
    void finalize(uint32_t index)
    {
        Block& b = block(index);
        b.open = false;
        if (b.last_child != no_block) {
            const Block& child = block(b.last_child);
            b.last_line = std::max(b.last_line, child.last_line);
            b.range.end = std::max(b.range.end, child.range.end);
        }
        switch (b.type) {
        case BlockType::Paragraph:
            take_link_definitions(index);
            break;
        case BlockType::CodeBlock:
            // Blank lines at the end of fenced code are content and stay; only indented code loses
            // them.
            if (!b.fenced)
                drop_trailing_blank_lines(index);
            break;
        case BlockType::List:
        case BlockType::DefinitionList:
            decide_tightness(index);
            break;
        default:
            break;
        }
        m_tip = block(index).parent;
    }

    void drop_trailing_blank_lines(uint32_t index)
    {
        Block& b = block(index);
        // Lowering the count is enough: the dropped entries stay in the vector but belong to no
        // block.
        while (b.line_count > 0) {
            const Line& l = m_tree.lines[b.line_first + b.line_count - 1];
            bool blank = true;
            for (size_t i = l.begin; i < l.end && blank; ++i)
                blank = is_space_or_tab(m_src[i]);
            if (!blank)
                break;
            --b.line_count;
        }
        if (b.line_count > 0) {
            const Line& l = m_tree.lines[b.line_first + b.line_count - 1];
            // The end of the last kept line, with its line ending.
            size_t end = l.end;
            if (end < m_src.size() && m_src[end] == '\r')
                ++end;
            if (end < m_src.size() && m_src[end] == '\n')
                ++end;
            b.range.end = end;
            b.last_line = b.start_line + b.line_count - 1;
        }
    }

    void decide_tightness(uint32_t index)
    {
        Block& list = block(index);
        for (uint32_t item = list.first_child; item != no_block; item = block(item).next) {
            const Block& it = block(item);
            if (it.next != no_block && block(it.next).start_line > it.last_line + 1) {
                list.tight = false;
                return;
            }
            for (uint32_t sub = it.first_child; sub != no_block; sub = block(sub).next) {
                const Block& s = block(sub);
                if (s.next != no_block && block(s.next).start_line > s.last_line + 1) {
                    list.tight = false;
                    return;
                }
            }
        }
    }

    // Link reference definitions at the start of a paragraph leave it; a paragraph of
    // nothing else is left empty, and is skipped when the events are read.
    void take_link_definitions(uint32_t index)
    {
        Block& b = block(index);
        if (b.line_count == 0)
            return;
        {
            // A definition always opens with "[" once leading white space is dropped.
            const Line& l = m_tree.lines[b.line_first];
            size_t p = l.begin;
            while (p < l.end && is_space_or_tab(m_src[p]))
                ++p;
            if (p >= l.end || m_src[p] != '[')
                return;
            // Most paragraphs that open with "[" open with a link: when the first line
            // closes the label and no colon follows it, there is nothing to build.
            auto first = m_src.substr(p, l.end - p);
            auto label_end = scan_link_label(first, 0);
            // For "[text](url)" the label ends at 6, where "(" stands, so there is no definition.
            // A label still open at the end of the line gives no result here and needs the full
            // text below.
            if (label_end && (*label_end == first.size() || first[*label_end] != ':'))
                return;
        }
        m_text.clear();
        build_paragraph_text(m_src, std::span(m_tree.lines).subspan(b.line_first, b.line_count), m_text);
        std::string_view s = m_text.buffer;
        size_t pos = 0;
        size_t consumed_lines = 0;
        while (pos < s.size() && s[pos] == '[') {
            size_t end = parse_link_definition(s, pos);
            if (end == 0)
                break;
            // A definition may span lines, so line endings are counted: "[a]: /x", "[b]: /y" and
            // "rest" on three lines consume 2 and leave 1. A definition that reaches the end of
            // the text may have no line ending after it, so the full count is used instead.
            consumed_lines += size_t(std::count(s.begin() + pos, s.begin() + end, '\n'));
            if (end == s.size())
                consumed_lines = b.line_count;
            pos = end;
        }
        if (consumed_lines == 0)
            return;
        Block& p = block(index);
        // The definitions leave by moving the start of the block's stretch of lines; the stored
        // lines themselves do not change.
        p.line_first += uint32_t(consumed_lines);
        p.line_count -= uint32_t(consumed_lines);
        if (p.line_count > 0)
            p.range.begin = m_tree.lines[p.line_first].begin;
    }

    // One definition at `pos` of the paragraph text; its end (after the line ending) or 0.
    size_t parse_link_definition(std::string_view s, size_t pos)
    {
        auto label_end = scan_link_label(s, pos);
        if (!label_end || *label_end >= s.size() || s[*label_end] != ':')
            return 0;
        // The scan ends behind the closing bracket, so for "[ab]: x" at position 0 it gives 4 and
        // the label is 4 - 0 - 2 = 2 bytes long.
        auto label = s.substr(pos + 1, *label_end - pos - 2);
        // With footnotes on, a label that opens with "^" is left alone, so a footnote is not
        // recorded as a link.
        if (has(m_options, Option::Footnotes) && !label.empty() && label[0] == '^')
            return 0;
        size_t p = skip_spaces_and_one_newline(s, *label_end + 1);
        std::string_view dest;
        auto dest_end = scan_link_destination(s, p, dest);
        if (!dest_end)
            return 0;
        // A destination may be empty only when it is written as "<>".
        if (dest.empty() && s[p] != '<')
            return 0;
        p = *dest_end;
        size_t before_title = p;
        size_t q = skip_spaces_and_one_newline(s, p);
        std::string_view title;
        bool has_title = false;
        size_t end = 0;
        // A title has to be set off from the destination by white space. If nothing was skipped,
        // no title is looked for.
        if (q != before_title) {
            if (auto title_end = scan_link_title(s, q, title)) {
                size_t r = *title_end;
                while (r < s.size() && is_space_or_tab(s[r]))
                    ++r;
                // Text behind the title spoils the title, not always the definition. The check
                // below goes back to the end of the destination: if the title stood on the next
                // line, the definition holds without it and that line stays paragraph text; on the
                // same line, the whole definition fails.
                if (r == s.size() || s[r] == '\n') {
                    has_title = true;
                    end = r == s.size() ? r : r + 1;
                }
            }
        }
        if (!has_title) {
            size_t r = before_title;
            while (r < s.size() && is_space_or_tab(s[r]))
                ++r;
            if (r < s.size() && s[r] != '\n')
                return 0;
            end = r == s.size() ? r : r + 1;
            title = {};
        }
        auto key = normalize_label(label);
        if (key.empty())
            return 0;
        // The first definition of a label wins. A later one is still consumed, as its end is
        // returned either way.
        if (!m_tree.definitions.contains(key)) {
            LinkDefinition def;
            def.dest = unescape_string(dest);
            def.title = unescape_string(title);
            // Positions in the built text differ from those in the source, so m_text has to hold
            // the text that s views when they are mapped back.
            def.range = {m_text.to_source(pos), m_text.to_source(end)};
            m_tree.definitions.emplace(std::move(key), std::move(def));
        }
        return end;
    }

    // ---- continuation of open blocks: 0 matched, 1 not matched, 2 line consumed

    int continue_block(uint32_t index)
    {
        Block& b = block(index);
        // A block that matches moves the cursor past its own prefix, so the next deeper block sees
        // just the rest of the line. A block that does not match stays open for now, since the
        // line may still continue a paragraph inside it.
        switch (b.type) {
        case BlockType::Document:
        case BlockType::List:
        case BlockType::DefinitionList:
            return 0;
        case BlockType::DefinitionTitle:
            return 1;
        case BlockType::BlockQuote:
            if (!m_indented && peek(m_next_nonspace) == '>') {
                advance_next_nonspace();
                advance_offset(1, false);
                // One column of white space after the marker belongs to the quote. It is taken by
                // column, so in ">\tx" the tab from column 1 to 4 loses one column and the other
                // two remain as indent.
                if (is_space_or_tab(peek(m_offset)))
                    advance_offset(1, true);
                m_marker_block = index;
                return 0;
            }
            return 1;
        case BlockType::Item:
        case BlockType::Definition:
            if (m_blank) {
                // An item that has no content yet ends at a blank line, so its text can start at
                // most one line below its marker.
                if (b.first_child == no_block)
                    return 1;
                advance_next_nonspace();
                return 0;
            }
            // Both numbers were measured when the item started. For "10. x" at the margin they are
            // 0 and 4, so later lines need 4 columns of indent to stay in the item.
            if (m_indent >= b.marker_offset + b.padding) {
                advance_offset(b.marker_offset + b.padding, true);
                return 0;
            }
            return 1;
        case BlockType::FootnoteDefinition:
            if (m_blank) {
                advance_next_nonspace();
                return 0;
            }
            // The body of a footnote is indented by four columns, however long its label is.
            if (m_indent >= 4) {
                advance_offset(4, true);
                return 0;
            }
            return 1;
        case BlockType::Heading:
        case BlockType::ThematicBreak:
        case BlockType::MetadataBlock:
            return 1;
        case BlockType::CodeBlock:
            if (b.fenced) {
                // A closing fence uses the same character, is at least as long as the opening one
                // and has only blanks after it. A fence of four backticks is thus not closed by
                // three, which become content.
                if (m_indent <= 3 && peek(m_next_nonspace) == b.marker) {
                    size_t p = m_next_nonspace;
                    while (p < m_line.size() && m_line[p] == b.marker)
                        ++p;
                    size_t run = p - m_next_nonspace;
                    while (p < m_line.size() && is_space_or_tab(m_line[p]))
                        ++p;
                    if (run >= b.fence_length && p == m_line.size()) {
                        // The line is marked before closing so that the block's range includes its
                        // closing fence. The result 2 makes incorporate_line() stop, and the fence
                        // is not stored as content.
                        mark_line(index);
                        finalize(index);
                        return 2;
                    }
                }
                // Content loses at most as much indent as the opening fence had; a line with less
                // loses what it has.
                size_t i = b.fence_offset;
                while (i > 0 && is_space_or_tab(peek(m_offset))) {
                    advance_offset(1, true);
                    --i;
                }
                return 0;
            }
            if (m_indent >= 4) {
                advance_offset(4, true);
                return 0;
            }
            // Blank lines stay in the block for now, as more code may follow. If none does,
            // drop_trailing_blank_lines() removes them when the block closes.
            if (m_blank) {
                advance_next_nonspace();
                return 0;
            }
            return 1;
        case BlockType::HtmlBlock:
            // Kinds 6 and 7 end before a blank line. The lower kinds run on through blank lines
            // until incorporate_line() finds their end in a line's text.
            return m_blank && (b.html_kind == 6 || b.html_kind == 7) ? 1 : 0;
        case BlockType::Paragraph:
            return m_blank ? 1 : 0;
        case BlockType::Table:
            // A row needs no pipe: a line that is neither blank nor the start of another block
            // belongs to the table.
            if (m_blank || interrupts_table())
                return 1;
            return 0;
        }
        return 1;
    }

    // An open quote whose marker stands right at the offset: what finding the next
    // non-space and continuing the quote would do, without looking for either.
    void continue_quote_at_marker(uint32_t index)
    {
        // The cached position is the marker itself, and the offset then moves past it, so the next
        // find_next_nonspace() sees the cache as outdated and scans afresh.
        m_next_nonspace_valid = true;
        m_next_nonspace = m_offset;
        m_next_nonspace_column = m_column;
        m_indent = 0;
        m_indented = false;
        m_blank = false;
        m_partially_consumed_tab = false;
        ++m_offset;
        ++m_column;
        if (m_offset < m_line.size()) {
            if (m_line[m_offset] == ' ') {
                ++m_offset;
                ++m_column;
            } else if (m_line[m_offset] == '\t') {
                advance_offset(1, true);
            }
        }
        m_marker_block = index;
    }

    // Tests for block starts without touching the cursor or the tree, because an open table takes
    // lines without passing through try_block_starts(). The conditions mirror those of the start
    // methods, so a change there usually needs one here.
    bool interrupts_table()
    {
        if (m_indented)
            return false;
        size_t p = m_next_nonspace;
        char c = peek(p);
        if (c == '>')
            return true;
        if (c == '#') {
            size_t q = p;
            while (q < m_line.size() && m_line[q] == '#')
                ++q;
            return q - p <= 6 && (q == m_line.size() || is_space_or_tab(m_line[q]));
        }
        if (c == '`' || c == '~') {
            size_t q = p;
            while (q < m_line.size() && m_line[q] == c)
                ++q;
            if (q - p >= 3)
                return true;
        }
        if (is_thematic_break(p))
            return true;
        if (c == '-' || c == '*' || c == '+') {
            char after = peek(p + 1);
            if (after == ' ' || after == '\t' || p + 1 == m_line.size())
                return true;
        }
        if (is_ascii_digit(c)) {
            size_t q = p;
            while (q < m_line.size() && is_ascii_digit(m_line[q]) && q - p < 9)
                ++q;
            char after = peek(q + 1);
            if (q < m_line.size() && (m_line[q] == '.' || m_line[q] == ')') && (after == ' ' || after == '\t' || q + 1 == m_line.size()))
                return true;
        }
        int kind = html_block_start(m_line, p);
        // Kind 7 is left out, so such a tag at the start of a line remains part of the table.
        return kind >= 1 && kind <= 6;
    }

    // The marks may have blanks between them, as in "* * *", but other text or a second kind of
    // mark rules the line out. Callers check the indent themselves.
    bool is_thematic_break(size_t p) const
    {
        char c = peek(p);
        if (c != '*' && c != '-' && c != '_')
            return false;
        size_t count = 0;
        for (size_t i = p; i < m_line.size(); ++i) {
            if (m_line[i] == c)
                ++count;
            else if (!is_space_or_tab(m_line[i]))
                return false;
        }
        return count >= 3;
    }

    // ---- block starts: 0 none, 1 a container, 2 a leaf

    int start_block_quote()
    {
        if (m_indented || peek(m_next_nonspace) != '>')
            return 0;
        advance_next_nonspace();
        advance_offset(1, false);
        if (is_space_or_tab(peek(m_offset)))
            advance_offset(1, true);
        // As in the other start methods, unmatched blocks are closed only after the line has
        // proved to be a start, and before the child is added, so that it lands under the last
        // matched container.
        close_unmatched_blocks();
        add_child(BlockType::BlockQuote, m_next_nonspace);
        m_marker_block = m_tip;
        return 1;
    }

    int start_atx_heading()
    {
        if (m_indented || peek(m_next_nonspace) != '#')
            return 0;
        size_t p = m_next_nonspace;
        while (p < m_line.size() && m_line[p] == '#')
            ++p;
        size_t level = p - m_next_nonspace;
        // Seven marks, or a mark with text right behind it as in "#tag", make no heading.
        if (level > 6 || (p < m_line.size() && !is_space_or_tab(m_line[p])))
            return 0;
        advance_next_nonspace();
        advance_offset(level, false);
        close_unmatched_blocks();
        uint32_t h = add_child(BlockType::Heading, m_next_nonspace);
        // Content: after the marker's white space, without a closing run of "#".
        size_t b = m_offset;
        while (b < m_line.size() && is_space_or_tab(m_line[b]))
            ++b;
        size_t e = m_line.size();
        while (e > b && is_space_or_tab(m_line[e - 1]))
            --e;
        size_t hashes = e;
        while (hashes > b && m_line[hashes - 1] == '#')
            --hashes;
        // The closing run counts only after a blank or when it is the whole content: "# a #" gives
        // "a", "# a#" keeps "a#", and "# #" is an empty heading.
        if (hashes < e && (hashes == b || is_space_or_tab(m_line[hashes - 1]))) {
            e = hashes;
            while (e > b && is_space_or_tab(m_line[e - 1]))
                --e;
        }
        Block& hb = block(h);
        hb.level = uint8_t(level);
        // The trimmed text is stored directly as the heading's one line. m_skip_add then keeps
        // incorporate_line() from storing the line a second time.
        hb.line_first = uint32_t(m_tree.lines.size());
        hb.line_count = 1;
        m_tree.lines.push_back({m_line_start + b, m_line_start + e, 0});
        m_offset = m_line.size();
        m_skip_add = true;
        finalize(h);
        return 2;
    }

    int start_fenced_code()
    {
        if (m_indented)
            return 0;
        char c = peek(m_next_nonspace);
        if (c != '`' && c != '~')
            return 0;
        size_t p = m_next_nonspace;
        while (p < m_line.size() && m_line[p] == c)
            ++p;
        size_t length = p - m_next_nonspace;
        if (length < 3)
            return 0;
        // A later backtick on the line means inline code such as "```a```", not a fence. Tilde
        // fences have no such limit.
        if (c == '`' && m_line.find('`', p) != std::string_view::npos)
            return 0;
        close_unmatched_blocks();
        uint32_t code = add_child(BlockType::CodeBlock, m_next_nonspace);
        Block& b = block(code);
        b.fenced = true;
        b.marker = c;
        b.fence_length = uint32_t(length);
        // The indent is below 4 here, so it fits the narrow type.
        b.fence_offset = uint8_t(m_indent);
        m_offset = m_line.size();
        m_skip_add = true;
        return 2;
    }

    int start_html_block(uint32_t container)
    {
        if (m_indented || peek(m_next_nonspace) != '<')
            return 0;
        int kind = html_block_start(m_line, m_next_nonspace);
        if (kind == 0)
            return 0;
        // Kind 7 cannot interrupt a paragraph. That goes for a matched one and also for one that
        // did not match but could still take this line as a lazy continuation.
        if (kind == 7 && (block(container).type == BlockType::Paragraph || (!m_all_closed && !m_blank && block(m_tip).type == BlockType::Paragraph)))
            return 0;
        close_unmatched_blocks();
        // The cursor is left before the indent and m_skip_add stays unset, so add_line() stores
        // this first line with its leading spaces.
        uint32_t html = add_child(BlockType::HtmlBlock, m_offset);
        block(html).html_kind = uint8_t(kind);
        return 2;
    }

    int start_setext_heading(uint32_t container)
    {
        if (m_indented || block(container).type != BlockType::Paragraph)
            return 0;
        char c = peek(m_next_nonspace);
        if (c != '=' && c != '-')
            return 0;
        size_t p = m_next_nonspace;
        while (p < m_line.size() && m_line[p] == c)
            ++p;
        while (p < m_line.size() && is_space_or_tab(m_line[p]))
            ++p;
        if (p != m_line.size())
            return 0;
        close_unmatched_blocks();
        // Definitions are taken out before the change of type. If nothing else was in the
        // paragraph, there is no text to make a heading of, and the line goes on to the tests that
        // follow.
        take_link_definitions(container);
        Block& para = block(container);
        if (para.line_count == 0)
            return 0;
        // The paragraph becomes the heading in place and keeps its index and lines; the underline
        // is not stored. The type has to change before finalize(), which would otherwise look for
        // link definitions again.
        para.type = BlockType::Heading;
        para.setext = true;
        para.level = c == '=' ? 1 : 2;
        mark_line(container);
        m_offset = m_line.size();
        m_skip_add = true;
        m_tip = container;
        finalize(container);
        return 2;
    }

    int start_table(uint32_t container)
    {
        if (m_indented || !has(m_options, Option::Tables) || block(container).type != BlockType::Paragraph)
            return 0;
        char c = peek(m_next_nonspace);
        if (c != '|' && c != '-' && c != ':')
            return 0;
        size_t columns = delimiter_row_columns(m_line.substr(m_next_nonspace));
        if (columns == 0)
            return 0;
        Block& para = block(container);
        const Line header = m_tree.lines[para.line_first + para.line_count - 1];
        // The last paragraph line becomes the header only if it has as many cells as the delimiter
        // row has columns. Otherwise the line is offered to the later tests.
        if (count_table_cells(m_src.substr(header.begin, header.end - header.begin)) != columns)
            return 0;
        close_unmatched_blocks();
        uint32_t header_index = para.line_first + para.line_count - 1;
        --block(container).line_count;
        uint32_t start_line = m_line_number - 1;
        if (block(container).line_count == 0) {
            // The paragraph was only the header row: it becomes the table.
            Block& t = block(container);
            t.type = BlockType::Table;
            t.line_count = 1;
            t.line_first = header_index;
        } else {
            Block& p = block(container);
            p.last_line = m_line_number - 2;
            const Line& last = m_tree.lines[p.line_first + p.line_count - 1];
            p.range.end = last.end;
            if (p.range.end < m_src.size() && m_src[p.range.end] == '\r')
                ++p.range.end;
            if (p.range.end < m_src.size() && m_src[p.range.end] == '\n')
                ++p.range.end;
            // The paragraph is closed without its header line, so link definitions are looked for
            // in the remaining lines only. The tip then stands at its parent, where the table is
            // added.
            m_tip = container;
            finalize(container);
            uint32_t t = add_child(BlockType::Table, 0);
            Block& tb = block(t);
            // The header is still the last line stored, so the delimiter row that add_line()
            // appends next lies right behind it, as a block's lines must.
            tb.line_first = header_index;
            tb.line_count = 1;
            tb.start_line = start_line;
            tb.range.begin = header.begin;
        }
        uint32_t table = m_tip;
        Block& t = block(table);
        t.range.begin = std::min(t.range.begin, header.begin);
        t.start_line = start_line;
        m_tip = table;
        // m_skip_add stays unset, so the delimiter row is stored as the table's second line.
        advance_next_nonspace();
        return 2;
    }

    int start_footnote_definition(uint32_t container)
    {
        // A definition cannot interrupt a paragraph; there the text stays paragraph text.
        if (m_indented || !has(m_options, Option::Footnotes) || block(container).type == BlockType::Paragraph)
            return 0;
        size_t p = m_next_nonspace;
        if (peek(p) != '[' || peek(p + 1) != '^')
            return 0;
        size_t q = p + 2;
        while (q < m_line.size() && m_line[q] != ']' && !is_space_or_tab(m_line[q]) && m_line[q] != '[')
            ++q;
        if (q == p + 2 || q + 1 >= m_line.size() + 1 || peek(q) != ']' || peek(q + 1) != ':' || q - p > 1000)
            return 0;
        close_unmatched_blocks();
        uint32_t def = add_child(BlockType::FootnoteDefinition, m_next_nonspace);
        // The label is recorded in normalised form, the same form that keys the link definitions.
        m_tree.footnotes.insert(normalize_label(m_line.substr(p + 2, q - p - 2)));
        advance_next_nonspace();
        // The marker runs through the colon: for "[^ab]:" at 0 the bracket is at 4, so 4 + 2 - 0 =
        // 6 bytes are passed.
        advance_offset(q + 2 - p, false);
        m_marker_block = def;
        return 1;
    }

    int start_thematic_break()
    {
        if (m_indented || !is_thematic_break(m_next_nonspace))
            return 0;
        close_unmatched_blocks();
        uint32_t hr = add_child(BlockType::ThematicBreak, m_next_nonspace);
        m_offset = m_line.size();
        m_skip_add = true;
        finalize(hr);
        return 2;
    }

    int start_list_item(uint32_t container)
    {
        if (m_indented && block(container).type != BlockType::List)
            return 0;
        if (m_indent >= 4)
            return 0;
        size_t p = m_next_nonspace;
        char c = peek(p);
        bool ordered = false;
        char marker = 0;
        uint64_t start = 1;
        size_t marker_length = 0;
        bool in_paragraph = block(container).type == BlockType::Paragraph;
        if (c == '*' || c == '+' || c == '-') {
            marker = c;
            marker_length = 1;
        } else if (is_ascii_digit(c)) {
            size_t q = p;
            uint64_t value = 0;
            // Nine digits at most are read, which keeps the value far from overflow. With a tenth
            // digit the next byte is no "." or ")", and the line is no list item.
            while (q < m_line.size() && is_ascii_digit(m_line[q]) && q - p < 9) {
                value = value * 10 + uint64_t(m_line[q] - '0');
                ++q;
            }
            // Only the number 1 may interrupt a paragraph, so a wrapped line that starts with
            // "2019." stays text.
            if (q < m_line.size() && (m_line[q] == '.' || m_line[q] == ')') && !(in_paragraph && value != 1)) {
                ordered = true;
                marker = m_line[q];
                start = value;
                marker_length = q - p + 1;
            } else {
                return 0;
            }
        } else {
            return 0;
        }
        char next = peek(p + marker_length);
        // peek() gives a null character at the end of the line, which is a valid end of the
        // marker. The second test turns down a null byte that really stands in the text.
        if (!(next == '\0' || next == ' ' || next == '\t') || (p + marker_length < m_line.size() && next == '\0'))
            return 0;
        if (in_paragraph) {
            bool blank_rest = true;
            for (size_t i = p + marker_length; i < m_line.size() && blank_rest; ++i)
                blank_rest = is_space_or_tab(m_line[i]);
            // An empty item may not interrupt a paragraph, so a lone "*" below text stays text.
            if (blank_rest)
                return 0;
        }
        size_t marker_offset = m_indent;
        advance_next_nonspace();
        advance_offset(marker_length, true);
        size_t spaces_start_column = m_column;
        size_t spaces_start_offset = m_offset;
        // White space after the marker is taken column by column, up to five, to tell normal
        // padding of one to four columns from content that starts with indented code.
        do {
            advance_offset(1, true);
            next = peek(m_offset);
        } while (m_column - spaces_start_column < 5 && is_space_or_tab(next));
        bool blank_item = m_offset >= m_line.size();
        size_t spaces_after = m_column - spaces_start_column;
        size_t padding;
        // With five columns or more, only one belongs to the item: "-     x" goes back to just
        // behind the marker, takes one column, gets padding 2 and leaves 4 columns that make x
        // indented code. An item without text also gets the marker plus one. For "-  x" the
        // padding is 1 + 2 = 3.
        if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
            padding = marker_length + 1;
            m_column = spaces_start_column;
            m_offset = spaces_start_offset;
            m_partially_consumed_tab = false;
            if (is_space_or_tab(peek(m_offset)))
                advance_offset(1, true);
        } else {
            padding = marker_length + spaces_after;
        }
        close_unmatched_blocks();
        const Block& tip = block(m_tip);
        // Another marker starts a new list, so "+" after "-" or "1)" after "1." does not join. A
        // list cannot hold a list directly, so add_child() closes the old one first. The start
        // number comes from the first item alone.
        if (tip.type != BlockType::List || tip.ordered != ordered || tip.marker != marker) {
            uint32_t list = add_child(BlockType::List, p);
            Block& l = block(list);
            l.ordered = ordered;
            l.marker = marker;
            l.start_number = start;
        }
        uint32_t item = add_child(BlockType::Item, p);
        Block& it = block(item);
        // Both values fit the narrow type: the indent is at most 3 and the padding at most 10 for
        // nine digits and their mark, plus 4.
        it.marker_offset = uint8_t(marker_offset);
        it.padding = uint8_t(padding);
        m_marker_block = item;
        return 1;
    }

    // ": definition" after a paragraph makes the paragraph a term of a definition list
    // (joining the list just before it, if any); right after another definition it
    // adds one more.
    int start_definition(uint32_t container)
    {
        if (m_indented || !has(m_options, Option::DefinitionList) || peek(m_next_nonspace) != ':')
            return 0;
        char after = peek(m_next_nonspace + 1);
        if (!(after == ' ' || after == '\t'))
            return 0;
        BlockType t = block(container).type;
        uint32_t list = no_block;
        if (t == BlockType::Paragraph && m_all_closed) {
            close_unmatched_blocks();
            take_link_definitions(container);
            if (block(container).line_count == 0)
                return 0;
            Block& para = block(container);
            uint32_t parent = para.parent;
            uint32_t before = para.prev;
            // The paragraph is closed by hand, as its link definitions have been taken already and
            // the tip is set below.
            para.type = BlockType::DefinitionTitle;
            para.open = false;
            if (before != no_block && block(before).type == BlockType::DefinitionList) {
                // The term joins the list before it: move it inside.
                list = before;
                // The open paragraph was its parent's last child, so cutting it off means ending
                // the chain at the list before it. That list was closed when the paragraph began
                // and has to be open again to take more lines.
                block(before).next = no_block;
                block(parent).last_child = before;
                Block& l = block(list);
                l.open = true;
                para.parent = list;
                para.prev = l.last_child;
                block(l.last_child).next = container;
                l.last_child = container;
            } else {
                Block dl;
                dl.type = BlockType::DefinitionList;
                dl.parent = parent;
                dl.start_line = para.start_line;
                dl.last_line = para.last_line;
                dl.range = para.range;
                dl.first_child = dl.last_child = container;
                auto index = uint32_t(m_tree.blocks.size());
                m_tree.blocks.push_back(dl);
                // The append may have moved the blocks, so para can no longer be used from here
                // on. The new list takes the paragraph's place among the parent's children.
                Block& moved = block(container);
                if (before == no_block)
                    block(parent).first_child = index;
                else
                    block(before).next = index;
                block(parent).last_child = index;
                moved.parent = index;
                list = index;
            }
            // With tip, matched container and old tip all at the list, a later
            // close_unmatched_blocks() has nothing to close, and add_child() puts the definition
            // into the list.
            m_tip = list;
            m_last_matched_container = list;
            m_old_tip = list;
        } else if (t == BlockType::DefinitionList) {
            close_unmatched_blocks();
            list = container;
        } else {
            return 0;
        }
        size_t marker_offset = m_indent;
        advance_next_nonspace();
        advance_offset(1, true);
        size_t spaces_start_column = m_column;
        size_t spaces = 0;
        // Up to four columns after the colon count as padding. For ":  text" two are taken, so the
        // padding is 1 + 2 = 3 and later lines need three columns beyond the marker's own indent.
        while (spaces < 4 && is_space_or_tab(peek(m_offset))) {
            advance_offset(1, true);
            spaces = m_column - spaces_start_column;
        }
        uint32_t def = add_child(BlockType::Definition, m_next_nonspace);
        Block& d = block(def);
        d.marker_offset = uint8_t(marker_offset);
        d.padding = uint8_t(1 + std::max<size_t>(spaces, 1));
        m_marker_block = def;
        return 1;
    }

    int start_indented_code()
    {
        // Indented text after an open paragraph continues it, even when its container did not
        // match, so the tip is tested here and not the container.
        if (!m_indented || block(m_tip).type == BlockType::Paragraph || m_blank)
            return 0;
        advance_offset(4, true);
        close_unmatched_blocks();
        add_child(BlockType::CodeBlock, m_offset);
        return 2;
    }

    int try_block_starts(uint32_t container)
    {
        // The order decides between readings of one line. The table comes before the setext
        // heading, thematic break and list because a delimiter row may start with "-". The setext
        // heading comes before the thematic break so that "---" under text is an underline, and
        // the break comes before the list so that "* * *" is no item.
        int r;
        if ((r = start_block_quote()))
            return r;
        if ((r = start_atx_heading()))
            return r;
        if ((r = start_fenced_code()))
            return r;
        if ((r = start_html_block(container)))
            return r;
        if ((r = start_table(container)))
            return r;
        if ((r = start_setext_heading(container)))
            return r;
        if ((r = start_thematic_break()))
            return r;
        if ((r = start_footnote_definition(container)))
            return r;
        if ((r = start_definition(container)))
            return r;
        if ((r = start_list_item(container)))
            return r;
        return start_indented_code();
    }

    // Lists the first bytes that the start methods accept, so that ordinary text skips them all. A
    // new kind of block start has to add its first byte here or it will not be tried; indented
    // code is let through by the caller.
    static bool may_start_block(char c)
    {
        switch (c) {
        case '>': case '#': case '`': case '~': case '<': case '=': case '-': case '*': case '_': case '+':
        case '|': case ':': case '[':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return true;
        default:
            return false;
        }
    }

    void incorporate_line()
    {
        ++m_line_number;
        m_next_nonspace_valid = false;
        m_offset = 0;
        m_column = 0;
        m_blank = false;
        m_partially_consumed_tab = false;
        m_skip_add = false;
        m_line_added = false;
        m_marker_block = no_block;
        m_old_tip = m_tip;
        uint32_t container = 0;
        bool all_matched = true;
        for (;;) {
            // Only the last child can still be open, as adding a sibling closes the block before
            // it. Following last children therefore walks the whole open chain.
            uint32_t last = block(container).last_child;
            if (last == no_block || !block(last).open)
                break;
            if (block(last).type == BlockType::BlockQuote && m_offset < m_line.size() && m_line[m_offset] == '>') {
                continue_quote_at_marker(last);
                container = last;
                continue;
            }
            find_next_nonspace();
            int r = continue_block(last);
            if (r == 2)
                return;
            if (r == 1) {
                all_matched = false;
                break;
            }
            container = last;
        }
        (void)all_matched;
        // If the walk ended above the old tip, some blocks did not match. They are not closed yet,
        // because the line may still be a lazy continuation.
        m_all_closed = container == m_old_tip;
        m_last_matched_container = container;
        // Inside code, HTML or a table no block starts are tried, so "# x" in a code block stays
        // code. A paragraph is left out, as other blocks may interrupt it.
        bool matched_leaf = block(container).type != BlockType::Paragraph && accepts_lines(block(container).type);
        while (!matched_leaf) {
            find_next_nonspace();
            if (!m_indented && !may_start_block(peek(m_next_nonspace))) {
                advance_next_nonspace();
                break;
            }
            int r = try_block_starts(container);
            if (r == 0) {
                advance_next_nonspace();
                break;
            }
            // A new container may hold further starts on the same line, so "> - # a" goes round
            // three times. A leaf ends the search.
            container = m_tip;
            if (r == 2)
                matched_leaf = true;
        }
        // Lazy continuation: after "> a", a plain line "b" does not match the quote but still
        // joins its paragraph, so the unmatched blocks stay open.
        if (!m_all_closed && !m_blank && block(m_tip).type == BlockType::Paragraph) {
            add_line();
        } else {
            close_unmatched_blocks();
            BlockType t = block(container).type;
            if (m_skip_add) {
                // The line was used up by the block it started.
            } else if (accepts_lines(t)) {
                add_line();
                // Kinds up to 5 can end on the very line that opened them, which is why the test
                // follows add_line() for the first line too.
                if (t == BlockType::HtmlBlock && block(container).html_kind <= 5
                    && html_block_ends(block(container).html_kind, m_line.substr(std::min(m_offset, m_line.size())))) {
                    mark_line(container);
                    finalize(container);
                }
            } else if (m_offset < m_line.size() && !m_blank) {
                add_child(BlockType::Paragraph, m_offset);
                advance_next_nonspace();
                add_line();
            }
        }
        // A blank line counts towards a block's extent only when it was stored as content, as in
        // fenced code. That keeps last_line at real content, which the tightness test needs.
        bool counts = !m_blank || m_line_added;
        if (counts && m_tip != no_block && m_tip != 0) {
            // Blank lines in indented code may turn out to be trailing ones, so they do not extend
            // the block. A later line of code does, and covers them.
            if (block(m_tip).type == BlockType::CodeBlock && !block(m_tip).fenced && m_blank)
                return;
            mark_line(m_tip);
        } else if (m_marker_block != no_block) {
            // A line with nothing but a marker, such as ">", has no leaf to extend, so the
            // innermost container whose marker was seen is extended instead.
            mark_line(m_marker_block);
        }
    }

    std::string_view m_src;
    Option m_options;
    BlockTree& m_tree;
    LeafText m_text;
    // The first carriage return at or after m_cr_from (the text's size when none).
    size_t m_cr_from = SIZE_MAX;
    size_t m_next_cr = 0;

    size_t m_line_start = 0;
    size_t m_line_next = 0;
    std::string_view m_line;
    uint32_t m_line_number = 0;
    // Bytes and columns are counted apart because a tab is one byte but up to four columns. Both
    // have to be moved together.
    size_t m_offset = 0;
    size_t m_column = 0;
    size_t m_next_nonspace = 0;
    size_t m_next_nonspace_column = 0;
    size_t m_indent = 0;
    bool m_indented = false;
    bool m_next_nonspace_valid = false;
    bool m_blank = false;
    bool m_partially_consumed_tab = false;
    bool m_all_closed = true;
    bool m_skip_add = false;
    bool m_line_added = false;
    uint32_t m_tip = 0;
    uint32_t m_old_tip = 0;
    uint32_t m_last_matched_container = 0;
    // The container whose marker was last read on this line, or no_block; it is reset for every
    // line.
    uint32_t m_marker_block = no_block;
};

}

BlockTree parse_blocks(std::string_view source, Option options)
{
    BlockTree tree;
    // Reserved generously: pages that are never written cost nothing.
    tree.blocks.reserve(source.size() / 24 + 4);
    // A source of 2,400 bytes gets room for 104 entries. Texts with shorter lines still make the
    // vectors grow, so the capacity is no promise that references stay valid.
    tree.lines.reserve(source.size() / 24 + 4);
    BlockParser parser(source, options, tree);
    parser.run();
    return tree;
}

}
