/*
 * Turns model blocks into HWPX paragraphs. `hwpx_blocks` opens a call state and `write_block`
 * picks a writer for each node; quotes and list items go back through `hwpx_blocks` with an
 * altered copy of the context, and their paragraphs are appended to the outer call's, which keeps
 * document order. All levels share one writer context, whose registry collects the interned
 * properties and list numberings that paragraphs refer to by number. The first error passes up
 * through every level.
 */
#include "conversion/hwpx/block_writer.h"

#include <algorithm>

#include "conversion/hwpx/run_writer.h"
#include "conversion/hwpx/table_writer.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

// Lists nest seven deep; the eighth fails the export.
constexpr std::uint64_t DeepestHwpxList = 6;
// Shared by all bullet lists. Numbered lists take their values from 2 up, so the two cannot
// collide.
constexpr std::uint64_t BulletId = 1;
constexpr std::int32_t CodeDepthStep = 2400;

Error hwpx_list_depth_error()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "backend.depth").message_with_str("limit", "7 (HWPX)"));
}

// One call's state: its paragraphs and whether its next ordinary paragraph leads the
// list item (and so carries the item's bullet or number).
struct BlockCall {
    // Writer and context are held by reference, so a changed context must be a local that outlives
    // the call state.
    HwpxWriterContext& writer;
    const HwpxBlockContext& context;
    std::vector<HwpxParagraph> paragraphs;
    bool lead = true;
};

// Declared early because HTML blocks and this dispatcher call each other.
Result<void> write_block(BlockCall& call, const ModelNode& node);

Result<void> write_ordinary_paragraph(BlockCall& call, std::span<const ModelNode> content)
{
    auto& writer = call.writer;
    auto paragraph = hwpx_list_para_property(writer, call.context, call.lead);
    // Cleared only after the property was chosen with it. Headings, code, rules and tables leave
    // it set, so the marker waits for the first ordinary paragraph.
    call.lead = false;
    HwpxParagraph entry { {}, paragraph.para_pr, paragraph.style };
    // A lone hard break leaves the runs empty, and such a paragraph is later written with the
    // empty run: a blank line.
    if (!(content.size() == 1 && content[0].is_leaf(EventKind::HardBreak)))
        TRY(hwpx_paragraph(writer, content, paragraph.char_style, {}, entry.runs));
    call.paragraphs.push_back(std::move(entry));
    return {};
}

// The style that formats a document heading of level `level`, with `skip` levels
// taken by the title: past the template's list its last entry, none without a list.
const HeadingStyle* hwpx_heading_style(const ResolvedTemplate& resolved, unsigned level, unsigned skip)
{
    // Also keeps the unsigned subtraction below from wrapping. With three styles and `skip` 1,
    // level 2 takes index 0, while level 6 computes index 4 and falls back to the last style.
    if (level <= skip || resolved.headings.empty())
        return nullptr;
    std::size_t index = level - skip - 1;
    return index < resolved.headings.size() ? &resolved.headings[index] : &resolved.headings.back();
}

Result<void> write_heading(BlockCall& call, const ModelNode& heading)
{
    auto& writer = call.writer;
    const auto& resolved = writer.resolved;
    unsigned level = std::clamp<unsigned>(heading.tag->level, 1, 6);
    unsigned skip = writer.title_mode ? 1 : 0;
    HwpxParagraph entry;
    // In title mode a level 1 heading is the title, except inside raw HTML, where it takes the
    // other branch with no template style and outline 0.
    if (level == 1 && skip == 1 && !call.context.in_html) {
        const HeadingStyle* title = resolved.title ? &*resolved.title : nullptr;
        auto style = hwpx_heading_char_style(writer, 1, title);
        style.font_ids = hwpx_font_id(writer.registry, title ? merge_font_sets(title->font, resolved.title_fonts) : resolved.title_fonts,
                                      writer.alternates);
        entry.para_pr = hwpx_heading_para_property(writer, title, false, 0);
        entry.style = hwpx_style::Title;
        TRY(hwpx_paragraph(writer, heading.children, style, {}, entry.runs));
        // The index counts within this call's paragraphs, so it means something only at top level,
        // and it must be taken before the entry is pushed. A later title overwrites it.
        if (call.context.top_level)
            writer.title_index = call.paragraphs.size();
    } else {
        const HeadingStyle* style = hwpx_heading_style(resolved, level, skip);
        auto char_style = hwpx_heading_char_style(writer, level, style);
        std::uint64_t outline = level - 1;
        // With the title taking level 1, the rest move up one: level 3 gets outline 1 instead of
        // 2. Level 1 stays at 0, which avoids wrapping below zero.
        if (level > 1 && skip == 1)
            outline -= 1;
        // Numbered only when the template's numbering reaches this outline level.
        entry.para_pr = hwpx_heading_para_property(writer, style, outline < resolved.numbering.size(), outline);
        entry.style = std::min<std::uint64_t>(outline, 5) + hwpx_style::FirstOutline;
        TRY(hwpx_paragraph(writer, heading.children, char_style, {}, entry.runs));
    }
    call.paragraphs.push_back(std::move(entry));
    return {};
}

