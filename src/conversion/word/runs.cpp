/*
 * Converts inline model nodes into Word runs below a paragraph or a hyperlink. docx_runs walks the
 * nodes in order, hands container formatting down in a copied RunState and recurses into children,
 * directly or through append_link; leaves become runs through append_run and the text helpers.
 * Pictures and links also draw on the shared WordDocument, whose counters number drawings and
 * hyperlinks. Each nested container raises the depth, and the walk fails past the model's limit.
 * Nothing is rolled back on failure: what was already appended stays in the tree.
 */
#include "conversion/word/runs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "assets/jpeg_orientation.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "conversion/word/template_styles.h"
#include "base/ascii.h"

namespace kavelu::conversion {

namespace {

// The box is in pixels. An inch has 914,400 EMU, so 9525 to a pixel means 96 pixels to the inch,
// and the full box is 4,953,000 by 5,715,000 EMU.
constexpr double BoxWidth = 520, BoxHeight = 600;
constexpr double EmuPerPixel = 9525;
constexpr std::string_view Checked = "\u2611 ", Unchecked = "\u2610 ";

// What a run carries beyond the inherited state.
struct RunLook {
    const char* style = nullptr;
    // Borrowed for the append_run call; null leaves the choice of font to the styles.
    const Fonts* fonts = nullptr;
    bool raised = false;
};

// The limit in the message is a literal, separate from the model_depth_limit that docx_runs tests,
// so a change to one has to be carried over to the other.
Error inline_depth_error()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "backend.depth").message_with_str("limit", "128"));
}

// A new run with its properties in the schema's order.
pugi::xml_node append_run(pugi::xml_node parent, const RunState& state, const RunLook& look = {})
{
    auto run = parent.append_child("w:r");
    // A run without formatting gets no w:rPr at all. A new field that sets a property has to join
    // this test, or it is lost on runs that are otherwise plain. state.code is left out because it
    // acts through look.fonts, which docx_runs sets from it.
    if (!look.style && !look.fonts && !state.bold && !state.italic && !state.strike && !state.highlight
        && !state.superscript && !look.raised)
        return run;
    auto properties = run.append_child("w:rPr");
    if (look.style)
        properties.append_child("w:rStyle").append_attribute("w:val") = look.style;
    if (look.fonts)
        template_run_properties(properties, *look.fonts);
    if (state.bold) {
        properties.append_child("w:b");
        // Word reads w:b for ordinary text and w:bCs for complex scripts such as Arabic, so both
        // are needed for bold to hold in mixed text; italic is paired in the same way.
        properties.append_child("w:bCs");
    }
    if (state.italic) {
        properties.append_child("w:i");
        properties.append_child("w:iCs");
    }
    if (state.strike)
        properties.append_child("w:strike");
    if (state.highlight)
        properties.append_child("w:highlight").append_attribute("w:val") = "yellow";
    // Inherited superscript and a raised footnote number share one element, so a footnote inside
    // superscript text does not get w:vertAlign twice.
    if (state.superscript || look.raised)
        properties.append_child("w:vertAlign").append_attribute("w:val") = "superscript";
    return run;
}

// Text without line breaks: tabs become Word's tab marks, the rest text elements.
void append_run_line(pugi::xml_node run, std::string_view text)
{
    while (!text.empty()) {
        std::size_t tab = text.find('\t');
        // Without a tab the position is npos and substr takes the whole rest. A leading or doubled
        // tab gives an empty piece, which writes no w:t but still its w:tab.
        std::string_view piece = text.substr(0, tab);
        if (!piece.empty()) {
            auto t = run.append_child("w:t");
            t.append_attribute("xml:space") = "preserve";
            set_xml_text(t, piece);
        }
        if (tab == std::string_view::npos)
            break;
        run.append_child("w:tab");
        text.remove_prefix(tab + 1);
    }
}

// A text leaf: one break before every line but the first.
void append_run_text(pugi::xml_node run, std::string_view text)
{
    // Counts breaks by line, so "a\n\nb" becomes a, break, break, b, and a trailing line feed
    // leaves a trailing break. An empty text goes round once and adds nothing to the run.
    for (bool first = true;; first = false) {
        std::size_t feed = text.find('\n');
        if (!first)
            run.append_child("w:br");
        append_run_line(run, text.substr(0, feed));
        if (feed == std::string_view::npos)
            return;
        text.remove_prefix(feed + 1);
    }
}

