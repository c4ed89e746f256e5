/*
 * Builds the one section of an HWPX document from the model and a resolved template, then hands it
 * to the package writer with the registry, pictures, title and preview. The work runs on a copy of
 * the model whose footnotes are numbered first. Language, base styles and fixed properties are set
 * up before any block is written, because property ids are positions in order of first request.
 * The blocks then become paragraphs, a date line may join them, and the first paragraph carries
 * the page setup. One writer context is changed throughout, so the order of steps in the final
 * function matters.
 */
#include "conversion/hwpx/section_writer.h"

#include <algorithm>

#include "conversion/hwpx/block_writer.h"
#include "conversion/hwpx/notes.h"
#include "conversion/hwpx/picture_writer.h"
#include "conversion/hwpx/writer_context.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/hwpx_package/package_writer.h"
#include "conversion/languages/language_rules.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/walkers.h"
#include "conversion/template/word_defaults.h"

namespace kavelu::conversion {

namespace {

// The least text width reported for a page, in HWPUNIT: 14400 / 7200 is two inches.
constexpr std::int32_t NarrowestText = 14400;
// 15 mm: the most a header or footer takes of its margin.
constexpr std::int64_t TallestPageEdge = 4252;
// A preview holds 1,024 characters, which fit in four times as many bytes.
constexpr std::size_t PreviewBytes = 4096;

// The ids of the properties the style list names, interned before the body so that
// the body text's are 0.
struct FixedProperties {
    std::uint64_t body_char = 0, body_para = 0;
    // Slot k - 1 belongs to outline level k, for levels 1 to 6.
    std::uint64_t outline_char[6] {}, outline_para[6] {};
    std::uint64_t footnote_char = 0, footnote_para = 0;
    std::uint64_t title_char = 0, title_para = 0;
    std::uint64_t quote_para = 0;
    std::uint64_t code_char = 0, code_para = 0;
};

// Narrows without wrapping: a value outside the 32-bit range becomes the nearest limit.
std::int32_t clamp_i32(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A half point is 50 hundredths of a point, so 21 half points give 1050. The limit is tested by
// division because the multiplication could overflow first; anything above 42949672 yields
// INT32_MAX.
std::int32_t half_points_height(std::uint64_t half_points)
{
    return half_points > std::uint64_t(INT32_MAX) / 50 ? INT32_MAX : std::int32_t(half_points * 50);
}

// Must run before properties are interned, since the break rule and emphasis mark are copied into
// them. An unknown language gets no mark, which makes emphasis italic, and may break inside words.
// A rule other than "italic" or "dot" puts the dot above.
void set_language(HwpxWriterContext& writer, std::string_view language)
{
    auto rules = language_rules(language);
    if (!rules || rules->emphasis == "italic")
        writer.emphasis_mark = "NONE";
    else if (rules->emphasis == "dot")
        writer.emphasis_mark = "DOT_BELOW";
    else
        writer.emphasis_mark = "DOT_ABOVE";
    writer.non_latin_break = rules && rules->word_break == "keep-all" ? "KEEP_WORD" : "BREAK_WORD";
}

// Counts the model's outermost nodes alone, so a level 1 heading inside a quote does not matter.
// With two such headings, or none, or a template without a title style, every heading is treated
// as an ordinary one.
bool has_single_title(const ConversionModel& model, const ResolvedTemplate& resolved)
{
    if (!resolved.title)
        return false;
    return std::count_if(model.begin(), model.end(), [](const ModelNode& n) { return n.is(TagKind::Heading) && n.tag->level == 1; })
        == 1;
}

void set_char_styles(HwpxWriterContext& writer)
{
    const auto& resolved = writer.resolved;
    // With a size of 20 half points the body is 1000 high, code 20 * 5 / 6 = 16 half points or
    // 800, and notes 18 or 900. Multiplying before dividing keeps the rounding down below one half
    // point.
    auto size = resolved.size_half_points;
    auto body = hwpx_font_id(writer.registry, resolved.body_fonts, writer.alternates);
    writer.body_char = { body, half_points_height(size), false, false };
    writer.code_char = { hwpx_font_id(writer.registry, resolved.code_fonts, writer.alternates), half_points_height(size * 5 / 6),
                         false, false };
    writer.footnote_char = { body, half_points_height(size * 9 / 10), false, false };
}

// Gives the template style behind an outline level, or null when the template has no heading
// styles. The pointer refers into the resolved template. `title` is 1 when the document's single
// level 1 heading is its title, else 0.
const HeadingStyle* outline_style(const ResolvedTemplate& resolved, unsigned level, unsigned title)
{
    if (resolved.headings.empty())
        return nullptr;
    // Without a title, levels 1 to 6 give indexes 0 to 5. With one, level 1 gives min(2, 6) - 2 =
    // 0 and levels 5 and 6 both give 4. An index past the template's list takes its last style.
    std::size_t index = std::min(level + title, 6u) - title - 1;
    return index < resolved.headings.size() ? &resolved.headings[index] : &resolved.headings.back();
}

// Needs the language and the base character styles set, and a registry without properties, or the
// body would not get id 0. Equal properties share an id, so several fields may hold the same
// number.
FixedProperties intern_fixed_properties(HwpxWriterContext& writer)
{
    const auto& resolved = writer.resolved;
    FixedProperties fixed;
    fixed.body_char = intern_hwpx_char_property(writer, writer.body_char, {});
    fixed.body_para = hwpx_list_para_property(writer, HwpxBlockContext {}, true).para_pr;
    unsigned title = writer.title_mode ? 1 : 0;
    for (unsigned k = 1; k <= 6; ++k) {
        const HeadingStyle* style = outline_style(resolved, k, title);
        // With a title, outline level 1 is the document's heading level 2, hence the shift. It
        // stops at 6, the deepest heading level.
        fixed.outline_char[k - 1] = intern_hwpx_char_property(writer, hwpx_heading_char_style(writer, std::min(k + title, 6u), style), {});
        // Just the levels the template numbers become outline paragraphs: with three numbering
        // entries, levels 1 to 3 do and 4 to 6 stay plain.
        fixed.outline_para[k - 1] = hwpx_heading_para_property(writer, style, k - 1 < resolved.numbering.size(), k - 1);
    }
    fixed.footnote_char = intern_hwpx_char_property(writer, writer.footnote_char, {});
    HwpxBlockContext note;
    note.in_footnote = true;
    fixed.footnote_para = hwpx_list_para_property(writer, note, true).para_pr;
    const HeadingStyle* title_style = resolved.title ? &*resolved.title : nullptr;
    fixed.title_char = intern_hwpx_char_property(writer, hwpx_heading_char_style(writer, 1, title_style), {});
    // The title is not an outline level, so it takes no heading number.
    fixed.title_para = hwpx_heading_para_property(writer, title_style, false, 0);
    HwpxBlockContext quote;
    quote.in_quote = true;
    fixed.quote_para = hwpx_list_para_property(writer, quote, true).para_pr;
    fixed.code_char = intern_hwpx_char_property(writer, writer.code_char, {});
    fixed.code_para = intern_hwpx_para_property(writer.registry, hwpx_code_para_property(0));
    return fixed;
}

std::string styles_xml(const FixedProperties& fixed)
{
    struct Style {
        std::string name;
        std::string eng_name;
        bool paragraph;
        std::uint64_t para;
        std::uint64_t chars;
    };
    // A style's position here is its id: the outlines are 2 to 7, Footnote 9, Title 10, Quote 11
    // and Code 12. Paragraphs refer to styles by number, so an entry added in the middle would
    // shift the later ones away from the hwpx_style constants.
    std::vector<Style> styles;
    styles.push_back({ "바탕글", "Normal", true, fixed.body_para, fixed.body_char });
    styles.push_back({ "본문", "Body", true, fixed.body_para, fixed.body_char });
    for (unsigned k = 1; k <= 6; ++k)
        styles.push_back({ "개요 " + std::to_string(k), "Outline " + std::to_string(k), true, fixed.outline_para[k - 1],
                           fixed.outline_char[k - 1] });
    styles.push_back({ "쪽 번호", "Page Number", false, fixed.body_para, fixed.body_char });
    styles.push_back({ "각주", "Footnote", true, fixed.footnote_para, fixed.footnote_char });
    styles.push_back({ "제목", "Title", true, fixed.title_para, fixed.title_char });
    styles.push_back({ "인용", "Quote", true, fixed.quote_para, fixed.body_char });
    styles.push_back({ "코드", "Code", true, fixed.code_para, fixed.code_char });

    std::string out = R"(<hh:styles itemCnt=")" + std::to_string(styles.size()) + R"(">)";
    for (std::size_t id = 0; id < styles.size(); ++id) {
        const auto& style = styles[id];
        // The names go in unescaped, which holds as long as they contain no XML markup characters.
        // A paragraph style is followed by itself, the character style by style 0.
        out += R"(<hh:style id=")" + std::to_string(id) + R"(" type=")" + (style.paragraph ? "PARA" : "CHAR") + R"(" name=")"
            + style.name + R"(" engName=")" + style.eng_name + R"(" paraPrIDRef=")" + std::to_string(style.para)
            + R"(" charPrIDRef=")" + std::to_string(style.chars) + R"(" nextStyleIDRef=")"
            + std::to_string(style.paragraph ? id : 0) + R"(" langID="1042" lockForm="0"/>)";
    }
    out += "</hh:styles>";
    return out;
}

// The alignment is borrowed, not copied, and the registry keeps the property for the header, so
// callers must pass text that lives as long as the export, such as a literal.
HwpxParaProperty plain_para_property(const HwpxWriterContext& writer, std::string_view align, std::int32_t after)
{
    HwpxParaProperty property;
    property.align = align;
    apply_template_line_spacing(writer, property);
    property.break_non_latin_word = writer.non_latin_break;
    property.margin_next = after;
    return property;
}

// Must follow the writing of the blocks, because the title's index refers to their finished
// paragraphs. Without a date text nothing is interned or inserted.
void insert_date_line(HwpxWriterContext& writer, std::vector<HwpxParagraph>& paragraphs)
{
    const auto& resolved = writer.resolved;
    if (!resolved.date_text)
        return;
    // The template's spacing is in twentieths of a point, five HWPUNIT each: 200 becomes 1000. The
    // product is formed in 64 bits and then clamped.
    auto property = plain_para_property(writer, hwpx_alignment(resolved.date_align), clamp_i32(std::int64_t(resolved.space_after) * 5));
    HwpxRunFlags flags;
    flags.emphasis = resolved.date_italic;
    HwpxParagraph date { {}, intern_hwpx_para_property(writer.registry, property), hwpx_style::Normal };
    hwpx_append_run(date.runs, std::uint32_t(intern_hwpx_char_property(writer, writer.body_char, flags)), *resolved.date_text);
    // The date goes right below the title, so a title at index 0 puts it at 1. Without a title it
    // opens the document.
    auto at = writer.title_index ? paragraphs.begin() + std::ptrdiff_t(*writer.title_index + 1) : paragraphs.begin();
    paragraphs.insert(at, std::move(date));
}

void append_page_number(std::string& runs, std::uint64_t char_pr, bool total)
{
    runs += R"(<hp:run charPrIDRef=")" + std::to_string(char_pr) + R"("><hp:ctrl><hp:autoNum num="1" numType=")";
    runs += total ? "TOTAL_PAGE" : "PAGE";
    runs += R"("><hp:autoNumFormat type="DIGIT" userChar="" prefixChar="" suffixChar="" supscript="0"/></hp:autoNum></hp:ctrl></hp:run>)";
}

