#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/template/template_record.h"

namespace kavelu::conversion {

struct HwpxWriterContext;
struct HwpxBlockContext;

/// HWPX keeps one font list per language group, always these seven in this order.
inline constexpr std::size_t HwpxGroupCount = 7;
inline constexpr std::array<std::string_view, HwpxGroupCount> HwpxGroupNames { "HANGUL", "LATIN", "HANJA", "JAPANESE",
                                                                               "OTHER", "SYMBOL", "USER" };

/// The face a language group gets when the template names no font for it.
inline constexpr std::string_view HwpxDefaultFace = "함초롬바탕";

/// One font of one language group: its face and the face to use where it is missing
/// (empty when none).
struct HwpxFontFace {
    std::string face;
    std::string substitute;
};

/// A font id per language group.
using HwpxFontIds = std::array<std::uint64_t, HwpxGroupCount>;

/// A base character style: what a paragraph's runs start from. Heights are hundredths
/// of a point.
struct HwpxCharStyle {
    HwpxFontIds font_ids {};
    std::int32_t height = 0;
    bool bold = false;
    bool italic = false;
};

/// What a run adds to its paragraph's base style.
struct HwpxRunFlags {
    bool bold = false;
    /// Markdown emphasis: italics or the language's emphasis mark.
    bool emphasis = false;
    bool strikethrough = false;
    /// Inline code: the code style's fonts and height.
    bool code = false;
    bool highlight = false;
    bool superscript = false;
    bool link = false;
};

/// One `hh:charPr` of the header. Texts are constants or borrowed from the writer.
struct HwpxCharProperty {
    std::optional<std::string_view> shade_color;
    std::string_view text_color = "#000000";
    std::string_view sym_mark = "NONE";
    HwpxFontIds font_ids {};
    std::int32_t height = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool superscript = false;
    bool operator==(const HwpxCharProperty&) const = default;
};

/// One `hh:paraPr` of the header. Lengths are HWPUNIT (1/7200 inch).
struct HwpxParaProperty {
    /// "LEFT", "CENTER", "RIGHT" or "JUSTIFY".
    std::string_view align = "LEFT";
    /// "NONE", "OUTLINE", "BULLET" or "NUMBER".
    std::string_view heading_type = "NONE";
    /// The numbering or bullet the heading uses.
    std::uint64_t heading_id_ref = 0;
    /// 0-based.
    std::uint64_t heading_level = 0;
    /// "PERCENT" or "FIXED".
    std::string_view line_spacing_type = "PERCENT";
    /// Percent, or HWPUNIT for a fixed pitch.
    std::int32_t line_spacing_value = 0;
    std::string_view break_latin_word = "KEEP_WORD";
    std::string_view break_non_latin_word = "KEEP_WORD";
    /// One of the header's fixed border fills: 2 ordinary, 3 table, 4 table head cell,
    /// 5 rule, 6 quote, 7 code.
    std::uint64_t border_fill = 2;
    std::int32_t margin_left = 0;
    std::int32_t indent = 0;
    std::int32_t margin_prev = 0;
    std::int32_t margin_next = 0;
    bool keep_with_next = false;
    bool operator==(const HwpxParaProperty&) const = default;
};

/// The border fills the paragraphs and tables refer to.
namespace hwpx_fill {
inline constexpr std::uint64_t Ordinary = 2, Table = 3, HeadCell = 4, Rule = 5, Quote = 6, Code = 7;
}

/// The formats one export's section refers to by number, kept for its header. Entries
/// are only appended, so an id, once handed out, stays valid: ids are positions in
/// order of first request.
struct HwpxRegistry {
    std::array<std::vector<HwpxFontFace>, HwpxGroupCount> fonts;
    std::vector<HwpxCharProperty> char_properties;
    std::vector<HwpxParaProperty> para_properties;
    /// The start number of each ordered list, in document order; the list at position
    /// k uses numbering id k + 2.
    std::vector<std::uint64_t> list_starts;
    /// The template's heading numbering (format name, level text), for numbering id 1.
    std::vector<std::pair<std::string, std::string>> outline_levels;
    /// The whole `hh:styles` element.
    std::string styles_xml;
};

/// A paragraph's property, style and base character style, as lists, quotes and
/// notes have them.
struct HwpxListParagraph {
    std::uint64_t para_pr = 0;
    std::uint64_t style = 0;
    HwpxCharStyle char_style;
};

/// The id of the first equal paragraph property, else of the one appended.
std::uint64_t intern_hwpx_para_property(HwpxRegistry& registry, const HwpxParaProperty& property);

/// The id of the character property of a base style and the run flags: inline code
/// takes the code style's fonts and height, emphasis the language's mark (italics
/// where it has none), links are blue and underlined, highlights shaded yellow.
std::uint64_t intern_hwpx_char_property(HwpxWriterContext& writer, const HwpxCharStyle& style, HwpxRunFlags flags);

/// The seven font ids of a template's font names, adding faces as needed. Each group
/// takes the script slot that serves it, then the others, then the default face; a
/// name's alternate comes from `alternates`, and both pass the Korean face names.
HwpxFontIds hwpx_font_id(HwpxRegistry& registry, const Fonts& fonts, const std::map<std::string, std::string>& alternates);

/// The character style of a heading level (1 to 6) with the template's style for it,
/// or none. Adds fonts; interns nothing.
HwpxCharStyle hwpx_heading_char_style(HwpxWriterContext& writer, unsigned level, const HeadingStyle* style);

/// Interns a heading's paragraph property: an outline level when `outline`, kept with
/// the next paragraph, spaced by the template.
std::uint64_t hwpx_heading_para_property(HwpxWriterContext& writer, const HeadingStyle* style, bool outline,
                                         std::uint64_t level);

/// The property, style and base character style of an ordinary paragraph where the
/// block context stands: the list item's number or bullet on its first paragraph,
/// indents by list depth and quote, the footnote style inside notes.
HwpxListParagraph hwpx_list_para_property(HwpxWriterContext& writer, const HwpxBlockContext& context, bool first);

/// The paragraph alignment of a template alignment.
std::string_view hwpx_alignment(Align align);

/// The template's line spacing: a fixed pitch or a percentage of single spacing.
void apply_template_line_spacing(const HwpxWriterContext& writer, HwpxParaProperty& property);

}