// Serves text that has to stay on one line. The feeds are dropped, not replaced by spaces, so
// "a\nb" becomes "ab".
std::string without_line_feeds(std::string_view text)
{
    std::string out(text);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

// The bookmark a "#id" link leads to, written as it stands or percent-encoded.
const std::string* bookmark_for(const WordDocument& document, std::string_view destination)
{
    // The destination has to start with "#", which append_link checks; on an empty view substr(1)
    // would throw.
    auto anchor = destination.substr(1);
    if (anchor.empty())
        return nullptr;
    // The literal form is tried first, so an id that itself contains a percent sequence is found
    // before any decoding. The returned pointer leads into the map and holds until that entry is
    // erased.
    if (auto found = document.bookmarks.find(std::string(anchor)); found != document.bookmarks.end())
        return &found->second.name;
    if (anchor.find('%') == std::string_view::npos)
        return nullptr;
    if (auto found = document.bookmarks.find(percent_decode(anchor)); found != document.bookmarks.end())
        return &found->second.name;
    return nullptr;
}

std::uint64_t clamp_emu(double value)
{
    // Written as a negation so that NaN also gives 0; converting NaN or a negative number to an
    // unsigned integer would be undefined. Fractions are cut off by the cast below, not rounded.
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint64_t>(value);
}

// How the shape turns a JPEG's stored pixels upright: a rotation clockwise in
// 60,000ths of a degree and mirrors, which word processors apply mirrors first. Word
// processors draw the stored pixels as they are, whatever the EXIF block says.
struct DocxPictureTurn {
    int rotation = 0;
    bool flip_sides = false;
    bool flip_top_bottom = false;
};

// A quarter turn is 90 × 60,000 = 5,400,000, a half turn 10,800,000 and three quarters 16,200,000.
// Mirrors come first: for Transpose the stored top right corner moves to the top left, and the
// turn of 270 degrees then takes it to the bottom left.
DocxPictureTurn docx_picture_turn(assets::JpegOrientation orientation)
{
    using assets::JpegOrientation;
    switch (orientation) {
    case JpegOrientation::Upright: return {};
    case JpegOrientation::MirrorSides: return { 0, true, false };
    case JpegOrientation::HalfTurn: return { 10800000, false, false };
    case JpegOrientation::MirrorTopBottom: return { 0, false, true };
    case JpegOrientation::Transpose: return { 16200000, true, false };
    case JpegOrientation::QuarterTurnRight: return { 5400000, false, false };
    case JpegOrientation::Transverse: return { 5400000, true, false };
    case JpegOrientation::QuarterTurnLeft: return { 16200000, false, false };
    }
    return {};
}

void append_drawing(pugi::xml_node run, WordDocument& document, const PackagePicture& picture, std::string_view alt)
{
    // The box is the upright picture's; a picture turned a quarter is a shape of the
    // stored proportions, turned, and the effect extent lets the line make room for
    // the upright height or width it takes beyond the shape.
    auto [upright_cx, upright_cy] = picture_extent(picture.width, picture.height);
    bool sideways = assets::orientation_swaps_sides(picture.orientation);
    std::uint64_t cx = sideways ? upright_cy : upright_cx;
    std::uint64_t cy = sideways ? upright_cx : upright_cy;
    // The values are unsigned, so the comparison keeps the smaller-minus-larger case from wrapping
    // round. An upright 400 × 200 picture stored sideways has upright sides of 3,810,000 and
    // 1,905,000 and a shape of 1,905,000 by 3,810,000: left and right each get 952,500, top and
    // bottom 0.
    auto overhang = [](std::uint64_t upright, std::uint64_t shape) { return upright > shape ? (upright - shape) / 2 : 0; };
    DocxPictureTurn turn = docx_picture_turn(picture.orientation);
    // The drawing number rises with each placement, while the relationship id comes from the
    // picture's own number. A picture entry placed twice thus shares its relationship but keeps
    // distinct wp:docPr ids.
    std::string number = std::to_string(document.next_drawing++);
    std::string name = "image" + std::to_string(picture.number) + "." + std::string(picture.extension);
    std::string relationship = "rIdImage" + std::to_string(picture.number);

    auto inline_ = run.append_child("w:drawing").append_child("wp:inline");
    for (const char* side : { "distT", "distB", "distL", "distR" })
        inline_.append_attribute(side) = 0;
    auto extent = inline_.append_child("wp:extent");
    extent.append_attribute("cx") = cx;
    extent.append_attribute("cy") = cy;
    auto effect = inline_.append_child("wp:effectExtent");
    effect.append_attribute("l") = overhang(upright_cx, cx);
    effect.append_attribute("t") = overhang(upright_cy, cy);
    effect.append_attribute("r") = overhang(upright_cx, cx);
    effect.append_attribute("b") = overhang(upright_cy, cy);
    auto properties = inline_.append_child("wp:docPr");
    properties.append_attribute("id") = number.c_str();
    properties.append_attribute("name") = ("Picture " + number).c_str();
    // The alternative text comes from the document, so it goes through the filter for characters
    // XML refuses; the other attributes are built here from constants, numbers and the picture's
    // extension.
    set_xml_attribute(properties, "descr", alt);
    inline_.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks").append_attribute("noChangeAspect") = 1;
    auto data = inline_.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto pic = data.append_child("pic:pic");
    auto names = pic.append_child("pic:nvPicPr");
    auto non_visual = names.append_child("pic:cNvPr");
    non_visual.append_attribute("id") = 0;
    non_visual.append_attribute("name") = name.c_str();
    names.append_child("pic:cNvPicPr");
    auto fill = pic.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = relationship.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto shape = pic.append_child("pic:spPr");
    auto transform = shape.append_child("a:xfrm");
    // Rotation and mirrors are written only when set, so an upright picture has a bare a:xfrm. The
    // size below is that of the unturned shape and has to equal wp:extent.
    if (turn.rotation != 0)
        transform.append_attribute("rot") = turn.rotation;
    if (turn.flip_sides)
        transform.append_attribute("flipH") = 1;
    if (turn.flip_top_bottom)
        transform.append_attribute("flipV") = 1;
    auto offset = transform.append_child("a:off");
    offset.append_attribute("x") = 0;
    offset.append_attribute("y") = 0;
    auto size = transform.append_child("a:ext");
    size.append_attribute("cx") = cx;
    size.append_attribute("cy") = cy;
    auto geometry = shape.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
}

// Looks the picture up by its destination and either draws it or writes the placeholder text. The
// run is created before either outcome, so a failing pictures.add leaves an empty run behind as
// the error goes up to the caller.
Result<void> append_image(DocxRunContext& context, const ModelNode& image, const RunState& state, pugi::xml_node parent)
{
    std::string alt = markdown_inline_text(image.children);
    auto found = context.images.find(image.tag->dest_url);
    auto run = append_run(parent, state);
    if (found == context.images.end()) {
        append_run_line(run, "[图片：" + without_line_feeds(alt) + "]");
        return {};
    }
    const PackagePicture* picture = TRY(context.document.pictures.add(found->first, found->second, "DOCX"));
    append_drawing(run, context.document, *picture, without_line_feeds(alt));
    return {};
}

// Picks the parent for the link's children: a new w:hyperlink when the target resolves, otherwise
// the parent it was given, so the text is kept either way. Checking only the direct parent's name
// is enough to detect nesting, because other containers pass their parent on unchanged.
Result<void> append_link(DocxRunContext& context, const ModelNode& link, const RunState& state, pugi::xml_node parent,
                         std::size_t depth)
{
    const std::string& destination = link.tag->dest_url;
    // Word has no link inside a link, and an empty target leads nowhere: the text stays.
    if (destination.empty() || std::string_view(parent.name()) == "w:hyperlink")
        return docx_runs(context, link.children, state, parent, depth + 1);
    // Stays an empty handle until the target is settled; appending it earlier would leave an empty
    // w:hyperlink behind when no bookmark is found.
    pugi::xml_node hyperlink;
    if (destination.starts_with('#')) {
        const std::string* bookmark = bookmark_for(context.document, destination);
        if (!bookmark)
            return docx_runs(context, link.children, state, parent, depth + 1);
        hyperlink = parent.append_child("w:hyperlink");
        hyperlink.append_attribute("w:anchor") = bookmark->c_str();
    } else {
        hyperlink = parent.append_child("w:hyperlink");
        // Each link gets a relationship of its own, even when two links share a target.
        hyperlink.append_attribute("r:id") = context.document.add_hyperlink(destination).c_str();
    }
    return docx_runs(context, link.children, state, hyperlink, depth + 1);
}

}