// The runs of the page-number line: its texts and the numbers in their places.
std::string page_number_runs(std::string_view format, std::uint64_t char_pr)
{
    std::string runs;
    constexpr std::string_view Page = "{page}", Total = "{total}";
    while (!format.empty()) {
        // A missing placeholder gives npos, the largest value, so the minimum is the nearest one
        // present and is npos just when none is left. "{page} of {total} pages" thus yields the
        // page number, " of ", the total and " pages".
        std::size_t page = format.find(Page), total = format.find(Total);
        std::size_t at = std::min(page, total);
        hwpx_append_run(runs, std::uint32_t(char_pr), format.substr(0, at));
        if (at == std::string_view::npos)
            break;
        // The two positions cannot be equal here, since both being npos has already left the loop.
        bool is_total = at == total;
        append_page_number(runs, char_pr, is_total);
        format.remove_prefix(at + (is_total ? Total.size() : Page.size()));
    }
    return runs;
}

std::string page_number_controls(HwpxWriterContext& writer, const HwpxPageGeometry& page)
{
    const auto& resolved = writer.resolved;
    if (!resolved.page_number_format)
        return {};
    // The same request as the first fixed property, so it returns the body text's existing id.
    std::uint64_t char_pr = intern_hwpx_char_property(writer, writer.body_char, {});
    struct Placement {
        const char* pages;
        std::string_view align;
    };
    // Outside alignment needs two controls, at the right on odd pages and at the left on even
    // ones. Other alignments need one for both.
    std::vector<Placement> placements;
    if (resolved.page_number_align == Align::Outside)
        placements = { { "ODD", "RIGHT" }, { "EVEN", "LEFT" } };
    else
        placements = { { "BOTH", hwpx_alignment(resolved.page_number_align) } };
    bool top = resolved.page_number_at == PageEdge::Top;
    std::string controls;
    for (const auto& placement : placements) {
        // This can still append a paragraph property, so the controls must be built before the
        // registry goes to the package writer.
        std::uint64_t para_pr = intern_hwpx_para_property(writer.registry, plain_para_property(writer, placement.align, 0));
        std::string runs = page_number_runs(*resolved.page_number_format, char_pr);
        std::string paragraph;
        append_hwpx_paragraph(paragraph, writer.take_id(), para_pr, hwpx_style::Normal, runs);
        std::uint64_t id = writer.take_id();
        const char* element = top ? "header" : "footer";
        controls += "<hp:ctrl><hp:";
        controls += element;
        controls += R"( id=")" + std::to_string(id) + R"(" applyPageType=")" + placement.pages
            + R"("><hp:subList id="" textDirection="HORIZONTAL" lineWrap="BREAK" vertAlign=")" + (top ? "TOP" : "BOTTOM")
            + R"(" linkListIDRef="0" linkListNextIDRef="0" textWidth=")" + std::to_string(writer.text_width) + R"(" textHeight=")"
            + std::to_string(top ? page.header : page.footer) + R"(" hasTextRef="0" hasNumRef="0">)";
        controls += paragraph;
        controls += "</hp:subList></hp:";
        controls += element;
        controls += "></hp:ctrl>";
    }
    return controls;
}

