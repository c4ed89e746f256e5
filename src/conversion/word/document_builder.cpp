/*
 * Writes the document model as WordprocessingML paragraphs and tables. build_docx_document hands
 * each node to build_node, which writes it or, for quotes, lists and block HTML, calls back with a
 * changed copy of the block context. Nesting thus lives in that context and shows as style, indent
 * and numbering, not as nested XML. A paragraph's runs are written first, its format is settled
 * next, and its properties are put in front last. The writer context is shared by the whole build
 * and collects numberings, placed bookmarks and the title paragraph.
 */
#include "conversion/word/document_builder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/html/direction.h"
#include "conversion/model/walkers.h"
#include "conversion/word/runs.h"
#include "conversion/word/template_styles.h"

namespace kavelu::conversion {

namespace {

// Word numbers list levels from 0 to 8, so this is the ninth level. The limit in the error message
// below states the same bound as a count.
constexpr unsigned DeepestList = 8;
// In twips: 480 are 24 points.
constexpr std::int64_t QuoteIndent = 480, ListStep = 480, ListHanging = 240;
constexpr std::string_view RuleText = "────────────────";
constexpr const char* HeadingStyles[] = { "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6" };
constexpr const char* TableBorder = "D9D9D9";
constexpr const char* HeadFill = "E9EFEB";
// The least and greatest weight of a table column. The floor keeps a narrow or empty column
// usable, and the cap stops one long cell from taking nearly the whole width.
constexpr unsigned ColumnStart = 6, ColumnCap = 55;

Error list_depth_error()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "backend.depth").message_with_str("limit", "9 (DOCX)"));
}

// The per-call state the finishing steps read.
struct BuildCall {
    // Both are references, so this object must not outlive the build_docx_document call that
    // creates it.
    DocxWriterContext& context;
    const DocxBlockContext& block;
};

// Settles the format by the paragraph's surroundings and writes it. Later steps override earlier
// ones, so the order of the tests is the order of precedence.
void finish_paragraph(BuildCall& call, pugi::xml_node paragraph, ParagraphFormat& format, bool is_paragraph)
{
    const auto& block = call.block;
    // Only plain paragraphs outside lists and quotes take the template's alignment and first-line
    // indent.
    if (is_paragraph && !block.in_item && !block.in_quote)
        apply_body_paragraph_format(call.context.resolved, format);
    if (is_paragraph && block.in_item && !block.in_quote)
        format.style = "ListParagraph";
    // Applies to whatever stands in the quote, so a heading or a code block loses its own style
    // here.
    if (block.in_quote) {
        format.style = "KaveluQuote";
        format.indent = ParagraphFormat::Indent { QuoteIndent, 0, std::nullopt };
    }
    if (block.in_item) {
        // The flag belongs to the list item and is shared by its paragraphs: the first to arrive
        // takes the number or bullet, and later ones are only indented. At depth 1 that indent is
        // 480 twips, the same as the left indent of list level 0, so the text lines up.
        if (block.item_numbered && !*block.item_numbered) {
            // Inside an item the depth is at least 1, because build_list adds one, so the
            // subtraction cannot wrap.
            format.numbering = std::pair { block.list_numbering_id, block.depth - 1 };
            *block.item_numbered = true;
        } else {
            format.indent = ParagraphFormat::Indent { std::int64_t(block.depth) * ListStep, 0, std::nullopt };
        }
    }
    write_paragraph_format(paragraph, format);
    // The first title wins. The node is a handle into the tree, so it keeps pointing at the live
    // paragraph.
    if (format.style && std::string_view(format.style) == "Title" && !call.context.document.title_paragraph)
        call.context.document.title_paragraph = paragraph;
}

void set_heading_format(const BuildCall& call, unsigned level, ParagraphFormat& format)
{
    const auto& context = call.context;
    // Only the one top-level level-1 heading is the title; one nested in a list or a
    // quote stays a heading, so the date line always follows the real title.
    bool title = level == 1 && context.title_mode && !call.block.in_item && !call.block.in_quote && !call.block.in_html;
    format.style = title ? "Title" : HeadingStyles[level - 1];
    // Outline levels count from 0, heading levels from 1.
    format.outline = level - 1;
    format.keep_next = true;
    if (!context.heading_numbering || title)
        return;
    // With a title in use, level 2 is the first numbered level: 2 - 1 - 1 = 0. Without one, level
    // 1 takes that place. The test for level 2 keeps the unsigned value from dropping below 0.
    unsigned numbered = level - 1;
    if (context.title_mode && level >= 2)
        numbered -= 1;
    // Levels for which the template has no numbering entry stay unnumbered.
    if (numbered < context.resolved.numbering.size())
        format.numbering = std::pair { context.heading_numbering_id, numbered };
}

