/*
 * Turns the body of a Word document into the conversion model. A walk goes through the body's
 * elements in order and appends to one output model: paragraphs become headings, quotes, code,
 * rules or plain text by their style, numbered ones are pushed into lists, and tables become
 * rectangular grids. Warnings collect in the shared context while the walk goes on, whereas the
 * first error ends it. Lists are complete only after the last block, so a second pass then decides
 * which of them are written tight.
 */
#include "conversion/word/docx_import.h"

#include <algorithm>
#include <iterator>
#include <charconv>

#include "base/ascii.h"
#include "conversion/model/import_lists.h"
#include "conversion/model/import_tidy.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

// How far a style's chain of "based on" styles is followed for its numbering.
constexpr int StyleChainLimit = 16;

enum class BlockKind { Paragraph, Heading, Quote, Code, Rule };

// The default value is a plain paragraph, which is also what an unknown style gives. The level has
// meaning for headings alone and stays 0 otherwise.
struct BlockStyle {
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t level = 0;
};

// Shared by the inline, cell and block walks, so that nesting too deep reads the same wherever it
// is met.
Error depth_error()
{
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.depth")
                                .message_with_str("limit", std::to_string(DocxNestingLimit)));
}

// "heading" and a number 1 to 6, with white space around the number and a plus
// sign before it allowed, in any letter case.
std::optional<std::uint8_t> heading_level(std::string_view style)
{
    std::string lower = ascii_lower(style);
    if (lower.size() < 7 || !lower.starts_with("heading"))
        return std::nullopt;
    // The seven letters of "heading" are cut off, so "Heading1" leaves "1" and "heading 2" leaves
    // " 2". A bare "heading" leaves nothing and is refused below.
    std::string_view rest = std::string_view(lower).substr(7);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!rest.empty() && space(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && space(rest.back()))
        rest.remove_suffix(1);
    // `std::from_chars` takes neither leading white space nor a plus sign, so both are removed by
    // hand. Only one plus goes: "heading +3" gives 3, "heading ++3" gives nothing.
    if (rest.starts_with('+'))
        rest.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The number must use up the whole rest, so "heading 1a" is refused, as are "heading 7" and a
    // number too large for `unsigned`.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || value < 1 || value > 6)
        return std::nullopt;
    return std::uint8_t(value);
}

// Serves for style ids and style names alike. Apart from headings the match is exact, letter case
// included; no value means that the text says nothing about the block.
std::optional<BlockStyle> style_rule(std::string_view style)
{
    if (auto level = heading_level(style))
        return BlockStyle { BlockKind::Heading, *level };
    if (style == "Title")
        return BlockStyle { BlockKind::Heading, 1 };
    if (style == "Quote" || style == "KaveluQuote")
        return BlockStyle { BlockKind::Quote };
    if (style == "KaveluCode")
        return BlockStyle { BlockKind::Code };
    if (style == "KaveluRule")
        return BlockStyle { BlockKind::Rule };
    return std::nullopt;
}

// The methods append to the model they are given. After an error that model may be half filled;
// `docx_import_body` then returns the error in its place.
struct BodyWalk {
    DocxImportContext& context;

    void warn(std::string_view key) { context.warnings.push_back(LocalizedMessage(std::string(key))); }

    Result<void> blocks(pugi::xml_node parent, ConversionModel& out, std::size_t depth);
    Result<void> paragraph(pugi::xml_node node, ConversionModel& out);
    Result<void> table(pugi::xml_node node, ConversionModel& out);
    Result<void> cell(pugi::xml_node node, std::vector<ModelNode>& content, bool& first, std::size_t depth);
    Result<std::vector<ModelNode>> inlines(pugi::xml_node paragraph);

    BlockStyle block_style(std::string_view id) const;
    std::optional<ImportNumbering> numbering(pugi::xml_node properties, std::string_view style) const;
};

Result<std::vector<ModelNode>> BodyWalk::inlines(pugi::xml_node paragraph)
{
    auto nodes = docx_import_inlines(context, paragraph);
    // Problems met in the inline content are left in the context and not returned, so both marks
    // must be looked at before the nodes are used. A stored failure goes ahead of the depth error.
    if (context.failure)
        return fail(std::move(*context.failure));
    if (context.too_deep)
        return fail(depth_error());
    tidy_import_inlines(nodes);
    return nodes;
}

