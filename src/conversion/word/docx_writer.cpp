/*
 * Turns a conversion model and a resolved template into the bytes of a Word package. write_docx
 * first fixes what the body refers to (bookmark names, styles, heading numbering), then has
 * build_docx_document fill the body, and last adds the date line and the section before pack_docx
 * puts the parts together. The WordDocument is the state these steps share, so their order
 * matters: the date line is placed against the paragraphs already built, and the section
 * properties must end the body. Whether the model has a title is decided once and passed on, so
 * that styles and body agree.
 */
#include "conversion/word/docx_writer.h"

#include <algorithm>
#include <climits>

#include <unicode/uchar.h>

#include "conversion/model/footnotes.h"
#include "conversion/model/walkers.h"
#include "conversion/word/document_builder.h"
#include "conversion/word/docx_package.h"
#include "conversion/word/page_fields.h"
#include "conversion/word/template_styles.h"

namespace kavelu::conversion {

namespace {

constexpr std::int32_t MinimumTextWidth = 1440;
constexpr std::size_t LongestBookmarkName = 40;

// Word reads a bookmark name of up to 40 characters that starts with a letter; a
// heading id that is no such name gets a hidden one of ours (its "_" keeps it out of
// Word's list of bookmarks, and no heading id begins so).
bool is_bookmark_name(std::string_view id)
{
    // The limit counts characters, so the id is decoded first; its length in bytes would refuse
    // shorter names in other scripts. "2nd" fails on its first character and "my notes" on the
    // space.
    auto text = to_u32(id);
    if (text.empty() || text.size() > LongestBookmarkName || !u_isalpha(UChar32(text.front())))
        return false;
    return std::all_of(text.begin(), text.end(), [](char32_t c) {
        if (c >= 0x80)
            return !is_unicode_space(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The first heading with an id decides its bookmark; empty and repeated ids are passed over. The
// counter moves only when a name is replaced: "intro", "2nd", "3rd" become "intro", "_Heading1",
// "_Heading2".
void name_bookmarks(WordDocument& document, const ConversionModel& model)
{
    std::vector<HeadingRecord> headings;
    collect_headings(model, headings);
    std::uint32_t hidden = 0;
    for (const auto& heading : headings) {
        if (heading.id.empty() || document.bookmarks.contains(heading.id))
            continue;
        std::string name = is_bookmark_name(heading.id) ? heading.id : "_Heading" + std::to_string(++hidden);
        document.bookmarks.emplace(heading.id, WordDocument::Bookmark { std::move(name), false });
    }
}

// A title needs a title entry in the template and exactly one level 1 heading; with two or more,
// all of them stay ordinary headings.
bool has_title(const ConversionModel& model, const ResolvedTemplate& resolved)
{
    if (!resolved.title)
        return false;
    auto count = std::count_if(model.begin(), model.end(),
                               [](const ModelNode& n) { return n.is(TagKind::Heading) && n.tag->level == 1; });
    return count == 1;
}

// Word measures an exact line in twentieths of a point and a multiple in 240ths of a line. Exactly
// 18 points and a spacing of 1.5 both give 360, so the value means nothing without the w:lineRule
// written beside it.
std::int32_t line_value(const ResolvedTemplate& resolved)
{
    return rounded_i32(resolved.line_spacing * (resolved.exact_line ? 20 : 240));
}

void replace_run_fonts(pugi::xml_node style, const Fonts& fonts)
{
    auto node = style.child("w:rPr").child("w:rFonts");
    // Clearing first matters: a script for which `fonts` has no font would otherwise keep the one
    // set before.
    node.remove_attributes();
    if (fonts.latin) {
        set_xml_attribute(node, "w:ascii", *fonts.latin);
        set_xml_attribute(node, "w:hAnsi", *fonts.latin);
    }
    if (fonts.east_asia)
        set_xml_attribute(node, "w:eastAsia", *fonts.east_asia);
    if (fonts.complex)
        set_xml_attribute(node, "w:cs", *fonts.complex);
}

void write_defaults(pugi::xml_node styles, const ResolvedTemplate& resolved)
{
    auto defaults = styles.append_child("w:docDefaults");
    auto run = defaults.append_child("w:rPrDefault").append_child("w:rPr");
    template_run_properties(run, resolved.body_fonts);
    // Sizes are in half-points, so 22 means 11 points. w:szCs repeats the size for complex
    // scripts, which do not follow w:sz.
    std::string size = std::to_string(resolved.size_half_points);
    append_word_value(run, "w:sz", size.c_str());
    append_word_value(run, "w:szCs", size.c_str());
    const auto& languages = resolved.word_languages;
    if (languages.latin || languages.east_asia || languages.complex) {
        auto lang = run.append_child("w:lang");
        if (languages.latin)
            set_xml_attribute(lang, "w:val", *languages.latin);
        if (languages.east_asia)
            set_xml_attribute(lang, "w:eastAsia", *languages.east_asia);
        if (languages.complex)
            set_xml_attribute(lang, "w:bidi", *languages.complex);
    }
    auto spacing = defaults.append_child("w:pPrDefault").append_child("w:pPr").append_child("w:spacing");
    spacing.append_attribute("w:before") = 0;
    spacing.append_attribute("w:after") = resolved.space_after;
    spacing.append_attribute("w:line") = line_value(resolved);
    // A multiple says so too, though Word reads a missing rule as one: LibreOffice
    // takes the line as fixed then and cuts every picture in the text to its height.
    spacing.append_attribute("w:lineRule") = resolved.exact_line ? "exact" : "auto";
}

pugi::xml_node add_style(pugi::xml_node styles, const char* type, const char* id, const char* name)
{
    auto style = styles.append_child("w:style");
    style.append_attribute("w:type") = type;
    style.append_attribute("w:styleId") = id;
    append_word_value(style, "w:name", name);
    return style;
}

// Finds the template entry for a heading level, with `skip` levels taken by the title. With a
// title, level 1 has none and level 2 gets the first entry. Levels past the end share the last
// one: with two entries and no title, level 5 looks for index 4 and gets the second. The first
// test also keeps the unsigned subtraction from wrapping.
const HeadingStyle* heading_entry(const ResolvedTemplate& resolved, unsigned level, unsigned skip)
{
    if (level <= skip || resolved.headings.empty())
        return nullptr;
    std::size_t index = level - 1 - skip;
    return index < resolved.headings.size() ? &resolved.headings[index] : &resolved.headings.back();
}

// `title` may be true only when the template has a title entry, since the entry is dereferenced
// below; has_title guarantees that.
void write_styles(pugi::xml_node styles, const ResolvedTemplate& resolved, bool title)
{
    write_defaults(styles, resolved);
    auto normal = add_style(styles, "paragraph", "Normal", "Normal");
    normal.append_attribute("w:default") = 1;
    normal.append_child("w:qFormat");
    auto characters = add_style(styles, "character", "DefaultParagraphFont", "Default Paragraph Font");
    characters.append_attribute("w:default") = 1;
    characters.append_child("w:semiHidden");

    unsigned skip = title ? 1 : 0;
    // All six heading styles are written even when a title takes level 1, whose entry is then
    // null.
    for (unsigned level = 1; level <= 6; ++level) {
        std::string id = "Heading" + std::to_string(level);
        docx_template_styles(styles, id, "heading " + std::to_string(level), resolved, heading_entry(resolved, level, skip), level);
    }
    auto code = add_style(styles, "paragraph", "KaveluCode", "Code");
    auto code_run = code.append_child("w:rPr");
    template_run_properties(code_run, resolved.code_fonts);
    // Code is set at five sixths of the body size, rounded down to a half-point: 22 gives 110 / 6
    // = 18, that is 9 points for a body of 11.
    std::string code_size = std::to_string(resolved.size_half_points * 5 / 6);
    append_word_value(code_run, "w:sz", code_size.c_str());
    append_word_value(code_run, "w:szCs", code_size.c_str());
    add_style(styles, "character", "KaveluInlineCode", "Inline Code");
    add_style(styles, "paragraph", "KaveluQuote", "Quote");
    add_style(styles, "paragraph", "ListParagraph", "List Paragraph");
    if (title) {
        auto style = docx_template_styles(styles, "Title", "Title", resolved, &*resolved.title, 1);
        replace_run_fonts(style, merge_font_sets(resolved.title->font, resolved.title_fonts));
    }
}

// A decimal level that names the first level after a level of another format shows
// its numbers as digits ("2.1" under "II").
bool is_legal_level(const std::vector<std::pair<std::string, std::string>>& levels, std::size_t index)
{
    // For the levels "upperRoman" and "decimal" with the text "%1.%2", index 1 is legal. It is not
    // when every level before it is decimal, as the digits come out right anyway, nor when the
    // text leaves out "%1".
    const auto& [format, text] = levels[index];
    if (index == 0 || format != "decimal" || text.find("%1") == std::string::npos)
        return false;
    return std::any_of(levels.begin(), levels.begin() + std::ptrdiff_t(index),
                       [](const auto& level) { return level.first != "decimal"; });
}

void add_heading_numbering(WordDocument& document, const ResolvedTemplate& resolved)
{
    // The 2 must stay in step with the values write_docx gives the context.
    NumberingDefinition definition { 2, {} };
    for (std::size_t i = 0; i < resolved.numbering.size(); ++i) {
        NumberingLevel level;
        level.level = unsigned(i);
        level.start = 1;
        level.format = resolved.numbering[i].first;
        level.text = resolved.numbering[i].second;
        level.legal = is_legal_level(resolved.numbering, i);
        definition.levels.push_back(std::move(level));
    }
    document.numberings.push_back(std::move(definition));
}

// The page-number line's parts: the default one, an even-page one for numbers on the
// outside, an empty first page when numbering starts on the second.
std::vector<PagePart> page_number_parts(const ResolvedTemplate& resolved)
{
    // The order of this list counts: write_section derives each relationship id from the position,
    // and pack_docx receives the same list.
    std::vector<PagePart> parts;
    if (!resolved.page_number_format)
        return parts;
    bool footer = resolved.page_number_at == PageEdge::Bottom;
    Align align = resolved.page_number_align;
    auto make = [&](PagePart::Kind kind, std::optional<Align> line_align) {
        PagePart part;
        part.kind = kind;
        part.footer = footer;
        auto root = part.xml.append_child(footer ? "w:ftr" : "w:hdr");
        root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        root.append_attribute("xmlns:r") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        // Without an alignment the part gets a bare paragraph, as a header or footer must hold at
        // least one block.
        if (line_align)
            docx_page_fields(root, *resolved.page_number_format, *line_align, resolved.rtl);
        else
            root.append_child("w:p");
        parts.push_back(std::move(part));
    };
    // For numbers on the outside, the default part serves the odd pages and puts them at the end
    // of the line; the even part mirrors it at the start.
    make(PagePart::Kind::Default, align == Align::Outside ? Align::End : align);
    if (align == Align::Outside)
        make(PagePart::Kind::Even, Align::Start);
    if (resolved.page_number_from >= 2)
        make(PagePart::Kind::First, std::nullopt);
    return parts;
}

// The children follow the order that the WordprocessingML schema fixes: references, page size,
// margins, number format, title page, direction. A new one has to go in its place in that
// sequence. No number format is written for "latn"; digits other than "latn" and "thai" get
// "hindiNumbers".
void write_section(pugi::xml_node body, const ResolvedTemplate& resolved, const std::vector<PagePart>& parts)
{
    auto section = body.append_child("w:sectPr");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        auto reference = section.append_child(part.footer ? "w:footerReference" : "w:headerReference");
        reference.append_attribute("w:type") = part.kind == PagePart::Kind::Default ? "default"
            : part.kind == PagePart::Kind::Even                                    ? "even"
                                                                                   : "first";
        reference.append_attribute("r:id") = page_part_relationship(part, i + 1).c_str();
    }
    auto size = section.append_child("w:pgSz");
    size.append_attribute("w:w") = resolved.page_width;
    size.append_attribute("w:h") = resolved.page_height;
    auto margins = section.append_child("w:pgMar");
    margins.append_attribute("w:top") = resolved.margin_top;
    margins.append_attribute("w:right") = resolved.margin_right;
    margins.append_attribute("w:bottom") = resolved.margin_bottom;
    margins.append_attribute("w:left") = resolved.margin_left;
    // The distances of header and footer from the page edge, in twentieths of a point: 851 is
    // about 1.5 cm and 992 about 1.75 cm. The template does not set them.
    margins.append_attribute("w:header") = 851;
    margins.append_attribute("w:footer") = 992;
    margins.append_attribute("w:gutter") = 0;
    // Page numbers in the digits of the document's language.
    if (resolved.digits != "latn")
        section.append_child("w:pgNumType").append_attribute("w:fmt") = resolved.digits == "thai" ? "thaiNumbers" : "hindiNumbers";
    // Word uses a first-page part only when w:titlePg is present; without it the first page would
    // show the default line.
    if (std::any_of(parts.begin(), parts.end(), [](const PagePart& p) { return p.kind == PagePart::Kind::First; }))
        section.append_child("w:titlePg");
    if (resolved.rtl)
        section.append_child("w:bidi");
}

void insert_date_line(WordDocument& document, const ResolvedTemplate& resolved)
{
    if (!resolved.date_text)
        return;
    // The date goes right below the title, or to the top of the body when there is none.
    auto paragraph = document.title_paragraph ? document.body.insert_child_after("w:p", document.title_paragraph)
                                              : document.body.prepend_child("w:p");
    const char* jc = word_alignment(resolved.date_align);
    // w:pPr is created only when it will have content. It must come before the run, and w:bidi
    // before w:jc.
    if (resolved.rtl || jc) {
        auto properties = paragraph.append_child("w:pPr");
        if (resolved.rtl)
            properties.append_child("w:bidi");
        if (jc)
            append_word_value(properties, "w:jc", jc);
    }
    auto run = paragraph.append_child("w:r");
    if (resolved.date_italic) {
        auto properties = run.append_child("w:rPr");
        properties.append_child("w:i");
        // w:i does not reach complex scripts such as Arabic; w:iCs makes their text italic.
        properties.append_child("w:iCs");
    }
    auto t = run.append_child("w:t");
    // Keeps spaces at either end of the date text, which Word would otherwise trim.
    t.append_attribute("xml:space") = "preserve";
    set_xml_text(t, *resolved.date_text);
}

}

// Changes the model in place. write_docx takes its model as const and does not call this, so the
// caller has to run it first.
void prepare_word_footnotes(ConversionModel& model, const std::string& notes_title)
{
    auto notes = number_footnotes(model);
    append_notes_section(model, notes_title, std::move(notes));
}

Error docx_xml_failed(std::string detail)
{
    return writer_failure("DOCX", std::move(detail));
}

Result<std::string> write_docx(const ConversionModel& model, const ExportImages& images, const ResolvedTemplate& resolved,
                               std::string_view document_title)
{
    WordDocument document;
    bool title = has_title(model, resolved);
    name_bookmarks(document, model);

    pugi::xml_document styles_part;
    auto styles = word_part_root(styles_part, "w:styles");
    write_styles(styles, resolved, title);

    bool heading_numbering = !resolved.numbering.empty();
    if (heading_numbering)
        add_heading_numbering(document, resolved);
    auto parts = page_number_parts(resolved);

    // Computed in 64 bits so that extreme margins cannot overflow. A page of 11906 with margins of
    // 1440 leaves 9026; a page of 3000 would leave 120 and is raised to 1440, one inch, so the
    // body is never built for a zero or negative width.
    std::int64_t width = std::int64_t(resolved.page_width) - resolved.margin_left - resolved.margin_right;
    // The first 2 matches the heading numbering's definition; the later value is 3 when that
    // definition was added and 2 otherwise.
    DocxWriterContext context { document, heading_numbering, 2, {}, images, resolved, heading_numbering ? 3u : 2u,
                                std::uint32_t(std::clamp<std::int64_t>(width, MinimumTextWidth, INT32_MAX)), title };
    context.code_fonts = resolved.code_fonts;
    // On failure the function returns here and nothing is packed.
    TRY(build_docx_document(context, model, {}));
    insert_date_line(document, resolved);
    write_section(document.body, resolved, parts);

    // Word ignores even-page parts unless the document's settings turn them on, so the packing is
    // told whether there is one.
    bool even = std::any_of(parts.begin(), parts.end(), [](const PagePart& p) { return p.kind == PagePart::Kind::Even; });
    return pack_docx(document, styles_part, parts, resolved, even, document_title);
}

}