// The bookmark around a heading that "#id" links lead to.
void wrap_in_bookmark(WordDocument& document, pugi::xml_node paragraph, const ModelTag& tag)
{
    if (tag.id.empty())
        return;
    // The map has to be filled before headings are built. A second heading with the same id gets
    // no bookmark, since a link can lead to only one place.
    auto found = document.bookmarks.find(tag.id);
    if (found == document.bookmarks.end() || found->second.placed)
        return;
    found->second.placed = true;
    std::uint32_t id = document.next_bookmark++;
    // Called once the runs are in the paragraph, so that start and end enclose them. The paragraph
    // properties are prepended later and still end up in front of the start mark.
    auto start = paragraph.prepend_child("w:bookmarkStart");
    start.append_attribute("w:id") = id;
    start.append_attribute("w:name") = found->second.name.c_str();
    paragraph.append_child("w:bookmarkEnd").append_attribute("w:id") = id;
}

// A code block's last line feed ends its last line; it starts no empty one.
std::vector<ModelNode> code_lines(const ModelNode& code)
{
    // Works on a copy, as the model is read-only here. Just one line feed is removed: "a\n\n"
    // still shows an empty line after "a".
    std::vector<ModelNode> children = code.children;
    if (!children.empty() && children.back().is_leaf(EventKind::Text) && children.back().text.ends_with('\n'))
        children.back().text.pop_back();
    return children;
}

Result<void> build_list(BuildCall& call, const ModelNode& list)
{
    auto& context = call.context;
    const auto& block = call.block;
    // The depth counts from 0 at the outermost list, so the tenth nested level is the first to
    // fail.
    if (block.depth > DeepestList)
        return fail(list_depth_error());
    // Each list has a numbering definition of its own, so its count does not run on from an
    // earlier list.
    unsigned id = context.next_numbering_id++;
    NumberingLevel level;
    level.level = block.depth;
    level.indent = std::pair { std::uint32_t((block.depth + 1) * ListStep), std::uint32_t(ListHanging) };
    // A start number marks an ordered list; its absence means bullets.
    if (list.tag->start) {
        level.start = *list.tag->start;
        // Word replaces "%n" with the number of level n, counted from 1, so a list at depth 1
        // needs "%2.".
        level.text = "%" + std::to_string(block.depth + 1) + ".";
        const auto& digits = context.resolved.digits;
        level.format = digits == "latn" ? "decimal" : digits == "thai" ? "thaiNumbers" : "hindiNumbers";
    } else {
        level.start = 1;
        level.text = "\u2022";
        level.format = "bullet";
    }
    context.document.numberings.push_back({ id, { std::move(level) } });

    for (const auto& item : list.children) {
        if (!item.is(TagKind::Item))
            continue;
        // One flag per item, on this stack frame: the inner context points to it, and the call
        // below finishes before it goes away.
        bool numbered = false;
        DocxBlockContext inner { block.depth + 1, true, id, block.in_quote, &numbered, block.in_html };
        // Loose inline runs (a tight list's text) become paragraphs of their own.
        auto blocks = wrap_loose_inlines(item.children);
        // The blocks are passed as a view, so the vector above must live until this call returns.
        TRY(build_docx_document(context, blocks, inner));
    }
    return {};
}

// Estimates the display width of UTF-8 text from its bytes: 1 for ASCII, 2 for the lead byte of a
// longer character, nothing for continuation bytes. "aé" measures 3.
unsigned cell_measure(std::string_view text)
{
    unsigned measure = 0;
    for (std::size_t i = 0; i < text.size() && measure < ColumnCap; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            measure += 1;
        else if (c >= 0xC0)
            measure += 2;
    }
    // A two-unit character can carry the sum from 54 to 56, past the loop's bound.
    return std::min(measure, ColumnCap);
}