// The nested call starts with its own `lead` set, so its first ordinary paragraph can carry a
// marker. On failure nothing is appended here.
Result<void> append_nested(BlockCall& call, std::span<const ModelNode> blocks, const HwpxBlockContext& context)
{
    auto nested = TRY(hwpx_blocks(call.writer, blocks, context));
    call.paragraphs.insert(call.paragraphs.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
    return {};
}

Result<void> write_quote(BlockCall& call, const ModelNode& quote)
{
    HwpxBlockContext inner = call.context;
    inner.in_quote = true;
    // Keeps a heading inside the quote from setting the writer's title index.
    inner.top_level = false;
    return append_nested(call, quote.children, inner);
}

Result<void> write_list(BlockCall& call, const ModelNode& list)
{
    auto& writer = call.writer;
    // Depth counts the lists already around this one: at 6 the seventh list still passes, at 7 the
    // eighth fails before anything is registered.
    if (call.context.depth > DeepestHwpxList)
        return fail(hwpx_list_depth_error());
    HwpxBlockContext inner = call.context;
    inner.depth += 1;
    inner.top_level = false;
    if (list.tag->start) {
        writer.registry.list_starts.push_back(*list.tag->start);
        inner.list_kind = "NUMBER";
        // Read after the push, so the first numbered list gets 2 and the next 3. Every list has
        // its own entry and therefore its own start number.
        inner.list_id = writer.registry.list_starts.size() + 1;
    } else {
        inner.list_kind = "BULLET";
        inner.list_id = BulletId;
    }
    // Each item is a separate call, which gives it its own leading paragraph, while the shared
    // `inner` keeps all items in the same list.
    for (const auto& item : list.children) {
        if (!item.is(TagKind::Item))
            continue;
        // A tight item's loose text is a paragraph of its own.
        auto blocks = wrap_loose_inlines(item.children);
        TRY(append_nested(call, blocks, inner));
    }
    return {};
}

void write_code(BlockCall& call, const ModelNode& code)
{
    auto& writer = call.writer;
    std::string text = markdown_inline_text(code.children);
    // Trailing line ends would each add an empty code line. Empty code still yields one paragraph,
    // because the loop below writes before it tests for the end.
    while (text.ends_with('\n'))
        text.pop_back();
    std::uint64_t para_pr = intern_hwpx_para_property(writer.registry, hwpx_code_para_property(call.context.depth));
    auto char_pr = std::uint32_t(intern_hwpx_char_property(writer, writer.code_char, {}));
    std::string_view rest = text;
    // One paragraph per line: "a\n\nb" gives three, the middle one empty. On the last line `feed`
    // is npos, and `substr` then takes all that remains.
    for (;;) {
        std::size_t feed = rest.find('\n');
        std::string line(rest.substr(0, feed));
        std::string expanded;
        expanded.reserve(line.size());
        for (char c : line) {
            // A tab becomes four spaces wherever it stands; columns are not counted.
            if (c == '\t')
                expanded += "    ";
            else
                expanded += c;
        }
        HwpxParagraph entry { {}, para_pr, hwpx_style::Code };
        hwpx_append_run(entry.runs, char_pr, expanded);
        call.paragraphs.push_back(std::move(entry));
        if (feed == std::string_view::npos)
            break;
        rest.remove_prefix(feed + 1);
    }
}

void write_rule(BlockCall& call)
{
    auto& writer = call.writer;
    HwpxParaProperty property;
    apply_template_line_spacing(writer, property);
    property.break_non_latin_word = writer.non_latin_break;
    property.border_fill = hwpx_fill::Rule;
    // Multiplied in 64 bits and capped, so a spacing of 500000000 gives 2147483647 rather than
    // overflowing the 32-bit margin.
    property.margin_next = std::int32_t(std::min<std::int64_t>(std::int64_t(writer.resolved.space_after) * 5, INT32_MAX));
    call.paragraphs.push_back({ {}, intern_hwpx_para_property(writer.registry, property), hwpx_style::Normal });
}

// The blocks the sanitiser made of raw HTML, each as its own kind, in the place and
// list item of the HTML block: its first paragraph leads the item when the block does.
Result<void> write_html_blocks(BlockCall& call, const ModelNode& html)
{
    HwpxBlockContext inner = call.context;
    inner.in_html = true;
    // Unlike a nested call, this one takes over the outer `lead` and hands it back afterwards, so
    // the item's marker is neither repeated nor lost across the HTML.
    BlockCall blocks { call.writer, inner, {}, call.lead };
    for (const auto& block : wrap_loose_inlines(html.children))
        TRY(write_block(blocks, block));
    call.lead = blocks.lead;
    call.paragraphs.insert(call.paragraphs.end(), std::make_move_iterator(blocks.paragraphs.begin()),
                           std::make_move_iterator(blocks.paragraphs.end()));
    return {};
}

Result<void> write_block(BlockCall& call, const ModelNode& node)
{
    // Leaves standing directly among blocks: raw HTML yields no paragraph, a rule its own, and
    // anything else becomes a paragraph holding just that node.
    if (!node.element) {
        if (node.kind == EventKind::Html)
            return {};
        if (node.kind == EventKind::Rule) {
            write_rule(call);
            return {};
        }
        return write_ordinary_paragraph(call, std::span(&node, 1));
    }
    switch (node.tag->kind) {
    case TagKind::Heading: return write_heading(call, node);
    case TagKind::BlockQuote: return write_quote(call, node);
    case TagKind::List: return write_list(call, node);
    case TagKind::CodeBlock: write_code(call, node); return {};
    case TagKind::Table: {
        auto entry = TRY(hwpx_table(call.writer, node));
        call.paragraphs.push_back(std::move(entry));
        return {};
    }
    // HTML that holds only inline content is written as a single paragraph.
    case TagKind::HtmlBlock: return holds_blocks(node) ? write_html_blocks(call, node) : write_ordinary_paragraph(call, node.children);
    default: return write_ordinary_paragraph(call, node.children);
    }
}

}

