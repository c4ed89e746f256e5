/*
 * Turns a document into Markdown by way of a model. The details regions are cut out of the source
 * and leave numbered marks, the marked text becomes a model, the footnotes are numbered, the nodes
 * are rewritten recursively, and the result is written, tidied and given its details regions back.
 * One TextRenderContext goes through the whole rewrite, gathering losses and the pictures met, so
 * the order in which nodes are visited decides the picture and step numbers. The order of the
 * stages matters: regions are byte offsets into the untouched source, and their text goes back in
 * after the tidying so that it is not altered.
 */
#include "publish/markdown_target.h"

#include "base/ascii.h"
#include "conversion/html/model_assembly.h"
#include "conversion/languages/autospace.h"
#include "conversion/languages/language_rules.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/to_markdown.h"
#include "conversion/model/walkers.h"
#include "conversion/ruby/ruby.h"
#include "markdown/parser.h"

namespace kavelu::publish {

namespace {

using conversion::AlertKind;
using conversion::EventKind;
using conversion::ModelNode;
using conversion::ModelTag;
using conversion::TagKind;

// Letters alone, so a Markdown parser reads the mark as ordinary text; the digits that follow it
// are the index into the saved regions.
constexpr std::string_view DetailsMark = "KAVELUDETAILS";

std::string_view alert_marker(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Note: return "\U0001F4A1";
    case AlertKind::Tip: return "\u2705";
    case AlertKind::Important: return "\u2757";
    case AlertKind::Warning: return "\u26A0\uFE0F";
    case AlertKind::Caution: return "\U0001F6D1";
    case AlertKind::None: break;
    }
    // Reached for None, which append_rendered does not send to append_alert.
    return "";
}

// The line brings its own line break. The node must go straight into an output list, because
// append_rendered drops Html leaves.
ModelNode html_block_line(std::string line)
{
    std::vector<ModelNode> children;
    children.push_back(ModelNode::leaf(EventKind::Html, std::move(line)));
    return ModelNode::make(TagKind::HtmlBlock, std::move(children));
}

void append_rendered(TextRenderContext& context, ModelNode node, std::vector<ModelNode>& out);

// Closes the recursion: append_rendered calls this for an element's children, and
// render_text_events calls append_rendered for each of them.
std::vector<ModelNode> rendered_children(TextRenderContext& context, std::vector<ModelNode> children)
{
    return render_text_events(context, std::move(children));
}

// Puts the alert's mark and title in front of its content. A note that starts with the paragraph
// "Save first" gets one opening paragraph: mark, space, bold title, hard break, "Save first"; its
// other blocks follow unchanged in order.
void append_alert(TextRenderContext& context, ModelNode quote, std::vector<ModelNode>& out)
{
    note_loss(context.losses, LossKind::AlertsQuote);
    AlertKind kind = quote.tag->alert;
    std::vector<ModelNode> header;
    header.push_back(ModelNode::text_leaf(std::string(alert_marker(kind)) + " "));
    std::vector<ModelNode> title;
    title.push_back(ModelNode::text_leaf(conversion::alert_title(kind, context.options.alerts)));
    header.push_back(ModelNode::make(TagKind::Strong, std::move(title)));

    // Rendered before the first child is looked at, since rendering can remove a leading block,
    // such as one of raw HTML, and bring a paragraph to the front.
    std::vector<ModelNode> children = rendered_children(context, std::move(quote.children));
    std::vector<ModelNode> blocks;
    std::size_t rest = 0;
    // A leading paragraph is merged into the header and skipped below through `rest`. When the
    // alert opens with another block, such as a list, the header stands as a paragraph of its own
    // and no child is skipped.
    if (!children.empty() && children.front().is(TagKind::Paragraph)) {
        header.push_back(ModelNode::leaf(EventKind::HardBreak));
        for (auto& inline_node : children.front().children)
            header.push_back(std::move(inline_node));
        rest = 1;
    }
    blocks.push_back(ModelNode::make(TagKind::Paragraph, std::move(header)));
    for (std::size_t i = rest; i < children.size(); ++i)
        blocks.push_back(std::move(children[i]));

    // The aside lines are siblings of the blocks, not their parent, so the content between them is
    // still written as Markdown.
    if (context.preset.notion_callouts == NotionCallouts::Aside) {
        out.push_back(html_block_line("<aside>\n"));
        for (auto& block : blocks)
            out.push_back(std::move(block));
        out.push_back(html_block_line("</aside>\n"));
        return;
    }
    out.push_back(ModelNode::make(TagKind::BlockQuote, std::move(blocks)));
}

// Sorts a picture into address, missing or step, writes what stands in its place, and records it
// whether or not something was written.
void append_image(TextRenderContext& context, ModelNode image, std::vector<ModelNode>& out)
{
    // The picture's number is one more than the pictures recorded so far, so numbering starts at 1
    // and relies on the push at the end of this function.
    CitedImage record = read_cited_image(context.engine, context.document, context.images.size() + 1,
                                         image.tag->dest_url, conversion::markdown_inline_text(image.children));
    PublishImage placed;
    placed.index = record.index;
    placed.src = record.src;
    placed.alt = record.alt;
    placed.mime = record.mime;
    placed.bytes = record.bytes;
    // An address wins over the other tests, so a web picture without a known type is not counted
    // as missing.
    if (record.url) {
        placed.placement = ImagePlacement::Url;
        if (context.strategy != ImageStrategy::KeepUrl)
            note_loss(context.losses, LossKind::ImagesRemote);
    } else if (!record.mime || (!record.path && !record.data)) {
        placed.placement = ImagePlacement::Missing;
        note_loss(context.losses, LossKind::ImagesMissing, record.src);
    } else {
        placed.placement = ImagePlacement::Step;
        std::uint64_t steps = 0;
        // Steps count just the pictures to be pasted by hand, so they can lag behind the picture's
        // number: with a stored, a web and another stored picture, the third gets step 2.
        for (const auto& earlier : context.placements)
            if (earlier.placement == ImagePlacement::Step)
                ++steps;
        placed.step = steps + 1;
    }
    if (placed.placement == ImagePlacement::Step) {
        out.push_back(ModelNode::text_leaf(fill_image_mark(context.mark_template, *placed.step)));
    } else if (placed.placement == ImagePlacement::Url && record.src.find("://") != std::string::npos
               && !record.src.starts_with("data:")) {
        image.tag->title.clear();
        out.push_back(std::move(image));
    }
    // Both lists grow together for each picture, which keeps them matched by position in the
    // returned target.
    context.images.push_back(std::move(record));
    context.placements.push_back(std::move(placed));
}

// Rewrites one node into zero, one or several nodes at the end of `out`. Leaves are settled first,
// as `tag` is read only for elements; a case that breaks out of the switch keeps its tag and has
// its children rewritten.
void append_rendered(TextRenderContext& context, ModelNode node, std::vector<ModelNode>& out)
{
    if (!node.element) {
        if (node.kind == EventKind::Html || node.kind == EventKind::InlineHtml)
            return;
        // The reference becomes plain text because the notes end up as an ordinary list at the
        // end, with nothing for a reference to point to.
        if (node.kind == EventKind::FootnoteReference) {
            out.push_back(ModelNode::text_leaf("[" + node.text + "]"));
            return;
        }
        out.push_back(std::move(node));
        return;
    }
    switch (node.tag->kind) {
    case TagKind::Paragraph:
    case TagKind::HtmlBlock:
        node.children = rendered_children(context, std::move(node.children));
        // A block whose content was all raw HTML is empty by now and is left out, so it leaves no
        // blank paragraph behind.
        if (!node.children.empty())
            out.push_back(std::move(node));
        return;
    case TagKind::Heading:
        // Levels 4, 5 and 6 become 3, with one loss counted per heading; levels 1 to 3 pass
        // unchanged.
        if (node.tag->level >= 4) {
            node.tag->level = 3;
            note_loss(context.losses, LossKind::HeadingsCollapsed);
        }
        node.tag->id.clear();
        node.tag->has_id = false;
        node.children = rendered_children(context, std::move(node.children));
        out.push_back(std::move(node));
        return;
    case TagKind::BlockQuote:
        if (node.tag->alert != AlertKind::None) {
            append_alert(context, std::move(node), out);
            return;
        }
        break;
    case TagKind::Link:
        // Heading ids are not carried over, so a link within the page would lose its target. Its
        // children take its place directly in the parent's list.
        if (node.tag->dest_url.empty() || node.tag->dest_url.starts_with("#")) {
            for (auto& child : rendered_children(context, std::move(node.children)))
                out.push_back(std::move(child));
            return;
        }
        break;
    case TagKind::Image:
        append_image(context, std::move(node), out);
        return;
    default:
        break;
    }
    node.children = rendered_children(context, std::move(node.children));
    out.push_back(std::move(node));
}

// Counts matches that do not overlap. The needle must not be empty, as the search moves on by its
// length.
std::size_t count_of(std::string_view text, std::string_view needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The text with every region replaced by its numbered mark; the saved texts come back
// numbered from the last region (0) to the first.
std::string hide_details_regions(std::string_view markdown, const std::vector<DetailsRegion>& regions,
                                 std::vector<std::string>& saved)
{
    std::string text(markdown);
    // Works from the last region to the first, so a replacement does not shift the offsets of
    // regions still to be done. The test comes before the decrement, which keeps the unsigned
    // index from wrapping when there are no regions.
    for (std::size_t i = regions.size(); i-- > 0;) {
        const DetailsRegion& region = regions[i];
        // The number is the index the text is about to get in `saved`: of two regions, the second
        // becomes mark 0 and the first mark 1. The blank lines make the mark a paragraph of its
        // own, apart from the text around it.
        std::string mark = "\n\n" + std::string(DetailsMark) + std::to_string(saved.size()) + "\n\n";
        saved.push_back(text.substr(region.begin, region.end - region.begin));
        text.replace(region.begin, region.end - region.begin, mark);
    }
    return text;
}

// Copies the written text and swaps known marks for their saved text. With two saved regions,
// marks 0 and 1 are replaced while a mark 7 stays as it is. Saved text is not searched, so a mark
// inside it stays too.
std::string restore_details_regions(std::string_view written, const std::vector<std::string>& saved)
{
    if (saved.empty())
        return std::string(written);
    std::string out;
    std::size_t at = 0;
    while (at < written.size()) {
        std::size_t found = written.find(DetailsMark, at);
        if (found == std::string_view::npos)
            break;
        std::size_t digits = found + DetailsMark.size();
        std::size_t end = digits;
        // Nineteen digits fit in 64 bits, so std::stoull cannot throw for a number out of range.
        while (end < written.size() && (written[end] >= '0' && written[end] <= '9') && end - digits < 19)
            ++end;
        out.append(written.substr(at, digits - at));
        at = digits;
        // The name without digits is ordinary text; it was copied just above, and the search goes
        // on after it.
        if (end == digits)
            continue;
        std::uint64_t number = std::stoull(std::string(written.substr(digits, end - digits)));
        if (number < saved.size()) {
            // The name was already copied to `out`, so it is cut off again before the saved text
            // takes its place.
            out.resize(out.size() - DetailsMark.size());
            out += saved[number];
        } else {
            out.append(written.substr(digits, end - digits));
        }
        at = end;
    }
    out.append(written.substr(at));
    return out;
}

// Drops a bare ">" line that stands between a blank line and another quote line: a blank line, ">"
// and "> a" become a blank line and "> a". Lines in fenced code are not marked as quotes and so
// are kept.
std::string tidy_quote_lines(std::string_view written)
{
    // The lines are gathered first because the rule looks one line ahead.
    std::vector<MarkdownLineScanner::Line> lines;
    MarkdownLineScanner scanner(written);
    while (auto line = scanner.scan_markdown_lines())
        lines.push_back(std::move(*line));
    std::string out;
    bool any = false;
    // The start of the text counts as a blank line, so a bare ">" at the very top can go as well.
    bool previous_blank = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        std::string_view bare = line.text;
        while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t'))
            bare.remove_suffix(1);
        bool next_quote = i + 1 < lines.size() && lines[i + 1].quote;
        // Skipping leaves `previous_blank` set, so several bare ">" lines in a row are dropped
        // together.
        if (line.quote && bare == ">" && previous_blank && next_quote)
            continue;
        // The break goes before each kept line but the first. It depends on `any`, not on the
        // index, because the first line itself may have been skipped.
        if (any)
            out += '\n';
        out += line.text;
        any = true;
        previous_blank = line.text.find_first_not_of(" \t") == std::string::npos;
    }
    return out;
}

}

