/*
 * Walks a tree of Markdown blocks depth first and hands out its content as a stream of events, one
 * at a time. The blocks are all parsed at construction, while inline text is parsed when the walk
 * reaches its block. Each step of the walk puts events in a queue, which is drained before the
 * next step is taken. Long paragraphs and table bodies stay open over several steps, and their
 * remaining events come before the walk goes on. Event texts and tags view either the source or
 * the state's arena, so both have to live as long as the events are used.
 */
#include "markdown/parser.h"

#include <algorithm>

#include "markdown/block_tree.h"
#include "markdown/inline_parser.h"
#include "markdown/leaf_text.h"
#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

// The walk goes into blocks of these types child by child and hands the others to `emit_leaf`
// whole, so a block type with child blocks has to be listed here for its children to be visited.
bool is_container(BlockType t)
{
    return t == BlockType::Document || t == BlockType::BlockQuote || t == BlockType::List || t == BlockType::Item
        || t == BlockType::FootnoteDefinition || t == BlockType::DefinitionList || t == BlockType::Definition;
}

// `end` is where a line's content stops. "\r\n", "\n" and a lone "\r" each count as one ending,
// and at the end of the text nothing is skipped: for "a\r\nb" and 1 the result is 3.
size_t after_line_ending(std::string_view s, size_t end)
{
    if (end < s.size() && s[end] == '\r')
        ++end;
    if (end < s.size() && s[end] == '\n')
        ++end;
    return end;
}

}

// The walk's position, the queue and all that the events may point into. Members are initialised
// in the order they are declared, so `tree` and `arena` have to stay above `inlines`, whose
// constructor is given both.
struct Parser::State {
    State(std::string_view s, Option o)
        : source(s)
        , options(o)
        , tree(parse_blocks(s, o))
        , inlines(s, o, tree, arena)
    {
    }

    std::string_view source;
    Option options;
    BlockTree tree;
    StringArena arena;
    InlineParser inlines;
    LeafText text;
    EventQueue queue;
    // The next queued event to hand out; it goes back to 0 whenever the queue is cleared.
    size_t queue_pos = 0;
    // The events `next_event` hands out, filled in place from the queue: one for
    // events whose tag is only a kind, one for those whose tag carries more.
    Event plain_event;
    Event tagged_event;
    // Index of the block the walk stands at. Block 0 is the document itself, which gets no events
    // of its own.
    uint32_t current = 0;
    // True when `current` is reached from its parent or a sibling, false when the walk comes back
    // up from its last child; `step` opens or closes the container accordingly.
    bool entering = true;
    bool done = false;
    // The table whose rows are being handed out, and its next row's line.
    uint32_t table = no_block;
    // Counted from the table's first line, so the body begins at 2, after the header and the
    // delimiter row.
    uint32_t table_row = 0;
    size_t table_columns = 0;
    // The start's tag, kept so that the end, pushed in a later step, carries the same alignments.
    Tag table_tag;
    static constexpr size_t TableRowBatch = 256;
    // The paragraph whose inline events are being handed out, a batch at a time, so
    // that a paragraph of millions of pieces never has all its events waiting at once.
    uint32_t paragraph = no_block;
    bool paragraph_tight = false;
    static constexpr size_t InlineBatch = 1024;

    const Block& block(uint32_t i) const { return tree.blocks[i]; }

    void push(EventKind kind, const Tag& tag, Range range) { queue.push_tag(kind, tag, range); }