BlockStyle BodyWalk::block_style(std::string_view id) const
{
    if (id.empty())
        return {};
    // The id is tried first, and the style's name only when the id matches no rule. The "based on"
    // chain is not followed here, unlike for numbering.
    if (auto rule = style_rule(id))
        return *rule;
    // A style whose id the producer made up (a translated one) is known by its name.
    if (const ImportStyle* style = context.document.style(id))
        if (auto rule = style_rule(style->name))
            return *rule;
    return {};
}

std::optional<ImportNumbering> BodyWalk::numbering(pugi::xml_node properties, std::string_view style) const
{
    // The paragraph's own numbering wins over its style's. Otherwise the chain is climbed until a
    // style has one: if "B" has none and is based on "A" with instance 5, the second step finds 5.
    // The step limit also ends a chain that loops back on itself.
    auto own = read_numbering_property(properties);
    for (int step = 0; !own && !style.empty() && step < StyleChainLimit; ++step) {
        const ImportStyle* found = context.document.style(style);
        if (!found)
            break;
        own = found->numbering;
        style = found->based_on;
    }
    // Numbering instance 0 is Word's way of saying that a paragraph is not numbered.
    if (own && own->id == 0)
        return std::nullopt;
    return own;
}

Result<void> BodyWalk::paragraph(pugi::xml_node node, ConversionModel& out)
{
    // Without `w:pPr`, pugixml gives null nodes and an empty style id, which leads to a plain
    // paragraph.
    auto properties = node.child("w:pPr");
    std::string_view style_id = properties.child("w:pStyle").attribute("w:val").as_string();
    BlockStyle style = block_style(style_id);
    auto numbered = numbering(properties, style_id);
    auto content = TRY(inlines(node));
    bool empty = !has_import_content(content);

    ModelNode block;
    switch (style.kind) {
    case BlockKind::Heading: {
        if (empty)
            return {};
        ModelTag tag;
        tag.kind = TagKind::Heading;
        tag.level = style.level;
        // Flattening changes nodes that `inlines` has already tidied, so they are tidied once
        // more.
        if (!line_breaks_kept(tag)) {
            flatten_import_breaks(content);
            tidy_import_inlines(content);
        }
        block = ModelNode::make(std::move(tag), std::move(content));
        // A heading stays a heading, numbered or not.
        out.push_back(std::move(block));
        return {};
    }
    case BlockKind::Quote:
        if (empty)
            return {};
        // Word stores a long quote as several paragraphs in a row; these are gathered in one block
        // quote. An empty paragraph between them adds nothing to the model and so does not split
        // the quote. A numbered one goes to its list instead.
        if (!numbered && !out.empty() && out.back().is(TagKind::BlockQuote)) {
            out.back().children.push_back(ModelNode::make(TagKind::Paragraph, std::move(content)));
            return {};
        }
        block = ModelNode::make(TagKind::BlockQuote, { ModelNode::make(TagKind::Paragraph, std::move(content)) });
        break;
    case BlockKind::Code: {
        ModelTag tag;
        tag.kind = TagKind::CodeBlock;
        tag.fenced = true;
        // No test for emptiness here: an empty code paragraph still gives a block, as a blank line
        // of code counts.
        std::string text = markdown_inline_text(content) + "\n";
        block = ModelNode::make(std::move(tag), { ModelNode::text_leaf(std::move(text)) });
        break;
    }
    case BlockKind::Rule:
        block = ModelNode::leaf(EventKind::Rule);
        break;
    case BlockKind::Paragraph:
        // An empty paragraph is only spacing, unless it is numbered: then it is an empty list item
        // and must stay.
        if (empty && !numbered)
            return {};
        block = ModelNode::make(TagKind::Paragraph, std::move(content));
        break;
    }
    if (!numbered) {
        out.push_back(std::move(block));
        return {};
    }
    // A level without a definition is taken as a bullet with start 1. Every format other than
    // "bullet" makes the list ordered.
    const ImportNumberingLevel* level = context.document.numbering_level(numbered->id, numbered->level);
    bool ordered = level && level->format != "bullet";
    push_import_list_item(out, numbered->level, ordered, level ? level->start : 1, std::move(block));
    return {};
}