// The direction of the first letter of the nodes' plain text, found without making it.
Direction first_direction(std::span<const ModelNode> nodes)
{
    // Goes depth first and stops at the first node with a direction, so digits or punctuation
    // ahead of a word decide nothing. Code and formulas count as text, raw HTML does not.
    for (const auto& node : nodes) {
        Direction found = Direction::None;
        if (node.element)
            found = first_direction(node.children);
        else if (node.kind == EventKind::Text || node.kind == EventKind::Code || node.kind == EventKind::InlineMath
                 || node.kind == EventKind::DisplayMath)
            found = first_strong_direction(node.text);
        if (found != Direction::None)
            return found;
    }
    return Direction::None;
}

// Whether a paragraph, a cell or a table runs right to left: by its own first letter,
// as the exported page's `dir="auto"` reads it, so that an English cell of an Arabic
// document keeps its full stop on the right; without a letter, by the document's.
bool right_to_left(const DocxWriterContext& context, std::span<const ModelNode> nodes)
{
    Direction own = first_direction(nodes);
    return own == Direction::None ? context.resolved.rtl : own == Direction::RightToLeft;
}

// The rows of a table: its head and body rows, each the cells it holds.
std::vector<std::vector<const ModelNode*>> table_rows(const ModelNode& table)
{
    std::vector<std::vector<const ModelNode*>> rows;
    auto add_row = [&](const ModelNode& row) {
        auto& cells = rows.emplace_back();
        for (const auto& cell : row.children)
            if (cell.is(TagKind::TableCell))
                cells.push_back(&cell);
    };
    for (const auto& child : table.children) {
        if (!child.element)
            continue;
        // A head may hold rows or hold its cells directly. With rows inside, each becomes a row of
        // its own; otherwise the head itself is treated as one.
        if (child.is(TagKind::TableHead) && std::any_of(child.children.begin(), child.children.end(),
                                                        [](const ModelNode& n) { return n.is(TagKind::TableRow); })) {
            for (const auto& row : child.children)
                if (row.is(TagKind::TableRow))
                    add_row(row);
            continue;
        }
        add_row(child);
    }
    return rows;
}

void append_border(pugi::xml_node borders, const char* side)
{
    auto border = borders.append_child(side);
    border.append_attribute("w:val") = "single";
    // Border sizes are in eighths of a point, so this is half a point.
    border.append_attribute("w:sz") = 4;
    border.append_attribute("w:space") = 0;
    border.append_attribute("w:color") = TableBorder;
}

void append_width(pugi::xml_node parent, const char* name, std::uint64_t width)
{
    auto node = parent.append_child(name);
    node.append_attribute("w:w") = static_cast<unsigned long long>(width);
    // The type "dxa" means that the width is in twips.
    node.append_attribute("w:type") = "dxa";
}

void write_table_properties(const DocxWriterContext& context, const ModelNode& model, pugi::xml_node table,
                            const std::vector<std::uint64_t>& widths)
{
    // The schema fixes the order of the elements in the table properties, so a new one has to go
    // in at its proper place.
    auto properties = table.append_child("w:tblPr");
    // The first letter anywhere in the table decides the direction in which its columns run; each
    // cell's paragraph still finds its own.
    if (right_to_left(context, std::span(&model, 1)))
        properties.append_child("w:bidiVisual");
    append_width(properties, "w:tblW", context.text_width);
    auto borders = properties.append_child("w:tblBorders");
    for (const char* side : { "w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV" })
        append_border(borders, side);
    auto margins = properties.append_child("w:tblCellMar");
    for (auto [side, value] : { std::pair { "w:top", 100 }, { "w:left", 140 }, { "w:bottom", 100 }, { "w:right", 140 } })
        append_width(margins, side, value);
    auto grid = table.append_child("w:tblGrid");
    for (auto width : widths)
        grid.append_child("w:gridCol").append_attribute("w:w") = static_cast<unsigned long long>(width);
}