    // A container's start or end. A quote's alert is decided when it opens, once, and
    // its end repeats it. Containers whose tag holds nothing but its kind (items, plain
    // quotes, bulleted lists …) make no tag at all.
    void push_container(EventKind kind, uint32_t index)
    {
        Block& b = tree.blocks[index];
        // This has to come before the children are walked, because it takes the marker line out of
        // the first paragraph. Running it again at the end would test the line after the marker
        // instead.
        if (kind == EventKind::Start && b.type == BlockType::BlockQuote)
            b.alert = alert_kind(index);
        const Block& c = block(index);
        switch (c.type) {
        case BlockType::BlockQuote:
            if (c.alert == AlertKind::None) {
                queue.push(kind, TagKind::BlockQuote, {}, c.range);
                return;
            }
            break;
        case BlockType::List:
            if (!c.ordered) {
                queue.push(kind, TagKind::List, {}, c.range);
                return;
            }
            break;
        case BlockType::Item:
            queue.push(kind, TagKind::Item, {}, c.range);
            return;
        default:
            break;
        }
        // `end_tag` serves for starts too: both events carry the same tag, built afresh from the
        // block.
        push(kind, end_tag(index), c.range);
    }

    // A quote whose first line is "[!NOTE]" (or another alert name) alone is that
    // alert; the line is not part of its content.
    AlertKind alert_kind(uint32_t index)
    {
        if (!has(options, Option::GithubAlerts))
            return AlertKind::None;
        const Block& b = block(index);
        if (b.first_child == no_block || block(b.first_child).type != BlockType::Paragraph)
            return AlertKind::None;
        Block& para = tree.blocks[b.first_child];
        if (para.line_count == 0)
            return AlertKind::None;
        const Line& l = tree.lines[para.line_first];
        auto line = source.substr(l.begin, l.end - l.begin);
        while (!line.empty() && is_space_or_tab(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && is_space_or_tab(line.back()))
            line.remove_suffix(1);
        // Only ASCII letters are lowered and the whole trimmed line is compared, so " [!Note] " is
        // an alert while "[!note] text" stays an ordinary quote.
        std::string lowered;
        for (char c : line)
            lowered += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        static constexpr std::pair<std::string_view, AlertKind> names[] = {
            {"[!note]", AlertKind::Note}, {"[!tip]", AlertKind::Tip}, {"[!important]", AlertKind::Important},
            {"[!warning]", AlertKind::Warning}, {"[!caution]", AlertKind::Caution}};
        for (auto [name, kind] : names) {
            if (lowered == name) {
                // The paragraph is walked after this and reads its lines from `line_first`, so
                // moving that past the marker keeps it out of the text. If the marker was the only
                // line, the count drops to 0 and `emit_paragraph` writes nothing.
                ++para.line_first;
                --para.line_count;
                if (para.line_count > 0)
                    para.range.begin = tree.lines[para.line_first].begin;
                return kind;
            }
        }
        return AlertKind::None;
    }

    // Tightness is stored on the list, two levels above the paragraph. A tight paragraph gives its
    // inline events without a start and end around them. A paragraph in a quote inside a tight
    // item has the quote as its parent, so it keeps both.
    bool is_tight_paragraph(uint32_t index) const
    {
        const Block& b = block(index);
        if (b.parent == no_block || (block(b.parent).type != BlockType::Item && block(b.parent).type != BlockType::Definition))
            return false;
        uint32_t list = block(b.parent).parent;
        return list != no_block && block(list).tight;
    }

    void emit_paragraph(uint32_t index)
    {
        const Block& b = block(index);
        // Returning before `paragraph` is set lets the walk go straight on to the next block.
        if (b.line_count == 0)
            return;
        bool tight = is_tight_paragraph(index);
        size_t start_index = queue.size();
        if (!tight)
            queue.push(EventKind::Start, TagKind::Paragraph, {}, b.range);
        build_paragraph_text(source, std::span(tree.lines).subspan(b.line_first, b.line_count), text);
        // A task marker is looked for only in the first block of an item; "[ ]" at the start of an
        // item's second paragraph stays text.
        bool task = has(options, Option::TaskLists) && b.parent != no_block && block(b.parent).type == BlockType::Item
            && block(b.parent).first_child == index;
        // False means that more events are to come. `paragraph` then stays set and later steps
        // draw the rest through `emit_more`, so `inlines` must not be given another text before
        // this one is finished.
        bool finished = inlines.parse_started(text, task, queue, InlineBatch);
        // In a loose item the marker belongs to the item, ahead of its paragraph.
        if (task && !tight && queue.size() > start_index + 1 && queue[start_index + 1].kind == EventKind::TaskListMarker)
            std::swap(queue[start_index], queue[start_index + 1]);
        // Set even when the paragraph is already finished, because `finish_paragraph` takes the
        // range and the tightness from these two.
        paragraph = index;
        paragraph_tight = tight;
        if (finished)
            finish_paragraph();
    }

    // The next batch of the paragraph being handed out, then its end.
    void emit_paragraph_batch()
    {
        if (inlines.emit_more(queue, InlineBatch))
            finish_paragraph();
    }

    void finish_paragraph()
    {
        if (!paragraph_tight)
            queue.push(EventKind::End, TagKind::Paragraph, {}, block(paragraph).range);
        // Frees `step` to go on with the blocks.
        paragraph = no_block;
    }

    void emit_heading(uint32_t index)
    {
        const Block& b = block(index);
        Tag tag;
        tag.kind = TagKind::Heading;
        tag.level = b.level;
        build_paragraph_text(source, std::span(tree.lines).subspan(b.line_first, b.line_count), text);
        // The attributes are taken off before the start is pushed: the tag has to carry them, and
        // the inline parser should see only the text that is left.
        if (has(options, Option::HeadingAttributes))
            take_heading_attributes(tag);
        push(EventKind::Start, tag, b.range);
        inlines.parse(text, false, queue);
        push(EventKind::End, tag, b.range);
    }

    // A trailing "{#id .class name=value}" of a heading gives its attributes.
    void take_heading_attributes(Tag& tag)
    {
        // The shared text buffer, shortened in place. "Title {#top .big lang=en}" gives the id
        // "top", the class "big" and the attribute "lang" with the value "en", and leaves "Title".
        std::string& s = text.buffer;
        if (s.empty() || s.back() != '}')
            return;
        // The braces have to open on the heading's last line; a line feed after the last "{"
        // leaves the text as it is.
        size_t open = s.rfind('{');
        if (open == std::string::npos || s.find('\n', open) != std::string::npos)
            return;
        std::string_view inner = std::string_view(s).substr(open + 1, s.size() - open - 2);
        std::vector<std::string_view> classes;
        std::vector<HeadingAttribute> attrs;
        // Words are measured in the buffer but cut from the source, since the buffer is reused for
        // the next block while the tag's views live on. The list lies on one line, so a single
        // base offset serves all its words.
        size_t inner_src = text.to_source(open + 1);
        size_t i = 0;
        while (i < inner.size()) {
            while (i < inner.size() && is_space_or_tab(inner[i]))
                ++i;
            size_t start = i;
            while (i < inner.size() && !is_space_or_tab(inner[i]))
                ++i;
            if (start == i)
                break;
            auto word = source.substr(inner_src + start, i - start);
            // A later id replaces an earlier one. A lone "#" or "." names nothing and ends up
            // below as an attribute without a value.
            if (word[0] == '#' && word.size() > 1) {
                tag.id = word.substr(1);
                tag.has_id = true;
            } else if (word[0] == '.' && word.size() > 1) {
                classes.push_back(word.substr(1));
            } else {
                // Split at the first "=", so "a=b=c" is the key "a" with the value "b=c".
                size_t eq = word.find('=');
                if (eq == std::string_view::npos)
                    attrs.push_back({word, std::nullopt});
                else
                    attrs.push_back({word.substr(0, eq), word.substr(eq + 1)});
            }
        }
        tag.classes = arena.keep(std::move(classes));
        tag.attrs = arena.keep(std::move(attrs));
        // The blanks before the brace go as well, then the segments that begin beyond the new end,
        // so that the offset map does not reach past the text it describes.
        size_t end = open;
        while (end > 0 && is_space_or_tab(s[end - 1]))
            --end;
        s.resize(end);
        while (!text.segments.empty() && text.segments.back().buf > s.size())
            text.segments.pop_back();
    }

    // A code or HTML block line as its text: with the columns of a split tab and with
    // one line feed, whatever the source's line ending.
    void emit_raw_line(EventKind kind, const Line& l)
    {
        size_t end = after_line_ending(source, l.end);
        std::string_view text;
        // The line can be a view of the source only if no tab columns are owed and it ends in a
        // bare "\n"; comparing `end` first makes sure there is a byte at `l.end`. Lines ending in
        // "\r\n" or "\r", and a last line with no ending, are rebuilt in the arena. The event's
        // range covers the source bytes either way.
        if (l.extra_spaces == 0 && end == l.end + 1 && source[l.end] == '\n') {
            text = source.substr(l.begin, end - l.begin);
        } else {
            std::string t(l.extra_spaces, ' ');
            t.append(source.substr(l.begin, l.end - l.begin));
            t += '\n';
            text = arena.keep(std::move(t));
        }
        queue.push(kind, TagKind::Paragraph, text, {l.begin, end});
    }

    void emit_code_block(uint32_t index)
    {
        const Block& b = block(index);
        Tag tag;
        tag.kind = TagKind::CodeBlock;
        tag.fenced = b.fenced;
        if (b.fenced) {
            Range r = fence_info(source, b);
            auto info = source.substr(r.begin, r.end - r.begin);
            // The info string is copied to the arena only when it has something to unescape;
            // otherwise it is a view of the source.
            tag.info = needs_unescape(info) ? arena.keep(unescape_string(info)) : info;
        }
        push(EventKind::Start, tag, b.range);
        for (uint32_t i = 0; i < b.line_count; ++i)
            emit_raw_line(EventKind::Text, tree.lines[b.line_first + i]);
        push(EventKind::End, tag, b.range);
    }

    void emit_html_block(uint32_t index)
    {
        const Block& b = block(index);
        Tag tag;
        tag.kind = TagKind::HtmlBlock;
        push(EventKind::Start, tag, b.range);
        for (uint32_t i = 0; i < b.line_count; ++i)
            emit_raw_line(EventKind::Html, tree.lines[b.line_first + i]);
        push(EventKind::End, tag, b.range);
    }

    void emit_metadata_block(uint32_t index)
    {
        const Block& b = block(index);
        Tag tag;
        tag.kind = TagKind::MetadataBlock;
        tag.metadata = b.marker == '+' ? MetadataKind::PlusesStyle : MetadataKind::YamlStyle;
        push(EventKind::Start, tag, b.range);
        const Line& first = tree.lines[b.line_first];
        const Line& last = tree.lines[b.line_first + b.line_count - 1];
        size_t end = after_line_ending(source, last.end);
        Event e;
        e.kind = EventKind::Text;
        e.range = {first.begin, end};
        auto raw = source.substr(first.begin, end - first.begin);
        // Unlike a code block, metadata is one text event for all its lines. Without a carriage
        // return that is a single view of the source; with one, the lines are joined again with
        // plain line feeds.
        if (raw.find('\r') == std::string_view::npos) {
            e.text = raw;
        } else {
            std::string t;
            for (uint32_t i = 0; i < b.line_count; ++i) {
                const Line& l = tree.lines[b.line_first + i];
                t.append(source.substr(l.begin, l.end - l.begin));
                t += '\n';
            }
            e.text = arena.keep(std::move(t));
        }
        queue.push_back(e);
        push(EventKind::End, tag, b.range);
    }

    struct Cell {
        size_t begin;
        size_t end;
    };
    // The cells of the row being handed out, kept between rows.
    std::vector<Cell> row_cells;

    // The cells of a table row, each trimmed, in source offsets, into `cells`.
    static void split_row(std::string_view source, const Line& l, std::vector<Cell>& cells)
    {
        size_t b = l.begin, e = l.end;
        while (b < e && is_space_or_tab(source[b]))
            ++b;
        while (e > b && is_space_or_tab(source[e - 1]))
            --e;
        // The outer pipes are optional. The leading one is skipped here, so that it does not give
        // an empty first cell.
        if (b < e && source[b] == '|')
            ++b;
        cells.clear();
        size_t start = b;
        for (size_t i = b; i < e; ++i) {
            // A backslash takes the next character with it, so "\|" does not split the row, while
            // the pipe in "\\|" does.
            if (source[i] == '\\' && i + 1 < e) {
                ++i;
            } else if (source[i] == '|') {
                cells.push_back({start, i});
                start = i + 1;
            }
        }
        // After a closing pipe `start` equals `e` and no further cell is added: "| a | b |" gives
        // "a" and "b". A row with nothing between its ends still gives one empty cell.
        if (start < e || cells.empty())
            cells.push_back({start, e});
        for (auto& c : cells) {
            while (c.begin < c.end && is_space_or_tab(source[c.begin]))
                ++c.begin;
            while (c.end > c.begin && is_space_or_tab(source[c.end - 1]))
                --c.end;
        }
    }

    static std::vector<Cell> split_row(std::string_view source, const Line& l)
    {
        std::vector<Cell> cells;
        split_row(source, l, cells);
        return cells;
    }

    // A cell's text: its bytes, each escaped pipe without its backslash.
    void build_cell_text(const Cell& c)
    {
        // Every dropped backslash starts a new segment, so that buffer positions still lead back
        // to the source. For "a\|b" at source offset 10 the buffer is "a|b", with one segment from
        // 10 and one from 12, where the pipe stands.
        text.clear();
        text.add_segment(c.begin);
        size_t from = c.begin;
        for (size_t i = c.begin; i < c.end; ++i) {
            if (source[i] == '\\' && i + 1 < c.end && source[i + 1] == '|') {
                text.buffer.append(source.substr(from, i - from));
                text.add_segment(i + 1);
                from = i + 1;
            }
        }
        text.buffer.append(source.substr(from, c.end - from));
    }

    // Gives exactly `columns` cells whatever the row holds. With 3 columns, "a|b" gets an empty
    // third cell placed at the line's end, and "a|b|c|d" loses "d". The header row gets no row
    // events, because `emit_table` puts the table head's start and end around its cells.
    void emit_row(const Line& l, size_t columns, TagKind row_kind, bool head)
    {
        split_row(source, l, row_cells);
        const auto& cells = row_cells;
        Range row_range{l.begin, after_line_ending(source, l.end)};
        if (!head)
            queue.push(EventKind::Start, row_kind, {}, row_range);
        for (size_t i = 0; i < columns; ++i) {
            if (i < cells.size()) {
                Range r{cells[i].begin, cells[i].end};
                queue.push(EventKind::Start, TagKind::TableCell, {}, r);
                build_cell_text(cells[i]);
                // A cell is parsed in one go, not in batches, so its end can follow at once.
                inlines.parse(text, false, queue);
                queue.push(EventKind::End, TagKind::TableCell, {}, r);
            } else {
                Range r{l.end, l.end};
                queue.push(EventKind::Start, TagKind::TableCell, {}, r);
                queue.push(EventKind::End, TagKind::TableCell, {}, r);
            }
        }
        if (!head)
            queue.push(EventKind::End, row_kind, {}, row_range);
    }

    void emit_table(uint32_t index)
    {
        const Block& b = block(index);
        const Line& delimiter = tree.lines[b.line_first + 1];
        // The delimiter row, the block's second line, sets the number of columns for the header
        // and all body rows.
        auto columns = split_row(source, delimiter);
        std::vector<Alignment> alignments;
        for (const auto& c : columns) {
            auto cell = source.substr(c.begin, c.end - c.begin);
            // ":--" is left, "--:" right, ":-:" centred and "---" has no alignment.
            bool left = !cell.empty() && cell.front() == ':';
            bool right = !cell.empty() && cell.back() == ':';
            alignments.push_back(left && right ? Alignment::Center : left ? Alignment::Left : right ? Alignment::Right : Alignment::None);
        }
        Tag tag;
        tag.kind = TagKind::Table;
        tag.alignments = arena.keep(std::move(alignments));
        push(EventKind::Start, tag, b.range);
        const Line& header = tree.lines[b.line_first];
        Tag head;
        head.kind = TagKind::TableHead;
        Range head_range{header.begin, after_line_ending(source, header.end)};
        push(EventKind::Start, head, head_range);
        emit_row(header, columns.size(), TagKind::TableRow, true);
        push(EventKind::End, head, head_range);
        // The header is already queued. Setting `table` keeps the walk at this block and sends the
        // next steps to `emit_table_rows`, which also writes the end of a table without body rows.
        table = index;
        table_row = 2;
        table_columns = columns.size();
        table_tag = tag;
    }

    // The body of the table being handed out, a few rows at a time, so that a long
    // table's events are never all waiting at once; after the last row its end, and
    // the walk moves on.
    void emit_table_rows()
    {
        const Block& b = block(table);
        // The limit counts queued events, not rows, and is tested between rows, so a row is not
        // split over two steps. A row of two cells with one text event each makes 8 events, which
        // gives 32 rows a step.
        while (table_row < b.line_count && queue.size() < TableRowBatch)
            emit_row(tree.lines[b.line_first + table_row++], table_columns, TagKind::TableRow, false);
        if (table_row < b.line_count)
            return;
        push(EventKind::End, table_tag, b.range);
        table = no_block;
        advance();
    }

    void emit_leaf(uint32_t index)
    {
        const Block& b = block(index);
        switch (b.type) {
        case BlockType::Paragraph:
            emit_paragraph(index);
            break;
        case BlockType::Heading:
            emit_heading(index);
            break;
        case BlockType::DefinitionTitle: {
            Tag tag;
            tag.kind = TagKind::DefinitionListTitle;
            push(EventKind::Start, tag, b.range);
            build_paragraph_text(source, std::span(tree.lines).subspan(b.line_first, b.line_count), text);
            inlines.parse(text, false, queue);
            push(EventKind::End, tag, b.range);
            break;
        }
        case BlockType::ThematicBreak: {
            queue.push(EventKind::Rule, TagKind::Paragraph, {}, b.range);
            break;
        }
        case BlockType::CodeBlock:
            emit_code_block(index);
            break;
        case BlockType::HtmlBlock:
            emit_html_block(index);
            break;
        case BlockType::Table:
            emit_table(index);
            break;
        case BlockType::MetadataBlock:
            emit_metadata_block(index);
            break;
        default:
            break;
        }
    }

    // Goes to the next sibling, or back up to the parent to close it; the links in the blocks take
    // the place of a stack. Arriving here with block 0 means that every other block has been
    // closed.
    void advance()
    {
        const Block& b = block(current);
        if (current == 0) {
            done = true;
        } else if (b.next != no_block) {
            current = b.next;
            entering = true;
        } else {
            current = b.parent;
            entering = false;
        }
    }

    // For a document holding one quote with one short paragraph, the steps are: enter the
    // document, start the quote, write the paragraph, end the quote, finish. An unfinished
    // paragraph comes before all else because the walk has already moved past it and `inlines`
    // still holds its state.
    void step()
    {
        if (paragraph != no_block) {
            emit_paragraph_batch();
            return;
        }
        if (table != no_block) {
            emit_table_rows();
            return;
        }
        const Block& b = block(current);
        if (!is_container(b.type)) {
            emit_leaf(current);
            // A table keeps the walk in place until `emit_table_rows` advances it after the last
            // row. An open paragraph does not: `current` moves on now, and the next steps hand out
            // the paragraph's remaining events first.
            if (table == no_block)
                advance();
            return;
        }
        if (entering) {
            if (current != 0)
                push_container(EventKind::Start, current);
            // A container without children falls through, so its start and end are queued in the
            // same step.
            if (b.first_child != no_block) {
                current = b.first_child;
                return;
            }
        }
        if (current != 0)
            push_container(EventKind::End, current);
        advance();
    }

    Tag end_tag(uint32_t index)
    {
        const Block& b = block(index);
        Tag tag;
        switch (b.type) {
        case BlockType::BlockQuote:
            tag.kind = TagKind::BlockQuote;
            tag.alert = b.alert;
            break;
        case BlockType::List:
            tag.kind = TagKind::List;
            // `start` is set for ordered lists alone and is what tells them apart from bulleted
            // ones in the events.
            if (b.ordered)
                tag.start = b.start_number;
            break;
        case BlockType::Item:
            tag.kind = TagKind::Item;
            break;
        case BlockType::DefinitionList:
            tag.kind = TagKind::DefinitionList;
            break;
        case BlockType::Definition:
            tag.kind = TagKind::DefinitionListDefinition;
            break;
        case BlockType::FootnoteDefinition: {
            tag.kind = TagKind::FootnoteDefinition;
            Range r = footnote_label(source, b);
            tag.info = source.substr(r.begin, r.end - r.begin);
            break;
        }
        default:
            break;
        }
        return tag;
    }
};

Parser::Parser(std::string_view source, Option options)
    : m_state(std::make_unique<State>(source, options))
{
}

// Destroying the `unique_ptr` needs the full definition of `State`, so this stands below it.
Parser::~Parser() = default;
// A move passes the state on without changing its address, so events handed out before stay
// usable. The parser moved from has no state left and must not be asked for events.
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

// The pointer leads to an event held in the state, which later calls overwrite; copy the event to
// keep it.
const Event* Parser::next_event()
{
    State& s = *m_state;
    // A loop, because a step may queue nothing, as when it enters the document or meets an empty
    // paragraph.
    for (;;) {
        if (s.queue_pos < s.queue.size())
            return s.queue.fill(s.queue_pos++, s.plain_event, s.tagged_event);
        if (s.done)
            return nullptr;
        s.queue.clear();
        s.queue_pos = 0;
        s.step();
    }
}

// The copy is not touched by later calls, though its views still lead into the source and the
// arena.
std::optional<Event> Parser::next()
{
    if (const Event* e = next_event())
        return *e;
    return std::nullopt;
}

std::vector<Parser::Definition> Parser::definitions() const
{
    std::vector<Definition> list;
    for (const auto& [label, def] : m_state->tree.definitions)
        list.push_back({label, def.dest, def.title, def.range});
    // The map is keyed by label, so the order in the document has to be restored from the offsets.
    std::sort(list.begin(), list.end(), [](const Definition& a, const Definition& b) { return a.range.begin < b.range.begin; });
    return list;
}

std::optional<Parser::Definition> Parser::find_definition(std::string_view label) const
{
    // The map's keys are normalised labels, so the label asked for is normalised the same way. The
    // result carries the stored key, not the spelling passed in.
    auto key = normalize_label(label);
    auto it = m_state->tree.definitions.find(key);
    if (it == m_state->tree.definitions.end())
        return std::nullopt;
    return Definition{it->first, it->second.dest, it->second.title, it->second.range};
}

size_t Parser::block_count() const
{
    return m_state->tree.blocks.size();
}

ParsedEvents parse_events(std::string_view source, Option options)
{
    // The parser is returned along with the events because its arena holds some of their text; the
    // source stays the caller's to keep.
    ParsedEvents result{Parser(source, options), {}};
    while (auto e = result.parser.next())
        result.events.push_back(*e);
    return result;
}

}