std::optional<MarkdownLineScanner::Line> MarkdownLineScanner::scan_markdown_lines()
{
    if (m_done)
        return std::nullopt;
    std::size_t end = m_text.find('\n', m_at);
    std::string_view piece = m_text.substr(m_at, end == std::string_view::npos ? std::string_view::npos : end - m_at);
    // The piece after the last line break is still returned, even when empty, so "a\n" gives "a"
    // and "", and joining the lines again restores the final break.
    if (end == std::string_view::npos)
        m_done = true;
    else
        m_at = end + 1;
    Line line { std::string(piece), false };
    // The fence line itself is returned without the quote flag, and it flips the state for the
    // lines after it. The marker must stand at the very start of the line.
    if (piece.size() >= 3 && (piece.starts_with("```") || piece.starts_with("~~~"))) {
        m_in_fence = !m_in_fence;
        return line;
    }
    if (m_in_fence)
        return line;
    // One blank before ">" is removed from the returned text too, so the quote test below and the
    // tidied output both see the line starting with ">".
    if (piece.starts_with(" >"))
        line.text.erase(0, 1);
    line.quote = !line.text.empty() && line.text.front() == '>';
    return line;
}

// Pairs up details tags across blocks. A block with "<details>" raises `count` to 1, paragraphs
// after it are passed over, and a later block with "</details>" brings it to 0; the region then
// runs from the first block's start to the last one's end, with everything between.
std::vector<DetailsRegion> find_details_regions(std::string_view markdown)
{
    using markdown::Option;
    markdown::Parser parser(markdown, Option::Tables | Option::Footnotes | Option::YamlStyleMetadataBlocks
                                          | Option::Math | Option::GithubAlerts);
    std::vector<DetailsRegion> regions;
    std::size_t depth = 0;
    bool open = false;
    std::int64_t count = 0;
    std::size_t begin = 0;
    while (const markdown::Event* event = parser.next_event()) {
        if (event->kind == markdown::EventKind::End) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (event->kind != markdown::EventKind::Start)
            continue;
        // Read before the depth goes up, since this block's own start would otherwise make it look
        // nested.
        bool top_html = depth == 0 && event->tag.kind == TagKind::HtmlBlock;
        ++depth;
        if (!top_html)
            continue;
        std::string_view block = markdown.substr(event->range.begin, event->range.end - event->range.begin);
        // Lower case is used for matching the tags alone; the region's offsets come from the
        // event's range.
        std::string lower = kavelu::ascii_lower(block);
        if (!open) {
            std::string_view lead = lower;
            while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t' || lead.front() == '\n'))
                lead.remove_prefix(1);
            // With no region open, a block must begin with the tag, so a stray closing tag starts
            // nothing.
            if (!lead.starts_with("<details"))
                continue;
            open = true;
            count = 0;
            begin = event->range.begin;
        }
        // Nested details count too, so an inner closing tag does not end the region. The
        // difference is signed because a block can hold more closing tags than opening ones.
        count += std::int64_t(count_of(lower, "<details")) - std::int64_t(count_of(lower, "</details>"));
        if (count <= 0) {
            regions.push_back({ begin, event->range.end });
            open = false;
        }
    }
    // A region still open at the end is not added, so its source is rendered like the rest of the
    // document.
    return regions;
}

