/*
 * Turns a filled HwpxRegistry into the text of the header part, appending XML to one string from
 * front to back. write_hwpx_header calls the table writers in a fixed order, and that string is
 * the only state they pass along. The tables are tied together by number: fonts, character
 * properties and paragraph properties take their position in the registry as id, while border
 * fills and numberings count from 1. The registry must therefore be complete and in its final
 * order before the call, or ids used elsewhere would point at the wrong entries.
 */
#include "conversion/hwpx/header_writer.h"

#include <array>

#include "conversion/hwpx/namespaces.h"
#include "conversion/hwpx_package/hwpx_text.h"

namespace kavelu::conversion {

namespace {

// A side of type NONE still carries a width and a colour, because hwpx_border_fill writes all
// three attributes for every side.
constexpr HwpxBorder NoBorder { "NONE", "0.1 mm", "#000000" };
constexpr HwpxBorder GridLine { "SOLID", "0.12 mm", "#BFBFBF" };
constexpr HwpxBorder RuleLine { "SOLID", "0.4 mm", "#BFBFBF" };
constexpr HwpxBorder QuoteBar { "SOLID", "0.7 mm", "#D9D9D9" };

// The sides follow the order in which hwpx_border_fill names them: left, right, top, bottom. A
// missing fill leaves out the fillBrush element, while "none" writes one whose faceColor is none.
struct FixedFill {
    HwpxBorder sides[4];
    std::optional<std::string_view> fill;
};

// Ids 1 to 7, as the paragraph properties and tables name them.
const std::array<FixedFill, 7>& fixed_fills()
{
    // A row's position plus one is its id, so inserting or moving a row renumbers the fills that
    // other properties refer to. The fifth row, id 5, draws only a bottom rule, and the sixth, id
    // 6, only a left bar.
    static const std::array<FixedFill, 7> fills { {
        { { NoBorder, NoBorder, NoBorder, NoBorder }, std::nullopt },
        { { NoBorder, NoBorder, NoBorder, NoBorder }, "none" },
        { { GridLine, GridLine, GridLine, GridLine }, std::nullopt },
        { { GridLine, GridLine, GridLine, GridLine }, "#E9EFEB" },
        { { NoBorder, NoBorder, NoBorder, RuleLine }, std::nullopt },
        { { QuoteBar, NoBorder, NoBorder, NoBorder }, std::nullopt },
        { { NoBorder, NoBorder, NoBorder, NoBorder }, "#F5F5F5" },
    } };
    return fills;
}

// In a level text, ^n stands for the current number of level n, so "^3)" shows as 3) on the third
// item of level 3. A missing text makes hwpx_para_head close the element without content.
struct OutlineLevel {
    std::string_view format;
    std::optional<std::string_view> text;
    bool checkable;
};

// The heading outline where the template numbers fewer levels.
constexpr std::array<OutlineLevel, 10> DefaultOutline { {
    { "DIGIT", "^1.", false },
    { "HANGUL_SYLLABLE", "^2.", false },
    { "DIGIT", "^3)", false },
    { "HANGUL_SYLLABLE", "^4)", false },
    { "DIGIT", "(^5)", false },
    { "HANGUL_SYLLABLE", "(^6)", false },
    { "CIRCLED_DIGIT", "^7", true },
    { "CIRCLED_HANGUL_SYLLABLE", "^8", true },
    { "HANGUL_JAMO", std::nullopt, false },
    { "ROMAN_SMALL", std::nullopt, true },
} };

// The paraHead levels written up to this limit count from 1, while hwpx_list_para_property counts
// list levels from 0, so a paragraph at depth 7 carries heading level 6.
constexpr unsigned ListLevels = 7;

void append_number(std::string& out, std::uint64_t value)
{
    out += std::to_string(value);
}

// Kept apart from append_number because indents and margins can be negative: passed as unsigned,
// -100 would come out as a number of twenty digits.
void append_signed(std::string& out, std::int64_t value)
{
    out += std::to_string(value);
}

// The same value for all seven language groups.
std::string every_group(std::string_view value)
{
    std::string v(value);
    return hwpx_font_languages(v, v, v, v, v, v, v);
}

// Element i is an id within language group i only, so one face can have a different number in each
// group.
std::string font_id_attributes(const HwpxFontIds& ids)
{
    auto s = [&](std::size_t i) { return std::to_string(ids[i]); };
    return hwpx_font_languages(s(0), s(1), s(2), s(3), s(4), s(5), s(6));
}

void write_fonts(std::string& out, const HwpxRegistry& registry)
{
    // The count is fixed text and has to change together with HwpxGroupCount.
    out += R"(<hh:fontfaces itemCnt="7">)";
    for (std::size_t group = 0; group < HwpxGroupCount; ++group) {
        const auto& faces = registry.fonts[group];
        out += R"(<hh:fontface lang=")";
        out += HwpxGroupNames[group];
        out += R"(" fontCnt=")";
        append_number(out, faces.size());
        out += R"(">)";
        // The id is the face's position in its group's list, the same value hwpx_font_id handed
        // out. Sorting or filtering the list here would give runs the wrong face.
        for (std::size_t id = 0; id < faces.size(); ++id) {
            out += R"(<hh:font id=")";
            append_number(out, id);
            out += R"(" face=")";
            // Face names can come from a template, so they pass through hwpx_attribute_text; a raw
            // quote or ampersand would break the attribute.
            out += hwpx_attribute_text(faces[id].face);
            out += R"(" type="TTF" isEmbedded="0">)";
            if (!faces[id].substitute.empty()) {
                out += R"(<hh:substFont face=")";
                out += hwpx_attribute_text(faces[id].substitute);
                out += R"(" type="TTF" isEmbedded="0" binaryItemIDRef=""/>)";
            }
            out += R"(<hh:typeInfo familyType="FCAT_GOTHIC" weight="6" proportion="4" contrast="0" strokeVariation="1" armStyle="1" letterform="1" midline="1" xHeight="1"/></hh:font>)";
        }
        out += "</hh:fontface>";
    }
    out += "</hh:fontfaces>";
}

