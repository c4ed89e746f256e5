/*
 * Builds the character, paragraph and font tables that the header is later written from. Callers
 * describe a run, heading or list paragraph; the functions here turn that into a property, look
 * for an equal one in the registry and return its index, adding it if it is new. These indexes are
 * the ids the document refers to, so tables may only grow at the end: removing or reordering
 * entries would change the meaning of ids already handed out.
 */
#include "conversion/hwpx/registry.h"

#include <algorithm>
#include <cstdint>

#include "conversion/hwpx/writer_context.h"
#include "conversion/hwpx_package/hwpx_text.h"

namespace kavelu::conversion {

namespace {

// Heading sizes as a share of the body size, in 24ths, levels 1 to 6.
constexpr std::int32_t ListStep = 2400, ListLead = 1200, QuoteStep = 2400;

// The name a group takes: the script slot that writes its letters first.
const std::optional<std::string>& group_font(const Fonts& fonts, std::size_t group)
{
    // Static because the function returns a reference, which must stay valid when no slot names a
    // font.
    static const std::optional<std::string> none;
    auto first = [](std::initializer_list<const std::optional<std::string>*> slots) -> const std::optional<std::string>& {
        for (const auto* slot : slots)
            if (*slot)
                return *slot;
        return none;
    };
    // Groups 0, 2 and 3 prefer the East Asian font, group 4 the complex-script font and the others
    // the Latin one. If only a Latin font is set, every group takes it.
    switch (group) {
    case 0:
    case 2:
    case 3: return first({ &fonts.east_asia, &fonts.latin });
    case 4: return first({ &fonts.complex, &fonts.latin, &fonts.east_asia });
    default: return first({ &fonts.latin, &fonts.east_asia });
    }
}

// A twip is 1/1440 inch and an HWPUNIT 1/7200 inch, hence the factor of 5: 240 twips, or 12
// points, become 1200. Results outside the 32-bit range are held at its limits.
std::int32_t twips_to_hwpunit(std::int64_t twips)
{
    return std::int32_t(std::clamp<std::int64_t>(twips * 5, INT32_MIN, INT32_MAX));
}

}

std::string_view hwpx_alignment(Align align)
{
    switch (align) {
    case Align::Center: return "CENTER";
    case Align::End:
    case Align::Outside: return "RIGHT";
    case Align::Justify: return "JUSTIFY";
    case Align::Start: break;
    }
    return "LEFT";
}

// One factor of 100 serves both types: a multiple of 1.5 becomes 150 with PERCENT, and an exact 18
// becomes 1800 with FIXED.
void apply_template_line_spacing(const HwpxWriterContext& writer, HwpxParaProperty& property)
{
    property.line_spacing_type = writer.resolved.exact_line ? "FIXED" : "PERCENT";
    property.line_spacing_value = rounded_i32(writer.resolved.line_spacing * 100);
}

std::uint64_t intern_hwpx_para_property(HwpxRegistry& registry, const HwpxParaProperty& property)
{
    auto& table = registry.para_properties;
    // Equality covers the whole property, so two paragraphs share an id only when they agree in
    // everything that operator compares.
    auto found = std::find(table.begin(), table.end(), property);
    if (found != table.end())
        return std::uint64_t(found - table.begin());
    table.push_back(property);
    return table.size() - 1;
}

std::uint64_t intern_hwpx_char_property(HwpxWriterContext& writer, const HwpxCharStyle& style, HwpxRunFlags flags)
{
    HwpxCharProperty property;
    // Code takes its fonts and height from the code style, but bold and italic still come from the
    // surrounding style, so code in a bold heading stays bold.
    const HwpxCharStyle& face = flags.code ? writer.code_char : style;
    property.font_ids = face.font_ids;
    property.height = face.height;
    property.bold = style.bold || flags.bold;
    // Text that is italic already stays italic, and emphasis can add only the mark.
    if (style.italic) {
        property.italic = true;
        property.sym_mark = flags.emphasis ? writer.emphasis_mark : "NONE";
    } else if (flags.emphasis) {
        // A language that marks emphasis with dots gets the dots instead of italics.
        property.sym_mark = writer.emphasis_mark;
        property.italic = writer.emphasis_mark == "NONE";
    }
    property.text_color = flags.link ? "#0000FF" : "#000000";
    if (flags.highlight)
        property.shade_color = "#FFFF00";
    property.underline = flags.link;
    property.strikeout = flags.strikethrough;
    property.superscript = flags.superscript;

    auto& table = writer.registry.char_properties;
    auto found = std::find(table.begin(), table.end(), property);
    if (found != table.end())
        return std::uint64_t(found - table.begin());
    table.push_back(property);
    return table.size() - 1;
}

// Finds or adds a face in each language group and returns one id per group. Ids are positions
// within a group's own list, so they cannot be compared across groups.
HwpxFontIds hwpx_font_id(HwpxRegistry& registry, const Fonts& fonts, const std::map<std::string, std::string>& alternates)
{
    HwpxFontIds ids {};
    for (std::size_t group = 0; group < HwpxGroupCount; ++group) {
        const auto& chosen = group_font(fonts, group);
        std::string_view name = chosen ? std::string_view(*chosen) : HwpxDefaultFace;
        // The alternate is looked up by the name as the template writes it.
        std::string_view alternate;
        if (auto found = alternates.find(std::string(name)); found != alternates.end())
            alternate = found->second;
        std::string face(korean_font_name(name));
        auto& list = registry.fonts[group];
        // Only the face name decides a match. A face already listed keeps the substitute it was
        // first added with.
        auto known = std::find_if(list.begin(), list.end(), [&](const HwpxFontFace& f) { return f.face == face; });
        if (known != list.end()) {
            ids[group] = std::uint64_t(known - list.begin());
            continue;
        }
        list.push_back({ std::move(face), std::string(korean_font_name(alternate)) });
        ids[group] = list.size() - 1;
    }
    return ids;
}

HwpxCharStyle hwpx_heading_char_style(HwpxWriterContext& writer, unsigned level, const HeadingStyle* style)
{
    const auto& resolved = writer.resolved;
    // Level 0 is treated as 1 and anything above 6 as 6.
    level = std::clamp(level, 1u, 6u);
    std::uint64_t size = default_heading_half_points(resolved, level);
    HwpxCharStyle out;
    if (style) {
        if (style->size)
            size = rounded_u64(*style->size * 2);
        out.font_ids = hwpx_font_id(writer.registry, merge_font_sets(style->font, resolved.heading_fonts), writer.alternates);
        out.bold = style->bold;
        out.italic = style->italic;
    } else {
        out.font_ids = hwpx_font_id(writer.registry, resolved.heading_fonts, writer.alternates);
        out.bold = true;
    }
    // Sizes are in half points and heights in hundredths of a point: 16 points are 32 half points
    // and give 1600. The limit is tested before multiplying, so a huge size ends at INT32_MAX
    // instead of wrapping.
    out.height = size > std::uint64_t(INT32_MAX) / 50 ? INT32_MAX : std::int32_t(size * 50);
    return out;
}

std::uint64_t hwpx_heading_para_property(HwpxWriterContext& writer, const HeadingStyle* style, bool outline,
                                         std::uint64_t level)
{
    const auto& resolved = writer.resolved;
    HwpxParaProperty property;
    property.align = style ? hwpx_alignment(style->align) : "LEFT";
    if (outline) {
        property.heading_type = "OUTLINE";
        property.heading_level = level;
    }
    apply_template_line_spacing(writer, property);
    property.break_non_latin_word = writer.non_latin_break;
    // Template heading spacing sets both margins. Without it only the space after is set, from the
    // body's value, and margin_prev keeps its default.
    if (resolved.heading_space) {
        property.margin_prev = twips_to_hwpunit(resolved.heading_space->first);
        property.margin_next = twips_to_hwpunit(resolved.heading_space->second);
    } else {
        property.margin_next = twips_to_hwpunit(resolved.space_after);
    }
    property.keep_with_next = true;
    return intern_hwpx_para_property(writer.registry, property);
}

HwpxListParagraph hwpx_list_para_property(HwpxWriterContext& writer, const HwpxBlockContext& context, bool first)
{
    const auto& resolved = writer.resolved;
    HwpxParaProperty property;
    property.break_non_latin_word = writer.non_latin_break;
    // Footnotes return early, so list margins, numbering and quote borders do not apply inside
    // them.
    if (context.in_footnote) {
        property.line_spacing_value = 130;
        return { intern_hwpx_para_property(writer.registry, property), hwpx_style::Footnote, writer.footnote_char };
    }
    HwpxListParagraph out { 0, hwpx_style::Normal, writer.body_char };
    apply_template_line_spacing(writer, property);
    property.margin_next = twips_to_hwpunit(resolved.space_after);
    bool in_list = !context.list_kind.empty();
    if (in_list) {
        // Lists nest seven deep at most, so the margins stay small.
        std::int64_t d = context.depth == 0 ? 0 : std::int64_t(context.depth - 1);
        // The first paragraph of an item carries the marker, and later ones have no heading, so
        // the number is not repeated. At depth 2, d is 1: the first gets a left margin of 2400 +
        // 1200 = 3600 and the others 4800.
        if (first) {
            property.margin_left = std::int32_t(d * ListStep + ListLead);
            property.heading_type = context.list_kind;
            property.heading_id_ref = context.list_id;
            property.heading_level = std::uint64_t(d);
        } else {
            property.margin_left = std::int32_t(d * ListStep + ListStep);
        }
    }
    // The quote step adds to the list margin: the first paragraph at depth 2 inside a quote ends
    // up at 3600 + 2400 = 6000.
    if (context.in_quote) {
        property.margin_left += QuoteStep;
        property.border_fill = hwpx_fill::Quote;
        out.style = hwpx_style::Quote;
    }
    // The template's alignment and first-line indent apply to plain body text only; an indent
    // would shift text already placed by a list or quote margin.
    if (!in_list && !context.in_quote) {
        property.align = hwpx_alignment(resolved.align);
        if (resolved.first_line_indent)
            property.indent = twips_to_hwpunit(*resolved.first_line_indent);
    }
    out.para_pr = intern_hwpx_para_property(writer.registry, property);
    return out;
}

}