// Footnotes and endnotes share this markup and differ in the separator's length, the gap between
// notes and the placement. The element name is used for both the opening and the closing tag.
std::string note_properties(const char* element, std::string_view line_length, std::string_view between, std::string_view place)
{
    std::string out = "<hp:";
    out += element;
    out += R"~(><hp:autoNumFormat type="DIGIT" userChar="" prefixChar="" suffixChar=")" supscript="0"/><hp:noteLine length=")~";
    out += line_length;
    out += R"(" type="SOLID" width="0.12 mm" color="#000000"/><hp:noteSpacing betweenNotes=")";
    out += between;
    out += R"(" belowLine="567" aboveLine="850"/><hp:numbering type="CONTINUOUS" newNum="1"/><hp:placement place=")";
    out += place;
    out += R"(" beneathText="0"/></hp:)";
    out += element;
    out += '>';
    return out;
}

std::string section_properties(const HwpxWriterContext& writer, const HwpxPageGeometry& page, const std::string& controls)
{
    const auto& resolved = writer.resolved;
    // Only the first page can go without its number.
    const char* hide_first = resolved.page_number_format && resolved.page_number_from >= 2 ? "1" : "0";
    // The outline shape reference is numbering id 1, the one the registry's outline levels define.
    std::string out = R"(<hp:secPr id="" textDirection="HORIZONTAL" spaceColumns="1134" tabStop="8000" tabStopVal="4000" tabStopUnit="HWPUNIT" outlineShapeIDRef="1" memoShapeIDRef="0" textVerticalWidthHead="0" masterPageCnt="0"><hp:grid lineGrid="0" charGrid="0" wonggojiFormat="0"/><hp:startNum pageStartsOn="BOTH" page="0" pic="0" tbl="0" equation="0"/>)";
    out += std::string(R"(<hp:visibility hideFirstHeader=")") + hide_first + R"(" hideFirstFooter=")" + hide_first
        + R"(" hideFirstMasterPage="0" border="SHOW_ALL" fill="SHOW_ALL" hideFirstPageNum=")" + hide_first
        + R"(" hideFirstEmptyLine="0" showLineNumber="0"/><hp:lineNumberShape restartType="0" countBy="0" distance="0" startNumber="0"/>)";
    out += R"(<hp:pagePr landscape="WIDELY" width=")" + std::to_string(page.width) + R"(" height=")" + std::to_string(page.height)
        + R"(" gutterType="LEFT_ONLY"><hp:margin header=")" + std::to_string(page.header) + R"(" footer=")"
        + std::to_string(page.footer) + R"(" gutter="0" left=")" + std::to_string(page.left) + R"(" right=")"
        + std::to_string(page.right) + R"(" top=")" + std::to_string(page.top) + R"(" bottom=")" + std::to_string(page.bottom)
        + R"("/></hp:pagePr>)";
    out += note_properties("footNotePr", "-1", "283", "EACH_COLUMN");
    out += note_properties("endNotePr", "14692344", "0", "END_OF_DOCUMENT");
    for (const char* type : { "BOTH", "EVEN", "ODD" }) {
        out += R"(<hp:pageBorderFill type=")";
        out += type;
        out += R"(" borderFillIDRef="1" textBorder="PAPER" headerInside="0" footerInside="0" fillArea="PAPER"><hp:offset left="1417" right="1417" top="1417" bottom="1417"/></hp:pageBorderFill>)";
    }
    out += R"(</hp:secPr><hp:ctrl><hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/></hp:ctrl>)";
    // The header and footer controls come after the section and column settings, inside the run
    // that section_body opens around all of this.
    out += controls;
    return out;
}