void write_border_fills(std::string& out)
{
    const auto& fills = fixed_fills();
    out += R"(<hh:borderFills itemCnt=")";
    append_number(out, fills.size());
    out += R"(">)";
    for (std::size_t i = 0; i < fills.size(); ++i)
        hwpx_border_fill(out, i + 1, fills[i].sides, fills[i].fill);
    out += "</hh:borderFills>";
}

// Writes one entry of the character table. Italic, bold and superscript are empty elements that
// appear only when set, whereas underline and strikeout are written either way and say NONE when
// off.
void write_char_property(std::string& out, std::size_t id, const HwpxCharProperty& property)
{
    out += R"(<hh:charPr id=")";
    append_number(out, id);
    out += R"(" height=")";
    append_signed(out, property.height);
    out += R"(" textColor=")";
    out += property.text_color;
    out += R"(" shadeColor=")";
    out += property.shade_color ? *property.shade_color : "none";
    out += R"(" useFontSpace="0" useKerning="0" symMark=")";
    out += property.sym_mark;
    // Fill 2 is the borderless row of fixed_fills with the colour "none", so runs get neither a
    // box nor a background from it.
    out += R"(" borderFillIDRef="2"><hh:fontRef )";
    out += font_id_attributes(property.font_ids);
    out += "/><hh:ratio " + every_group("100") + "/><hh:spacing " + every_group("0") + "/><hh:relSz " + every_group("100")
        + "/><hh:offset " + every_group("0") + "/>";
    if (property.italic)
        out += "<hh:italic/>";
    if (property.bold)
        out += "<hh:bold/>";
    // The underline repeats the text colour, so the line under a link is blue like its letters.
    out += R"(<hh:underline type=")";
    out += property.underline ? "BOTTOM" : "NONE";
    out += R"(" shape="SOLID" color=")";
    out += property.text_color;
    out += R"("/><hh:strikeout shape=")";
    out += property.strikeout ? "SOLID" : "NONE";
    out += R"(" color="#000000"/><hh:outline type="NONE"/><hh:shadow type="NONE" color="#C0C0C0" offsetX="10" offsetY="10"/>)";
    if (property.superscript)
        out += "<hh:supscript/>";
    out += "</hh:charPr>";
}