std::vector<ModelNode> render_text_events(TextRenderContext& context, std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes)
        append_rendered(context, std::move(node), out);
    return out;
}

Result<MarkdownTarget> render_markdown_target(Engine& engine, const filesystem::Document& document,
                                              const records::PublishOptions& options, const Preset& preset,
                                              ImageStrategy strategy, std::string_view mark_template,
                                              PublishLosses& losses)
{
    std::string source = document.text.to_string();
    std::vector<std::string> saved;
    std::string text = hide_details_regions(source, find_details_regions(source), saved);

    // Ruby is counted in the marked text, so ruby inside a details region, which is put back as
    // written, adds no loss.
    if (auto rules = conversion::language_rules(options.lang); rules && rules->ruby) {
        for (const auto& ruby : conversion::ruby_text(conversion::to_u32(text)))
            if (!ruby.readings.empty())
                note_loss(losses, LossKind::RubyParens);
    }

    conversion::ModelOptions model_options;
    model_options.lang = options.lang;
    model_options.diagrams = options.diagrams;
    model_options.inverted_marks = options.inverted_marks;
    model_options.plain = true;
    model_options.autospace = preset.cjk.autospace;
    std::vector<LocalizedMessage> warnings;
    auto model = TRY(conversion::build_conversion_model(engine, text, model_options, warnings));
    if (preset.cjk.autospace)
        conversion::apply_cjk_autospace(model, options.lang);
    // Must come before the rewrite, which turns footnote references into plain text.
    auto notes = conversion::number_footnotes(model);

    // `losses` is held by reference, so what the rewrite notes lands in the caller's list; the
    // picture lists start empty.
    TextRenderContext context { engine, document, options, preset, strategy, std::string(mark_template), losses, {}, {} };
    model = render_text_events(context, std::move(model));
    if (!notes.empty()) {
        std::string label = conversion::trim_unicode_space(options.notes).empty() ? std::string("Notes") : options.notes;
        std::vector<ModelNode> title;
        title.push_back(ModelNode::text_leaf(std::move(label)));
        std::vector<ModelNode> strong;
        strong.push_back(ModelNode::make(TagKind::Strong, std::move(title)));
        model.push_back(ModelNode::make(TagKind::Paragraph, std::move(strong)));
        ModelTag list;
        list.kind = TagKind::List;
        list.start = 1;
        std::vector<ModelNode> items;
        // The notes are rendered with the body's context and after it, so pictures in notes
        // continue the body's picture and step numbers.
        for (auto& note : notes) {
            note_loss(losses, LossKind::FootnotesEndnotes);
            items.push_back(ModelNode::make(TagKind::Item, render_text_events(context, std::move(note.content))));
        }
        model.push_back(ModelNode::make(std::move(list), std::move(items)));
    }

    markdown::WriterSettings settings;
    // Three is also the marker length scan_markdown_lines looks for when it tracks fenced code.
    settings.code_fence = 3;
    settings.bullet = '-';
    settings.html_sup_sub = true;
    settings.quote_prefix = "> ";
    std::string written = TRY(conversion::model_to_markdown(model, settings));
    // Tidying comes first, so a bare ">" line inside a details region is not removed.
    std::string out = restore_details_regions(tidy_quote_lines(written), saved);
    if (out.empty() || out.back() != '\n')
        out += '\n';
    return MarkdownTarget { std::move(out), std::move(context.placements), std::move(context.images) };
}

}