Result<void> build_table(DocxWriterContext& context, const ModelNode& table, pugi::xml_node parent)
{
    const auto& alignments = table.tag->alignments;
    // The alignments set the number of columns. Cells beyond it are dropped, and a table without
    // alignments still gets one column.
    std::size_t columns = std::max<std::size_t>(alignments.size(), 1);
    auto rows = table_rows(table);

    // Columns share the text width in proportion to their widest cell. With measures 3 and 18 the
    // weights are 6 and 18, so a width of 9600 splits into 2400 and 7200. The floor also keeps the
    // total above 0 for the division.
    std::vector<unsigned> weights(columns, ColumnStart);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < columns; ++i)
            weights[i] = std::max(weights[i], cell_measure(markdown_inline_text(row[i]->children)));
    std::uint64_t total = 0;
    for (auto weight : weights)
        total += weight;
    std::vector<std::uint64_t> widths;
    for (auto weight : weights)
        widths.push_back(std::uint64_t(weight) * context.text_width / total);

    // Two tables with nothing between them are one table to a word processor: a paragraph keeps them apart.
    if (std::string_view(parent.last_child().name()) == "w:tbl")
        parent.append_child("w:p");
    auto node = parent.append_child("w:tbl");
    write_table_properties(context, table, node, widths);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto row = node.append_child("w:tr");
        auto row_properties = row.append_child("w:trPr");
        // Keeps a row from being split across two pages.
        row_properties.append_child("w:cantSplit");
        // The head row repeats on every page the table spans.
        if (r == 0)
            row_properties.append_child("w:tblHeader");
        for (std::size_t c = 0; c < columns; ++c) {
            auto cell = row.append_child("w:tc");
            auto cell_properties = cell.append_child("w:tcPr");
            append_width(cell_properties, "w:tcW", widths[c]);
            if (r == 0) {
                auto shading = cell_properties.append_child("w:shd");
                shading.append_attribute("w:val") = "clear";
                shading.append_attribute("w:color") = "auto";
                shading.append_attribute("w:fill") = HeadFill;
            }
            append_word_value(cell_properties, "w:vAlign", "center");
            ParagraphFormat format;
            // Stays empty for a row with too few cells. The paragraph is written all the same,
            // because Word requires one in each cell.
            std::span<const ModelNode> content;
            if (c < rows[r].size())
                content = rows[r][c]->children;
            auto paragraph = TRY(build_docx_paragraph(context, content, cell, format));
            Alignment alignment = c < alignments.size() ? alignments[c] : Alignment::None;
            // Set after the paragraph is built and before the format is written, the one point at
            // which both its direction and its alignment are known.
            format.jc = alignment == Alignment::Center ? "center" : alignment == Alignment::Right ? "right" : "left";
            write_paragraph_format(paragraph, format);
        }
    }
    return {};
}

bool is_raw_html(const ModelNode& node)
{
    return node.is(TagKind::HtmlBlock) || node.is_leaf(EventKind::Html);
}

Result<void> build_node(BuildCall& call, const ModelNode& node, pugi::xml_node parent)
{
    auto& context = call.context;
    if (node.element) {
        switch (node.tag->kind) {
        case TagKind::BlockQuote: {
            // The copy keeps the list depth and the item's flag, so a quote that opens a list item
            // still receives the number.
            DocxBlockContext inner = call.block;
            inner.in_quote = true;
            return build_docx_document(context, node.children, inner);
        }
        case TagKind::List:
            return build_list(call, node);
        case TagKind::Table:
            return build_table(context, node, parent);
        case TagKind::HtmlBlock:
            // The blocks the sanitiser made of raw HTML, each as its own kind.
            if (holds_blocks(node)) {
                DocxBlockContext inner = call.block;
                // Keeps a level-1 heading from raw HTML from being taken as the document's title.
                inner.in_html = true;
                return build_docx_document(context, wrap_loose_inlines(node.children), inner);
            }
            // HTML without blocks inside goes on to the common path below and is written as one
            // paragraph.
            break;
        default:
            break;
        }
    }
    if (node.is_leaf(EventKind::Rule)) {
        ParagraphFormat format;
        format.style = "KaveluRule";
        // A rule has no letter to go by, so it takes the document's direction.
        format.bidi = context.resolved.rtl;
        auto paragraph = parent.append_child("w:p");
        auto t = paragraph.append_child("w:r").append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(RuleText.data(), RuleText.size());
        finish_paragraph(call, paragraph, format, false);
        return {};
    }

    ParagraphFormat format;
    pugi::xml_node paragraph;
    // A loose inline node counts as a paragraph and gets the same body format.
    bool is_paragraph = !node.element || node.is(TagKind::Paragraph);
    if (node.is(TagKind::CodeBlock)) {
        paragraph = TRY(build_docx_paragraph(context, code_lines(node), parent, format, RunState { .code = true }));
        // Code reads left to right in every document, as on the exported pages.
        format.bidi = false;
        format.style = "KaveluCode";
        // The paragraph mark takes the code font too, so it does not bring the body font into the
        // block.
        format.mark_fonts = &context.code_fonts;
    } else {
        // A leaf is viewed as a list of one, so both cases share the same call.
        std::span<const ModelNode> content = node.element ? std::span<const ModelNode>(node.children) : std::span(&node, 1);
        paragraph = TRY(build_docx_paragraph(context, content, parent, format));
        if (node.is(TagKind::Heading)) {
            // The clamp also guards the lookup in the style table, which has six entries.
            set_heading_format(call, std::clamp<unsigned>(node.tag->level, 1, 6), format);
            wrap_in_bookmark(context.document, paragraph, *node.tag);
        }
    }
    // Raw HTML shows nothing in Word: a block of it that left no run makes no paragraph.
    if (is_raw_html(node) && !paragraph.first_child()) {
        // This has to happen before finish_paragraph, which would add properties as a child and
        // use up the list item's number on an invisible paragraph.
        parent.remove_child(paragraph);
        return {};
    }
    finish_paragraph(call, paragraph, format, is_paragraph);
    return {};
}

}