HwpxParaProperty hwpx_code_para_property(std::uint64_t depth)
{
    HwpxParaProperty property;
    property.line_spacing_value = 130;
    property.break_latin_word = "BREAK_WORD";
    property.break_non_latin_word = "BREAK_WORD";
    property.border_fill = hwpx_fill::Code;
    // Each list level indents the code by one step: depth 2 gives 4800.
    property.margin_left = std::int32_t(depth * CodeDepthStep);
    return property;
}

// The runs are copied in as they stand, so they must already be finished markup.
void append_hwpx_paragraph(std::string& out, std::uint64_t id, std::uint64_t para_pr, std::uint64_t style, std::string_view runs)
{
    out += R"(<hp:p id=")";
    out += std::to_string(id);
    out += R"(" paraPrIDRef=")";
    out += std::to_string(para_pr);
    out += R"(" styleIDRef=")";
    out += std::to_string(style);
    out += R"(" pageBreak="0" columnBreak="0" merged="0">)";
    out += runs.empty() ? HwpxEmptyRun : runs;
    out += "</hp:p>";
}

Result<std::vector<HwpxParagraph>> hwpx_blocks(HwpxWriterContext& writer, std::span<const ModelNode> blocks,
                                               const HwpxBlockContext& context)
{
    BlockCall call { writer, context, {}, true };
    for (const auto& node : blocks)
        TRY(write_block(call, node));
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(call.paragraphs);
}

}