// Writes the margins multiplied by factor, then the line spacing, which is not scaled. A left
// margin of 2400 becomes 2400 with factor 1 and 4800 with factor 2, while a spacing value of 160
// stays 160 in both.
void write_margins(std::string& out, const HwpxParaProperty& property, std::int64_t factor)
{
    auto value = [&](const char* name, std::int64_t v) {
        out += "<hc:";
        out += name;
        out += R"( value=")";
        // The product is taken in 64 bits, so doubling a margin at the 32-bit limit does not
        // overflow.
        append_signed(out, v * factor);
        out += R"(" unit="HWPUNIT"/>)";
    };
    out += "<hh:margin>";
    value("intent", property.indent);
    value("left", property.margin_left);
    value("right", 0);
    value("prev", property.margin_prev);
    value("next", property.margin_next);
    out += R"(</hh:margin><hh:lineSpacing type=")";
    out += property.line_spacing_type;
    out += R"(" value=")";
    append_signed(out, property.line_spacing_value);
    out += R"(" unit="HWPUNIT"/>)";
}

void write_para_property(std::string& out, std::size_t id, const HwpxParaProperty& property)
{
    out += R"(<hh:paraPr id=")";
    append_number(out, id);
    out += R"(" tabPrIDRef="0" condense="0" fontLineHeight="0" snapToGrid="1" suppressLineNumbers="0" checked="0" textDir="LTR"><hh:align horizontal=")";
    out += property.align;
    out += R"(" vertical="BASELINE"/><hh:heading type=")";
    out += property.heading_type;
    out += R"(" idRef=")";
    append_number(out, property.heading_id_ref);
    out += R"(" level=")";
    append_number(out, property.heading_level);
    out += R"("/><hh:breakSetting breakLatinWord=")";
    out += property.break_latin_word;
    out += R"(" breakNonLatinWord=")";
    out += property.break_non_latin_word;
    out += R"(" widowOrphan="0" keepWithNext=")";
    out += property.keep_with_next ? "1" : "0";
    // A reader that supports the required namespace takes the case branch and others take the
    // default. Both branches are written from the same property, so they can differ only in the
    // margin factor.
    out += R"(" keepLines="0" pageBreakBefore="0" lineWrap="BREAK"/><hh:autoSpacing eAsianEng="0" eAsianNum="0"/><hp:switch><hp:case hp:required-namespace=")";
    out += hwpx_ns::HwpUnitChar;
    out += R"(">)";
    write_margins(out, property, 1);
    out += "</hp:case><hp:default>";
    // Readers without unit characters take the margins at twice the value.
    write_margins(out, property, 2);
    out += R"(</hp:default></hp:switch><hh:border borderFillIDRef=")";
    append_number(out, property.border_fill);
    out += "\" ";
    // Quote and code paragraphs keep a distance between text and border. With connect="1" the
    // borders of neighbouring paragraphs join, so a block of several paragraphs shows one unbroken
    // bar or background.
    if (property.border_fill == hwpx_fill::Quote)
        out += R"(offsetLeft="850" offsetRight="0" offsetTop="0" offsetBottom="0" connect="1")";
    else if (property.border_fill == hwpx_fill::Code)
        out += R"(offsetLeft="283" offsetRight="283" offsetTop="0" offsetBottom="0" connect="1")";
    else
        out += R"(offsetLeft="0" offsetRight="0" offsetTop="0" offsetBottom="0" connect="0")";
    out += R"( ignoreMargin="0"/></hh:paraPr>)";
}

// Template level texts mark a level's number with a percent sign, where HWPX uses a caret:
// "%1.%2." becomes "^1.^2.".
std::string outline_text(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c == '%')
            c = '^';
    return out;
}