// Expects at least one paragraph, since the page setup travels in the first; write_hwpx adds an
// empty one when the document has none.
std::string section_body(HwpxWriterContext& writer, const std::vector<HwpxParagraph>& paragraphs, std::uint64_t body_char,
                         const std::string& properties)
{
    // An estimate to spare reallocations, with about 100 bytes for each paragraph's own markup. A
    // low guess costs just a reallocation.
    std::size_t size = properties.size() + 64;
    for (const auto& p : paragraphs)
        size += p.runs.size() + 100;
    std::string body;
    body.reserve(size);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto& paragraph = paragraphs[i];
        if (i > 0) {
            append_hwpx_paragraph(body, writer.take_id(), paragraph.para_pr, paragraph.style, paragraph.runs);
            continue;
        }
        // The first paragraph carries the section's settings in a run of its own.
        std::string runs = R"(<hp:run charPrIDRef=")" + std::to_string(body_char) + R"(">)" + properties + "</hp:run>" + paragraph.runs;
        append_hwpx_paragraph(body, writer.take_id(), paragraph.para_pr, paragraph.style, runs);
    }
    return body;
}

std::string preview_of(const ConversionModel& model)
{
    std::string preview;
    for (const auto& block : model) {
        // The break is added just once there is text, so leading blocks without text leave no
        // blank lines at the start.
        if (!preview.empty())
            preview += '\n';
        // An element's text is its children's; a loose leaf is copied alone.
        preview += block.element ? markdown_inline_text(block.children) : markdown_inline_text(std::vector<ModelNode>(1, block));
        // Tested after a whole block is added, so the result can be longer than PreviewBytes; the
        // limit merely stops the work on long documents.
        if (preview.size() >= PreviewBytes)
            break;
    }
    return preview;
}