// Appends the cell's text to `content` as one run of inline nodes. `first` is shared with the
// nested calls, so the separating space is also right across the edge of a content control.
// `depth` counts nested controls, starting from 1.
Result<void> BodyWalk::cell(pugi::xml_node node, std::vector<ModelNode>& content, bool& first, std::size_t depth)
{
    if (depth > DocxNestingLimit)
        return fail(depth_error());
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element || is_word_element(child, "w:tcPr") || is_word_element(child, "w:sdtPr")
            || is_word_element(child, "w:sdtEndPr"))
            continue;
        if (is_word_element(child, "w:p")) {
            auto nodes = TRY(inlines(child));
            flatten_import_breaks(nodes);
            tidy_import_inlines(nodes);
            // Skipped before the separator is added, so the paragraphs "a", empty, "b" give "a b"
            // with a single space.
            if (!has_import_content(nodes))
                continue;
            // A cell's paragraphs run together on its one line.
            if (!first)
                content.push_back(ModelNode::text_leaf(" "));
            first = false;
            for (auto& n : nodes)
                content.push_back(std::move(n));
        } else if (is_word_element(child, "w:sdt")) {
            warn("backend.wordMetadata");
            TRY(cell(child.child("w:sdtContent"), content, first, depth + 1));
        } else {
            warn("backend.nestedTable");
        }
    }
    return {};
}

// The most columns an imported table keeps; cells past them are left out.
constexpr std::size_t TableColumnLimit = 1000;

// The first paragraph of the cell that has a `w:jc` decides, even when its value, such as "both",
// has no counterpart and gives None.
Alignment cell_alignment(pugi::xml_node cell)
{
    for (auto paragraph : cell.children("w:p")) {
        auto jc = paragraph.child("w:pPr").child("w:jc");
        if (!jc)
            continue;
        std::string_view value = jc.attribute("w:val").as_string();
        if (value == "left")
            return Alignment::Left;
        if (value == "center")
            return Alignment::Center;
        if (value == "right")
            return Alignment::Right;
        return Alignment::None;
    }
    return Alignment::None;
}

Result<void> BodyWalk::table(pugi::xml_node node, ConversionModel& out)
{
    std::vector<std::vector<ModelNode>> rows;
    ModelTag tag;
    tag.kind = TagKind::Table;
    std::size_t columns = 0;
    // Set whenever the grid differs from what Word shows: spans, vertical merges, cells cut off at
    // the limit and short rows. It leads to one warning per table.
    bool merged = false;
    for (auto row : node.children("w:tr")) {
        auto& cells = rows.emplace_back();
        for (auto cell_node : row.children("w:tc")) {
            // This test comes before the span is worked out: it leaves room for at least one
            // column, so the upper bound of the clamp below is never under its lower bound. With
            // 998 cells present, a span of 5 is cut to 2.
            if (cells.size() >= TableColumnLimit) {
                merged = true;
                break;
            }
            auto properties = cell_node.child("w:tcPr");
            // A cell spanning grid columns keeps its text in the first of them; one
            // that continues a cell above is left empty, as Word shows it.
            std::size_t span = std::clamp<std::size_t>(properties.child("w:gridSpan").attribute("w:val").as_uint(1), 1,
                                                       TableColumnLimit - cells.size());
            auto vertical = properties.child("w:vMerge");
            merged = merged || span > 1 || vertical;
            std::vector<ModelNode> content;
            std::string_view continues = vertical.attribute("w:val").as_string();
            // `w:vMerge` without a value continues the cell above, and "restart" begins a merged
            // cell. Only the beginning cell, or one not merged, has its content read.
            if (!vertical || continues == "restart") {
                bool first = true;
                TRY(cell(cell_node, content, first, 1));
            }
            Alignment alignment = cell_alignment(cell_node);
            cells.push_back(ModelNode::make(TagKind::TableCell, std::move(content)));
            // Empty cells fill the rest of the span, so that the cells after it keep their
            // columns.
            for (std::size_t extra = 1; extra < span; ++extra)
                cells.push_back(ModelNode::make(TagKind::TableCell));
            // The first row alone sets the alignments. `resize` fills just the new columns: a
            // centred cell spanning two columns after one cell makes columns 2 and 3 centred.
            if (rows.size() == 1)
                tag.alignments.resize(cells.size(), alignment);
        }
        columns = std::max(columns, cells.size());
    }
    // A table without a cell has nothing a Markdown table could show.
    if (columns == 0)
        return {};
    // Columns that only later rows have get no alignment. With rows of 2 and 3 cells, the third
    // column is None and the first row gains an empty cell below.
    tag.alignments.resize(columns, Alignment::None);
    ModelNode table = ModelNode::make(std::move(tag));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        merged = merged || rows[r].size() < columns;
        rows[r].resize(columns, ModelNode::make(TagKind::TableCell));
        table.children.push_back(ModelNode::make(r == 0 ? TagKind::TableHead : TagKind::TableRow, std::move(rows[r])));
    }
    if (merged)
        warn("backend.mergedTable");
    out.push_back(std::move(table));
    return {};
}

