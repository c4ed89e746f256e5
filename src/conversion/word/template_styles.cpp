/*
 * Builds the Word paragraph styles of headings and the title from a resolved template, and
 * supplies the font and alignment conversions that other Word code uses too. docx_template_styles
 * writes the name, then paragraph properties, then run properties, since the schema fixes the
 * order of these elements. A null HeadingStyle stands for the defaults: bold, no alignment, the
 * resolved heading fonts and the default size of the level.
 */
#include "conversion/word/template_styles.h"

#include <string>

namespace kavelu::conversion {

namespace {

void set_value(pugi::xml_node parent, const char* element, const std::string& value)
{
    parent.append_child(element).append_attribute("w:val") = value.c_str();
}

// An on/off property counts as on when its element is present without a value, so a flag that is
// off has to be left out.
void set_flag(pugi::xml_node parent, const char* element)
{
    parent.append_child(element);
}

}

// Null means that no w:jc is to be written, and callers have to test for it. Outside is written as
// right, the same as End.
const char* word_alignment(Align align)
{
    switch (align) {
    case Align::Start: return nullptr;
    case Align::Center: return "center";
    case Align::End: return "right";
    case Align::Justify: return "both";
    case Align::Outside: return "right";
    }
    return nullptr;
}

std::uint64_t heading_half_points(const ResolvedTemplate& resolved, const HeadingStyle* style, unsigned level)
{
    // Word counts sizes in half-points, so 10.5 points become 21.
    if (style && style->size)
        return rounded_u64(*style->size * 2);
    return default_heading_half_points(resolved, level);
}

pugi::xml_node template_run_properties(pugi::xml_node run_properties, const Fonts& fonts)
{
    auto node = run_properties.append_child("w:rFonts");
    if (fonts.latin) {
        node.append_attribute("w:ascii") = fonts.latin->c_str();
        node.append_attribute("w:hAnsi") = fonts.latin->c_str();
    }
    if (fonts.east_asia)
        node.append_attribute("w:eastAsia") = fonts.east_asia->c_str();
    if (fonts.complex)
        node.append_attribute("w:cs") = fonts.complex->c_str();
    return node;
}

pugi::xml_node docx_template_styles(pugi::xml_node styles, std::string_view id, std::string_view name,
                                    const ResolvedTemplate& resolved, const HeadingStyle* style, unsigned level)
{
    auto node = styles.append_child("w:style");
    node.append_attribute("w:type") = "paragraph";
    node.append_attribute("w:styleId") = std::string(id).c_str();
    set_value(node, "w:name", std::string(name));

    // Paragraph properties in the schema's order: spacing, alignment, outline level.
    auto paragraph = node.append_child("w:pPr");
    if (resolved.heading_space) {
        auto spacing = paragraph.append_child("w:spacing");
        // Word reads both distances in twentieths of a point: 240 is 12 points.
        spacing.append_attribute("w:before") = resolved.heading_space->first;
        spacing.append_attribute("w:after") = resolved.heading_space->second;
    }
    if (style)
        if (const char* jc = word_alignment(style->align))
            set_value(paragraph, "w:jc", jc);
    // Outline levels count from 0, so heading 1 is written as 0. The test keeps a level of 0 from
    // wrapping round to a huge unsigned number.
    set_value(paragraph, "w:outlineLvl", std::to_string(level > 0 ? level - 1 : 0));

    // Run properties in the schema's order: fonts, bold, italic, capitals, colour, size.
    auto run = node.append_child("w:rPr");
    template_run_properties(run, style ? merge_font_sets(style->font, resolved.heading_fonts) : resolved.heading_fonts);
    // Bold is on by default, but a style that is present decides for itself, so one with bold
    // unset gives a light heading.
    if (!style || style->bold) {
        set_flag(run, "w:b");
        set_flag(run, "w:bCs");
    }
    if (style && style->italic) {
        set_flag(run, "w:i");
        set_flag(run, "w:iCs");
    }
    if (style && style->caps)
        set_flag(run, "w:caps");
    set_value(run, "w:color", "000000");
    std::string size = std::to_string(heading_half_points(resolved, style, level));
    set_value(run, "w:sz", size);
    set_value(run, "w:szCs", size);
    return node;
}

}