// Takes the first heading collected, whatever its level, and is empty for a document without
// headings. It does not depend on the title mode.
std::string title_of(const ConversionModel& model)
{
    std::vector<HeadingRecord> headings;
    collect_headings(model, headings);
    return headings.empty() ? std::string() : headings.front().text;
}

}

HwpxPageGeometry hwpx_page_geometry(const ResolvedTemplate& resolved)
{
    HwpxPageGeometry page;
    // The template measures in 1/1440 inch and HWPUNIT is 1/7200, hence the factor of five: an A4
    // width of 11906 becomes 59530. The 64-bit type keeps the products from overflowing.
    page.width = std::int64_t(resolved.page_width) * 5;
    page.height = std::int64_t(resolved.page_height) * 5;
    page.top = std::int64_t(resolved.margin_top) * 5;
    page.right = std::int64_t(resolved.margin_right) * 5;
    page.bottom = std::int64_t(resolved.margin_bottom) * 5;
    page.left = std::int64_t(resolved.margin_left) * 5;
    std::int64_t text = page.width - page.left - page.right;
    // Margins wider than the page make the difference negative, and such a width ends at the floor
    // too. The margins themselves stay as the template has them.
    page.text_width = text < NarrowestText + 1 ? NarrowestText : clamp_i32(text);
    if (resolved.page_number_format) {
        if (resolved.page_number_at == PageEdge::Bottom) {
            // The footer's strip is cut out of the margin, so their sum stays the template's
            // margin and the text area does not move. A margin of 5000 splits into 2500 and 2500;
            // one of 10000 gives the footer 4252 and keeps 5748.
            page.footer = std::min(page.bottom / 2, TallestPageEdge);
            page.bottom -= page.footer;
        } else {
            page.header = std::min(page.top / 2, TallestPageEdge);
            page.top -= page.header;
        }
    }
    return page;
}