// Wrappers write to the same `out`, so their blocks join the surrounding ones, and a quote or list
// can go on across a wrapper's edge. `depth` counts these wrappers, not list levels.
Result<void> BodyWalk::blocks(pugi::xml_node parent, ConversionModel& out, std::size_t depth)
{
    if (depth > DocxNestingLimit)
        return fail(depth_error());
    for (auto child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        std::string_view name = child.name();
        if (name == "w:p") {
            TRY(paragraph(child, out));
        } else if (name == "w:tbl") {
            TRY(table(child, out));
        } else if (name == "w:sdt") {
            // A content control keeps the blocks it shows.
            warn("backend.wordMetadata");
            TRY(blocks(child.child("w:sdtContent"), out, depth + 1));
        } else if (name == "w:customXml") {
            warn("backend.wordMetadata");
            TRY(blocks(child, out, depth + 1));
        } else if (name == "w:sectPr" || name == "w:sdtPr" || name == "w:sdtEndPr" || name == "w:customXmlPr") {
            // The page setup of the last section, or a control's own settings.
            continue;
        } else {
            warn("backend.wordMetadata");
        }
    }
    return {};
}

}

namespace {

// A list whose items hold one paragraph each, and lists after it, is written tight, as
// Word shows it; an item with more stays in paragraphs, and with it its whole list.
void tighten_lists(std::vector<ModelNode>& nodes)
{
    for (auto& node : nodes) {
        if (!node.element || is_inline_tag(node.tag->kind))
            continue;
        // Inner lists come first and are judged by themselves: a loose list inside an item does
        // not make the outer one loose.
        tighten_lists(node.children);
        if (!node.is(TagKind::List))
            continue;
        // An item of a paragraph and then a list passes, as does an empty item. Two paragraphs, or
        // a code block, make the whole list loose.
        bool tight = std::all_of(node.children.begin(), node.children.end(), [](const ModelNode& item) {
            for (std::size_t i = 0; i < item.children.size(); ++i)
                if (!item.children[i].is(TagKind::List) && !(i == 0 && item.children[i].is(TagKind::Paragraph)))
                    return false;
            return true;
        });
        if (!tight)
            continue;
        for (auto& item : node.children) {
            if (item.children.empty() || !item.children.front().is(TagKind::Paragraph))
                continue;
            // The inline nodes are moved out before the erase, which destroys the paragraph that
            // held them. They then take its place ahead of any nested list.
            std::vector<ModelNode> line = std::move(item.children.front().children);
            item.children.erase(item.children.begin());
            item.children.insert(item.children.begin(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
        }
    }
}

}

Result<ConversionModel> docx_import_body(DocxImportContext& context, pugi::xml_node body)
{
    ConversionModel out;
    TRY(BodyWalk { context }.blocks(body, out, 1));
    tighten_lists(out);
    return out;
}

Result<ConversionModel> import_docx(std::string_view bytes, std::vector<LocalizedMessage>& warnings)
{
    DocxDocument document = TRY(read_docx(bytes));
    DocxImportContext context { document, warnings };
    return docx_import_body(context, document.body());
}

}