// Numbering 1 is the heading outline and list p gets id p + 2. With two entries in list_starts the
// count is 3, and the lists have ids 2 and 3.
void write_numberings(std::string& out, const HwpxRegistry& registry)
{
    out += R"(<hh:numberings itemCnt=")";
    append_number(out, registry.list_starts.size() + 1);
    out += R"("><hh:numbering id="1" start="0">)";
    for (unsigned level = 1; level <= DefaultOutline.size(); ++level) {
        // Template levels come first and DefaultOutline fills the rest. If the template has three
        // levels, level 4 is the first default one and reads "^4)". Template levels past the tenth
        // are not written.
        if (level <= registry.outline_levels.size()) {
            const auto& [format, text] = registry.outline_levels[level - 1];
            // outline_text returns a temporary that the callee sees through a string_view. It
            // lives until the call ends, so hwpx_para_head must not keep the view.
            hwpx_para_head(out, 1, level, hwpx_number_format(format), outline_text(text), false);
        } else {
            const auto& fixed = DefaultOutline[level - 1];
            hwpx_para_head(out, 1, level, fixed.format, fixed.text, fixed.checkable);
        }
    }
    out += "</hh:numbering>";
    for (std::size_t p = 0; p < registry.list_starts.size(); ++p) {
        out += R"(<hh:numbering id=")";
        append_number(out, p + 2);
        out += R"(" start="1">)";
        // Each level gets the start number of its list, and its text shows only its own number:
        // level 2 reads "^2.", not "^1.^2.".
        for (unsigned level = 1; level <= ListLevels; ++level)
            hwpx_para_head(out, registry.list_starts[p], level, "DIGIT", "^" + std::to_string(level) + ".", false);
        out += "</hh:numbering>";
    }
    out += "</hh:numberings>";
}

}

// Side values and the fill are appended as they stand, without escaping, so callers must pass text
// that is valid inside an attribute.
void hwpx_border_fill(std::string& out, std::uint64_t id, const HwpxBorder (&sides)[4], std::optional<std::string_view> fill)
{
    static constexpr const char* Names[4] = { "left", "right", "top", "bottom" };
    out += R"(<hh:borderFill id=")";
    append_number(out, id);
    out += R"(" threeD="0" shadow="0" centerLine="NONE" breakCellSeparateLine="0"><hh:slash type="NONE" Crooked="0" isCounter="0"/><hh:backSlash type="NONE" Crooked="0" isCounter="0"/>)";
    for (int i = 0; i < 4; ++i) {
        out += "<hh:";
        out += Names[i];
        out += R"(Border type=")";
        out += sides[i].type;
        out += R"(" width=")";
        out += sides[i].width;
        out += R"(" color=")";
        out += sides[i].color;
        out += R"("/>)";
    }
    out += R"(<hh:diagonal type="SOLID" width="0.1 mm" color="#000000"/>)";
    if (fill) {
        out += R"(<hc:fillBrush><hc:winBrush faceColor=")";
        out += *fill;
        out += R"(" hatchColor="#999999" alpha="0"/></hc:fillBrush>)";
    }
    out += "</hh:borderFill>";
}

// Only the level text is escaped; format goes in unchanged and should be a value such as
// hwpx_number_format returns.
void hwpx_para_head(std::string& out, std::uint64_t start, unsigned level, std::string_view format,
                    std::optional<std::string_view> text, bool checkable)
{
    out += R"(<hh:paraHead start=")";
    append_number(out, start);
    out += R"(" level=")";
    append_number(out, level);
    out += R"(" align="LEFT" useInstWidth="1" autoIndent="1" widthAdjust="0" textOffsetType="PERCENT" textOffset="50" numFormat=")";
    out += format;
    out += R"(" charPrIDRef="4294967295" checkable=")";
    out += checkable ? "1" : "0";
    // A missing text and an empty one have the same result, a self-closed element, so the function
    // returns before the closing tag.
    if (!text || text->empty()) {
        out += R"("/>)";
        return;
    }
    out += R"(">)";
    out += hwpx_attribute_text(*text);
    out += "</hh:paraHead>";
}