std::pair<std::uint64_t, std::uint64_t> picture_extent(std::uint32_t width, std::uint32_t height)
{
    // The 1.0 in the minimum prevents enlargement, and one scale for both sides keeps the
    // proportions. A 1040 × 600 picture gets 0.5 and so 4,953,000 by 2,857,500 EMU. A zero side
    // divides to infinity, drops out of the minimum and ends as an extent of 0.
    double scale = std::min({ 1.0, BoxWidth / width, BoxHeight / height });
    return { clamp_emu(width * scale * EmuPerPixel), clamp_emu(height * scale * EmuPerPixel) };
}

// The state is taken by value because <mark> tags change it while the list is walked: a highlight
// covers the siblings that follow and their children, and ends with this list at the latest, even
// when the closing tag never comes.
Result<void> docx_runs(DocxRunContext& context, std::span<const ModelNode> nodes, RunState state, pugi::xml_node parent,
                       std::size_t depth)
{
    if (depth > model_depth_limit)
        return fail(inline_depth_error());
    for (const auto& node : nodes) {
        if (node.element) {
            // A fresh copy for each container, so that its formatting reaches its children and not
            // the siblings after it.
            RunState inner = state;
            switch (node.tag->kind) {
            case TagKind::Emphasis: inner.italic = true; break;
            case TagKind::Strong: inner.bold = true; break;
            case TagKind::Strikethrough: inner.strike = true; break;
            case TagKind::Superscript: inner.superscript = true; break;
            // Links and pictures handle their children themselves; continue moves on to the next
            // node, past the recursion below that would write the same text again.
            case TagKind::Link: TRY(append_link(context, node, state, parent, depth)); continue;
            case TagKind::Image: TRY(append_image(context, node, state, parent)); continue;
            default: break;
            }
            TRY(docx_runs(context, node.children, inner, parent, depth + 1));
            continue;
        }
        switch (node.kind) {
        case EventKind::Text:
            // Code block text gets the code fonts without a character style, whereas inline code
            // below names its style as well.
            append_run_text(append_run(parent, state, { nullptr, state.code ? &context.code_fonts : nullptr }), node.text);
            break;
        case EventKind::Code: {
            std::string code = without_line_feeds(node.text);
            // The marks go inside the run's text, around the code, after the line feeds have been
            // removed.
            if (context.code_left_to_right)
                code = std::string(LeftToRightEmbedding) + code + std::string(PopDirectionalFormatting);
            append_run_line(append_run(parent, state, { "KaveluInlineCode", &context.code_fonts }), code);
            break;
        }
        // A formula travels as its TeX in the code font; a display formula keeps the
        // lines it was written in (the rows of an aligned block).
        case EventKind::InlineMath:
            append_run_line(append_run(parent, state, { nullptr, &context.code_fonts }),
                            without_line_feeds(trim_unicode_space(node.text)));
            break;
        case EventKind::DisplayMath:
            append_run_text(append_run(parent, state, { nullptr, &context.code_fonts }), trim_unicode_space(node.text));
            break;
        case EventKind::FootnoteReference:
            // The raise is passed in the look rather than the state, so the text after the
            // footnote number stays on the baseline.
            append_run_line(append_run(parent, state, { nullptr, nullptr, true }), node.text);
            break;
        case EventKind::SoftBreak:
            // A line wrapped in the source is one paragraph in Word, as on a page.
            append_run_line(append_run(parent, state), " ");
            break;
        case EventKind::HardBreak:
            append_run(parent, state).append_child("w:br");
            break;
        case EventKind::TaskListMarker:
            append_run_line(append_run(parent, state), node.checked ? Checked : Unchecked);
            break;
        case EventKind::InlineHtml:
            // Only these two exact spellings count. Other inline HTML, a <mark> with attributes
            // included, leaves no trace in the output.
            if (node.text == "<mark>")
                state.highlight = true;
            else if (node.text == "</mark>")
                state.highlight = false;
            break;
        default:
            break;
        }
    }
    return {};
}

}