Result<std::string> write_hwpx(const ConversionModel& model, const ExportImages& images, const ResolvedTemplate& resolved,
                               std::string_view language, const std::string& notes_title)
{
    // Numbering the footnotes and appending the notes section change the model, and the caller's
    // is const.
    ConversionModel copy = model;
    HwpxWriterContext writer(resolved, images, default_word_template().alternates);
    // Keyed by the number as text, which is what write_footnote looks up with a reference's text.
    for (auto& note : number_all_footnotes(copy))
        writer.footnote_definitions.emplace(std::to_string(note.number), std::move(note.content));
    std::vector<std::string> cited;
    // Collected before the notes section joins the copy, so references inside that section do not
    // count as citations.
    collect_footnote_labels(copy, cited);
    append_notes_section(copy, notes_title, take_uncited_notes(writer.footnote_definitions, cited));

    set_language(writer, language);
    auto page = hwpx_page_geometry(resolved);
    // The text width and title mode must be known before the fixed properties and the blocks,
    // which depend on them.
    writer.text_width = page.text_width;
    writer.title_mode = has_single_title(copy, resolved);
    set_char_styles(writer);
    auto fixed = intern_fixed_properties(writer);
    writer.registry.styles_xml = styles_xml(fixed);

    HwpxBlockContext body;
    body.top_level = true;
    auto paragraphs = TRY(hwpx_blocks(writer, copy, body));
    insert_date_line(writer, paragraphs);
    // An empty model without a date line leaves no paragraph to carry the page setup, so a blank
    // body paragraph is added.
    if (paragraphs.empty())
        paragraphs.push_back({ {}, fixed.body_para, hwpx_style::Normal });
    auto controls = page_number_controls(writer, page);
    auto properties = section_properties(writer, page, controls);
    std::string section = section_body(writer, paragraphs, fixed.body_char, properties);
    // The runs have been copied into the section text, so their memory is given back before the
    // package is built.
    paragraphs.clear();

    writer.registry.outline_levels = resolved.numbering;
    // Gathered after the body, because pictures are registered while their paragraphs are written.
    std::vector<HwpxBinaryItem> items;
    for (const auto& picture : writer.pictures.pictures())
        items.push_back({ hwpx_binary_file_name(picture), picture.mime, picture.bytes });
    // Title and preview come from the numbered copy, so the preview can include the appended notes
    // section.
    HwpxPackageInput input { writer.registry, std::move(section), std::move(items), title_of(copy), std::string(language),
                             preview_of(copy) };
    return write_hwpx_package(input);
}

}