// Names must match exactly, including case. A name that is not in the table, "decimal" among them,
// gives DIGIT. The result points at string literals and stays valid after name is gone.
std::string_view hwpx_number_format(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> Formats[] = {
        { "ganada", "HANGUL_SYLLABLE" },
        { "chosung", "HANGUL_JAMO" },
        { "upperRoman", "ROMAN_CAPITAL" },
        { "lowerRoman", "ROMAN_SMALL" },
        { "upperLetter", "LATIN_CAPITAL" },
        { "lowerLetter", "LATIN_SMALL" },
        { "decimalEnclosedCircle", "CIRCLED_DIGIT" },
        { "chineseCounting", "IDEOGRAPH" },
        { "taiwaneseCounting", "IDEOGRAPH" },
        { "ideographTraditional", "IDEOGRAPH" },
        { "chineseCountingThousand", "IDEOGRAPH" },
        { "taiwaneseCountingThousand", "IDEOGRAPH" },
        { "ideographLegalTraditional", "IDEOGRAPH" },
    };
    for (const auto& [template_name, format] : Formats)
        if (template_name == name)
            return format;
    return "DIGIT";
}

std::string write_hwpx_header(const HwpxRegistry& registry)
{
    std::string out;
    // The reservation is only an estimate that saves reallocations; a longer result still grows.
    // Ten character and ten paragraph properties reserve 8192 + 7000 + 11000 = 26192 bytes.
    out.reserve(8192 + registry.char_properties.size() * 700 + registry.para_properties.size() * 1100);
    // XML allows nothing before the declaration, so it has to be appended first.
    out += HwpxXmlDeclaration;
    out += "<hh:head ";
    hwpx_ns::append_declarations(out);
    // append_declarations ends without a space, so this literal starts with one to separate the
    // version attribute.
    out += R"( version="1.5" secCnt="1"><hh:beginNum page="1" footnote="1" endnote="1" pic="1" tbl="1" equation="1"/><hh:refList>)";
    write_fonts(out, registry);
    write_border_fills(out);

    out += R"(<hh:charProperties itemCnt=")";
    append_number(out, registry.char_properties.size());
    out += R"(">)";
    for (std::size_t id = 0; id < registry.char_properties.size(); ++id)
        write_char_property(out, id, registry.char_properties[id]);
    out += "</hh:charProperties>";

    // This single tab entry has id 0, the value write_para_property puts in every tabPrIDRef.
    out += R"(<hh:tabProperties itemCnt="1"><hh:tabPr id="0" autoTabLeft="0" autoTabRight="0"/></hh:tabProperties>)";
    write_numberings(out, registry);
    out += R"(<hh:bullets itemCnt="1"><hh:bullet id="1" char="•" useImage="0"><hh:paraHead level="0" align="LEFT" useInstWidth="0" autoIndent="1" widthAdjust="0" textOffsetType="PERCENT" textOffset="50" numFormat="DIGIT" charPrIDRef="4294967295" checkable="0"/></hh:bullet></hh:bullets>)";

    out += R"(<hh:paraProperties itemCnt=")";
    append_number(out, registry.para_properties.size());
    out += R"(">)";
    for (std::size_t id = 0; id < registry.para_properties.size(); ++id)
        write_para_property(out, id, registry.para_properties[id]);
    out += "</hh:paraProperties>";

    // The styles are inserted unchanged, so styles_xml must already be complete, well-formed
    // markup that uses the prefixes declared on the root element.
    out += registry.styles_xml;
    out += R"(</hh:refList><hh:compatibleDocument targetProgram="HWP201X"><hh:layoutCompatibility/></hh:compatibleDocument><hh:docOption><hh:linkinfo path="" pageInherit="0" footnoteInherit="0"/></hh:docOption><hh:trackchageConfig flags="56"/></hh:head>)";
    return out;
}

}