void apply_body_paragraph_format(const ResolvedTemplate& resolved, ParagraphFormat& format)
{
    format.jc = word_alignment(resolved.align);
    // Without a first-line indent the format's indent is left as it was.
    if (resolved.first_line_indent)
        format.indent = ParagraphFormat::Indent { 0, 0, *resolved.first_line_indent };
}

void write_paragraph_format(pugi::xml_node paragraph, const ParagraphFormat& format)
{
    // Avoids an empty properties element when nothing is set.
    if (!format.style && !format.keep_next && !format.numbering && !format.bidi && !format.indent && !format.jc
        && !format.outline && !format.mark_fonts)
        return;
    // Prepended because the runs are already there and Word expects the properties first. Call
    // this once per paragraph, since a second call would add a second element. The children below
    // follow the order the schema prescribes.
    auto properties = paragraph.prepend_child("w:pPr");
    if (format.style)
        append_word_value(properties, "w:pStyle", format.style);
    if (format.keep_next)
        properties.append_child("w:keepNext");
    if (format.numbering) {
        auto numbering = properties.append_child("w:numPr");
        numbering.append_child("w:ilvl").append_attribute("w:val") = format.numbering->second;
        numbering.append_child("w:numId").append_attribute("w:val") = format.numbering->first;
    }
    if (format.bidi)
        properties.append_child("w:bidi");
    if (format.indent) {
        auto indent = properties.append_child("w:ind");
        indent.append_attribute("w:left") = static_cast<long long>(format.indent->left);
        indent.append_attribute("w:right") = static_cast<long long>(format.indent->right);
        // An absent value writes no attribute and leaves the first line to the style or the
        // numbering, while 0 would override them.
        if (format.indent->first_line)
            indent.append_attribute("w:firstLine") = static_cast<long long>(*format.indent->first_line);
    }
    if (format.jc)
        append_word_value(properties, "w:jc", format.jc);
    if (format.outline)
        properties.append_child("w:outlineLvl").append_attribute("w:val") = *format.outline;
    if (format.mark_fonts)
        template_run_properties(properties.append_child("w:rPr"), *format.mark_fonts);
}

// Returns the paragraph without its properties, so the caller can complete the format and must
// then write it.
Result<pugi::xml_node> build_docx_paragraph(DocxWriterContext& context, std::span<const ModelNode> nodes,
                                            pugi::xml_node parent, ParagraphFormat& format, RunState state)
{
    auto paragraph = parent.append_child("w:p");
    // A paragraph holding just a hard break is left empty, which already shows one blank line; the
    // break would add another.
    bool only_break = nodes.size() == 1 && nodes[0].is_leaf(EventKind::HardBreak);
    // Overwrites what the caller had set, so a fixed direction, as for code, must be assigned
    // after this call.
    format.bidi = right_to_left(context, nodes);
    if (!only_break) {
        DocxRunContext runs { context.document, context.images, context.code_fonts, format.bidi };
        TRY(docx_runs(runs, nodes, state, paragraph));
    }
    return paragraph;
}

Result<void> build_docx_document(DocxWriterContext& context, std::span<const ModelNode> nodes, const DocxBlockContext& block)
{
    BuildCall call { context, block };
    // Nested content also goes straight into the body, after what is already there. The first
    // error ends the loop, and the blocks written before it remain in the tree.
    for (const auto& node : nodes)
        TRY(build_node(call, node, context.document.body));
    return {};
}

}
