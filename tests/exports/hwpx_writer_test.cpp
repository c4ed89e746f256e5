// The HWPX writer on Markdown of each kind: the registry's ids and properties, the
// header, the package's entries and fixed parts, the section's geometry, blocks,
// runs, notes, tables and pictures, and a small document against its reviewed text.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/error_json.h"
#include "conversion/hwpx/header_writer.h"
#include "conversion/hwpx/notes.h"
#include "conversion/hwpx/picture_writer.h"
#include "conversion/hwpx/registry.h"
#include "conversion/hwpx/section_writer.h"
#include "conversion/hwpx/writer_context.h"
#include "conversion/hwpx_package/package_writer.h"
#include "conversion/model/alerts.h"
#include "conversion/model/parse_model.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/template/word_defaults.h"
#include "exports/support/docx_reading.h"
#include "exports/support/pictures.h"

namespace kavelu::conversion {
// Apart from the other files of this program, which are compiled together.
namespace {
namespace hwpx_writer {

using testing::DocxPackage;
using testing::read_docx;

// Parses Markdown into a model and titles its alert blocks before it reaches the writer. Warnings
// are dropped, since these tests look only at what is written.
ConversionModel hwpx_model(std::string_view markdown)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(markdown, warnings);
    EXPECT_TRUE(model);
    title_alert_blocks(*model, {});
    return std::move(*model);
}

// The settings without a chosen template and without a date, so that a test sees the defaults of
// the language alone.
ResolvedTemplate plain(std::string_view lang = "en")
{
    return resolve_export_template(lang, nullptr, std::nullopt);
}

// Reads a template from JSON and resolves it for a language. The date is optional, and tests that
// expect a date line pass one.
ResolvedTemplate with_template(std::string_view json, std::string_view lang = "en", std::optional<std::string_view> date = {})
{
    auto chosen = read_export_template(json);
    EXPECT_TRUE(chosen) << json;
    return resolve_export_template(lang, &*chosen, date);
}

Result<DocxPackage> package_of(std::string_view markdown, const ResolvedTemplate& resolved = plain(), const ExportImages& images = {},
                               std::string_view lang = "en")
{
    // TRY hands a writer error back to the caller, so tests of limits can look at it. "Notes" is
    // the title that later tests expect above uncited notes.
    auto bytes = TRY(write_hwpx(hwpx_model(markdown), images, resolved, lang, "Notes"));
    return read_docx(bytes);
}

std::string section_of(std::string_view markdown, const ResolvedTemplate& resolved = plain(), const ExportImages& images = {},
                       std::string_view lang = "en")
{
    auto package = package_of(markdown, resolved, images, lang);
    // The error text is recorded here and an empty string returned, so a caller's own expectations
    // fail as well but the cause is already printed.
    EXPECT_TRUE(package) << (package ? "" : debug_error(package.error()));
    return package ? package->part("Contents/section0.xml") : std::string();
}

// Built by a fresh export of the same Markdown. Property ids seen in a section can be looked up in
// this header only if both come from equal input and settings.
std::string header_of(std::string_view markdown, const ResolvedTemplate& resolved = plain(), std::string_view lang = "en")
{
    auto package = package_of(markdown, resolved, {}, lang);
    EXPECT_TRUE(package);
    return package ? package->part("Contents/header.xml") : std::string();
}

pugi::xml_document xml(const std::string& text)
{
    pugi::xml_document document;
    // By default pugixml drops text nodes made only of white space. Here a run can hold a single
    // space, and losing it would change the compared texts.
    auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
    return document;
}

// Gathers a node's text depth first, with a line break as "\n" and a picture as "[picture]".
// Footnotes, section settings and tables are left out, since they sit inside a paragraph but their
// words do not belong to its line.
std::string hwpx_text(pugi::xml_node node)
{
    std::string out;
    for (auto child : node.children()) {
        std::string_view name = child.name();
        if (child.type() == pugi::node_pcdata)
            out += child.value();
        else if (name == "hp:lineBreak")
            out += '\n';
        else if (name == "hp:pic")
            out += "[picture]";
        else if (name != "hp:footNote" && name != "hp:secPr" && name != "hp:tbl")
            out += hwpx_text(child);
    }
    return out;
}

// The body's paragraphs written short: "style/property: text".
std::vector<std::string> body_of(const std::string& section)
{
    auto document = xml(section);
    std::vector<std::string> out;
    // Only direct children of the section are taken, so paragraphs within table cells, notes and
    // footers do not count as body paragraphs.
    for (auto p : document.child("hs:sec").children("hp:p"))
        out.push_back(std::string(p.attribute("styleIDRef").value()) + "/" + p.attribute("paraPrIDRef").value() + ": "
                      + hwpx_text(p));
    return out;
}

std::size_t count(std::string_view haystack, std::string_view needle)
{
    std::size_t n = 0;
    // Matches do not overlap, because the search goes on behind the one just found. The needle
    // must have at least one character, or the position would never move.
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::string key_of(const Error& error)
{
    const auto* message = error.message();
    return message ? std::string(message->key()) : debug_error(error);
}

// Bundles the settings, pictures and context for tests that call registry functions directly.
// Members are initialised in the order they are declared, and the context is built from the two
// above it, so it has to stay last.
struct Writer {
    ResolvedTemplate resolved = plain();
    ExportImages images;
    HwpxWriterContext context { resolved, images, default_word_template().alternates };
};

TEST(HwpxRegistry, InternsByEqualityInOrderOfFirstRequest)
{
    Writer w;
    // The context's mark decides how emphasis is written, so it is set before anything is
    // interned.
    w.context.emphasis_mark = "DOT_ABOVE";
    // Heights are hundredths of a point: 1000 is a 10-point body and 2000 a 20-point heading.
    HwpxCharStyle body { {}, 1000, false, false };
    HwpxCharStyle bold_heading { {}, 2000, true, false };
    // Code has a face of its own, here entry 1 in each of the seven font groups, and a height
    // below the body's.
    w.context.code_char = { { 1, 1, 1, 1, 1, 1, 1 }, 900, false, false };
    struct Case {
        HwpxCharStyle style;
        HwpxRunFlags flags;
        std::uint64_t id;
    };
    HwpxRunFlags none, emphasis, highlight, code, link;
    emphasis.emphasis = true;
    highlight.highlight = true;
    code.code = true;
    link.link = true;
    // Eight requests with six different results. A new combination takes the next id, while a
    // repeated one returns its first: body text is 0 both times and emphasis 1 both times.
    const Case cases[] = {
        { body, none, 0 },        { body, emphasis, 1 }, { body, none, 0 },   { body, highlight, 2 },
        { bold_heading, code, 3 }, { body, code, 4 },     { body, emphasis, 1 }, { body, link, 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(intern_hwpx_char_property(w.context, c.style, c.flags), c.id);
    // Refers to the list itself and not to one entry, so the property interned further down can be
    // read through it as well.
    const auto& table = w.context.registry.char_properties;
    ASSERT_EQ(table.size(), 6u);
    // Korean emphasis is a dot above, not italics; code keeps the heading's bold but
    // takes the code face and height; links are blue and underlined.
    EXPECT_EQ(table[1].sym_mark, "DOT_ABOVE");
    EXPECT_FALSE(table[1].italic);
    EXPECT_EQ(table[2].shade_color, std::optional<std::string_view>("#FFFF00"));
    EXPECT_TRUE(table[3].bold);
    EXPECT_EQ(table[3].height, 900);
    EXPECT_EQ(table[3].font_ids[0], 1u);
    EXPECT_EQ(table[5].text_color, "#0000FF");
    EXPECT_TRUE(table[5].underline);
    // The same style and flags now give another property, since without a mark emphasis turns to
    // italics. It gets id 6, as ids already handed out keep their meaning.
    w.context.emphasis_mark = "NONE";
    EXPECT_EQ(intern_hwpx_char_property(w.context, body, emphasis), 6u);
    EXPECT_TRUE(table[6].italic);

    // Paragraph properties follow the same rule: an equal one returns its old id. After the change
    // of one flag, the second no longer equals its stored entry and becomes number 2.
    HwpxParaProperty first, second;
    second.margin_left = 2400;
    EXPECT_EQ(intern_hwpx_para_property(w.context.registry, first), 0u);
    EXPECT_EQ(intern_hwpx_para_property(w.context.registry, second), 1u);
    EXPECT_EQ(intern_hwpx_para_property(w.context.registry, first), 0u);
    second.keep_with_next = true;
    EXPECT_EQ(intern_hwpx_para_property(w.context.registry, second), 2u);
}

// Checks how faces, heading sizes and list indents become registry entries, with one registry for
// the whole test, so later counts include what earlier calls added.
TEST(HwpxRegistry, FontsHeadingsListsAndQuotes)
{
    Writer w;
    const std::map<std::string, std::string> alternates { { "Pretendard", "Malgun Gothic" }, { "Calibri", "Arial" } };
    auto& registry = w.context.registry;
    // Every font group has its own list, so an id means something only together with its group.
    // The result shows each group's face and substitute with a bar between.
    auto faces = [&](const HwpxFontIds& ids) {
        std::vector<std::string> out;
        for (std::size_t g = 0; g < HwpxGroupCount; ++g)
            out.push_back(registry.fonts[g][ids[g]].face + "|" + registry.fonts[g][ids[g]].substitute);
        return out;
    };
    // With only the first face given, all seven groups use it, and the substitute comes from the
    // table of alternates.
    EXPECT_EQ(faces(hwpx_font_id(registry, Fonts { "Calibri", std::nullopt, std::nullopt }, alternates)),
              std::vector<std::string>(7, "Calibri|Arial"));
    // The alternate is listed as "Malgun Gothic" but written under its Korean name, 맑은 고딕.
    EXPECT_EQ(faces(hwpx_font_id(registry, Fonts { "Pretendard", "Pretendard", std::nullopt }, alternates)),
              std::vector<std::string>(7, "Pretendard|맑은 고딕"));
    // With no face at all, each group gets the same default face and no substitute.
    EXPECT_EQ(faces(hwpx_font_id(registry, Fonts {}, alternates)), std::vector<std::string>(7, "함초롬바탕|"));
    // The second face fills groups 0, 2 and 3, the third face group 4, and the first the remaining
    // ones. Known Korean faces are again written under their Korean names.
    auto mixed = faces(hwpx_font_id(registry, Fonts { "Malgun Gothic", "Batang", "Sakkal Majalla" }, {}));
    EXPECT_EQ(mixed, (std::vector<std::string> { "바탕|", "맑은 고딕|", "바탕|", "바탕|", "Sakkal Majalla|", "맑은 고딕|", "맑은 고딕|" }));
    // The same face asked again with another alternate keeps its first entry.
    auto again = hwpx_font_id(registry, Fonts { "Calibri", std::nullopt, std::nullopt }, {});
    EXPECT_EQ(again[1], 0u);
    // Four faces have reached group 1 so far: Calibri, Pretendard, the default and Malgun Gothic.
    // The repeated request for Calibri added none.
    EXPECT_EQ(registry.fonts[1].size(), 4u);

    w.resolved.size_half_points = 21;
    HeadingStyle sized;
    // Sizes are rounded to half points: 13.25 points are 26.5 half points, which become 27, or
    // 13.5 points, written as 1350.
    sized.size = 13.25;
    EXPECT_EQ(hwpx_heading_char_style(w.context, 2, &sized).height, 1350);
    // Without a heading style of its own, level 3 is 14 points and bold.
    EXPECT_EQ(hwpx_heading_char_style(w.context, 3, nullptr).height, 1400);
    EXPECT_TRUE(hwpx_heading_char_style(w.context, 3, nullptr).bold);

    // Spacing is given in twentieths of a point and written in hundredths, so 240 becomes 1200,
    // the value expected below the list paragraph.
    w.resolved.space_after = 240;
    HwpxBlockContext item;
    item.depth = 2;
    item.list_kind = "BULLET";
    item.list_id = 1;
    // The flag tells the item's first paragraph from later ones. The first carries the bullet and
    // starts at 3600; the later one has no heading type, so no second bullet appears, and starts
    // at 4800. Levels count from 0, which makes depth 2 level 1.
    auto lead = hwpx_list_para_property(w.context, item, true);
    auto later = hwpx_list_para_property(w.context, item, false);
    const auto& paras = registry.para_properties;
    EXPECT_EQ(paras[lead.para_pr].margin_left, 3600);
    EXPECT_EQ(paras[lead.para_pr].heading_type, "BULLET");
    EXPECT_EQ(paras[lead.para_pr].heading_level, 1u);
    EXPECT_EQ(paras[lead.para_pr].margin_next, 1200);
    EXPECT_EQ(paras[later.para_pr].margin_left, 4800);
    EXPECT_EQ(paras[later.para_pr].heading_type, "NONE");
    // A quote around the item adds 2400 to the indent, 4800 to 7200, and brings its own border
    // fill and the quote style.
    item.in_quote = true;
    auto quoted = hwpx_list_para_property(w.context, item, false);
    EXPECT_EQ(paras[quoted.para_pr].margin_left, 7200);
    EXPECT_EQ(paras[quoted.para_pr].border_fill, 6u);
    EXPECT_EQ(quoted.style, 11u);
}

// The registry is filled by hand, so the header's text is checked without a model or a section.
TEST(HwpxHeader, WritesTheRegistry)
{
    HwpxRegistry registry;
    // A face name goes into an attribute: the ampersand must be escaped, and the line feed is
    // written as a space.
    registry.fonts[0].push_back({ "A & B\nC", "" });
    HwpxCharProperty both;
    both.bold = both.italic = true;
    both.underline = true;
    both.text_color = "#0000FF";
    registry.char_properties = { HwpxCharProperty {}, both };
    HwpxParaProperty spaced;
    // Margins are written twice. The case for readers that know the named namespace holds the
    // values as they are, the default holds them doubled: 3600 and 7200, 1200 and 2400. Line
    // spacing is a percentage and stays 150 in both.
    spaced.margin_left = 3600;
    spaced.margin_next = 1200;
    spaced.line_spacing_value = 150;
    registry.para_properties = { spaced };
    // Three lists and the outline make four numberings. The outline takes id 1, so the second
    // list, which starts at 5, is looked up under id 3.
    registry.list_starts = { 1, 5, 1 };
    // Two levels are given and the others come from the built-in outline. "%1" is written as "^1".
    // Format names are matched with their letter case, so "Ganada" falls back to DIGIT, while
    // "ganada" is HANGUL_SYLLABLE further down.
    registry.outline_levels = { { "decimal", "%1" }, { "Ganada", "%1.%2" } };
    auto header = write_hwpx_header(registry);
    auto document = xml(header);

    EXPECT_TRUE(header.starts_with(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><hh:head xmlns:ha=)"));
    EXPECT_NE(header.find(R"(face="A &amp; B C")"), std::string::npos);
    EXPECT_NE(header.find(R"(shadeColor="none")"), std::string::npos);
    EXPECT_NE(header.find("<hh:italic/><hh:bold/>"), std::string::npos);
    EXPECT_NE(header.find(R"(<hh:underline type="BOTTOM" shape="SOLID" color="#0000FF"/>)"), std::string::npos);
    EXPECT_NE(header.find(R"(<hp:case hp:required-namespace="http://www.hancom.co.kr/hwpml/2016/HwpUnitChar"><hh:margin><hc:intent value="0" unit="HWPUNIT"/><hc:left value="3600" unit="HWPUNIT"/><hc:right value="0" unit="HWPUNIT"/><hc:prev value="0" unit="HWPUNIT"/><hc:next value="1200" unit="HWPUNIT"/></hh:margin><hh:lineSpacing type="PERCENT" value="150" unit="HWPUNIT"/></hp:case><hp:default><hh:margin><hc:intent value="0" unit="HWPUNIT"/><hc:left value="7200" unit="HWPUNIT"/><hc:right value="0" unit="HWPUNIT"/><hc:prev value="0" unit="HWPUNIT"/><hc:next value="2400" unit="HWPUNIT"/></hh:margin><hh:lineSpacing type="PERCENT" value="150" unit="HWPUNIT"/></hp:default>)"),
              std::string::npos);

    auto numberings = document.select_node("//hh:numberings").node();
    EXPECT_STREQ(numberings.attribute("itemCnt").value(), "4");
    std::vector<std::string> outline;
    for (auto head : numberings.find_child_by_attribute("hh:numbering", "id", "1").children("hh:paraHead"))
        outline.push_back(std::string(head.attribute("numFormat").value()) + " " + head.text().get());
    // Ten levels are written although only two were given; the last two have a format but no text.
    EXPECT_EQ(outline, (std::vector<std::string> { "DIGIT ^1", "DIGIT ^1.^2", "DIGIT ^3)", "HANGUL_SYLLABLE ^4)", "DIGIT (^5)",
                                                   "HANGUL_SYLLABLE (^6)", "CIRCLED_DIGIT ^7", "CIRCLED_HANGUL_SYLLABLE ^8",
                                                   "HANGUL_JAMO ", "ROMAN_SMALL " }));
    EXPECT_NE(header.find(R"(numFormat="ROMAN_SMALL" charPrIDRef="4294967295" checkable="1"/>)"), std::string::npos);
    auto list = numberings.find_child_by_attribute("hh:numbering", "id", "3");
    std::size_t levels = 0;
    // The list's start value is repeated on each of its seven levels, and every level shows only
    // its own number, from "^1." to "^7.".
    for (auto head : list.children("hh:paraHead")) {
        EXPECT_STREQ(head.attribute("start").value(), "5");
        EXPECT_EQ(head.text().get(), "^" + std::to_string(++levels) + ".");
    }
    EXPECT_EQ(levels, 7u);
    EXPECT_EQ(hwpx_number_format("ganada"), "HANGUL_SYLLABLE");
    EXPECT_EQ(hwpx_number_format("taiwaneseCountingThousand"), "IDEOGRAPH");
    EXPECT_EQ(hwpx_number_format("decimal"), "DIGIT");

    HwpxRegistry empty;
    // The outline is written even when the registry is empty, so the count never reaches zero
    // here.
    EXPECT_NE(write_hwpx_header(empty).find(R"(<hh:numberings itemCnt="1">)"), std::string::npos);
}

TEST(HwpxPackage, EntriesPartsAndPreview)
{
    ExportImages images { { "a.png", testing::png_picture(4, 4) }, { "b.jpg", testing::jpeg_picture(8, 8) } };
    // The first picture is used twice. That should give three picture elements but only two files,
    // with both uses pointing to image1.
    auto bytes = write_hwpx(hwpx_model("# T & t\n\n![a](a.png) ![b](b.jpg) ![a](a.png)\n"), images, plain(), "zh-Hant-TW", "Notes");
    ASSERT_TRUE(bytes) << debug_error(bytes.error());
    auto package = read_docx(*bytes);
    // The order is part of the check: the type entry first, then the fixed parts, and pictures at
    // the end in the order of first use.
    EXPECT_EQ(package.names(), (std::vector<std::string> { "mimetype", "version.xml", "Contents/header.xml", "Contents/section0.xml",
                                                           "Preview/PrvText.txt", "settings.xml", "META-INF/container.rdf",
                                                           "Contents/content.hpf", "META-INF/container.xml",
                                                           "META-INF/manifest.xml", "BinData/image1.png", "BinData/image2.jpg" }));
    // The type entry is stored and not deflated, so its bytes can be read straight from the start
    // of the package, as is usual for containers of this kind.
    EXPECT_EQ(package.entries[0].method, ZIP_CM_STORE);
    EXPECT_EQ(package.entries[0].content, "application/hwp+zip");
    EXPECT_EQ(package.entries[1].method, ZIP_CM_DEFLATE);
    // A PNG goes in byte for byte and is not encoded again.
    EXPECT_EQ(package.part("BinData/image1.png"), images["a.png"]);
    auto hpf = package.part("Contents/content.hpf");
    EXPECT_NE(hpf.find("<opf:title>T &amp; t</opf:title><opf:language>zh</opf:language>"), std::string::npos);
    EXPECT_NE(hpf.find(R"(<opf:item id="image2" href="BinData/image2.jpg" media-type="image/jpeg" isEmbeded="1"/>)"), std::string::npos);
    auto section = package.part("Contents/section0.xml");
    EXPECT_EQ(count(section, R"(binaryItemIDRef="image1")"), 2u);
    EXPECT_EQ(count(section, "<hp:pic "), 3u);
    // No clock or random value enters the package.
    auto again = write_hwpx(hwpx_model("# T & t\n\n![a](a.png) ![b](b.jpg) ![a](a.png)\n"), images, plain(), "zh-Hant-TW", "Notes");
    EXPECT_EQ(*bytes, *again);

    HwpxRegistry registry;
    // An underscore parts a tag just as a hyphen does, so "pt_BR" gives "pt". A tag with nothing
    // before its first separator falls back to "ko", as the empty one does.
    for (auto [tag, language] : { std::pair { "pt_BR", "pt" }, { "", "ko" }, { "-x", "ko" }, { "ko-KR", "ko" } }) {
        // The title holds a line feed, which is expected to be written as a space.
        HwpxPackageInput input { registry, {}, {}, "a\nb", tag, {} };
        auto description = hwpx_content_description(input);
        EXPECT_NE(description.find(std::string("<opf:title>a b</opf:title><opf:language>") + language + "<"), std::string::npos) << tag;
    }
    // Either kind of line end becomes a carriage return with a line feed, and one that already has
    // both is not doubled.
    EXPECT_EQ(hwpx_preview_text("a\nb\r\nc"), "a\r\nb\r\nc");
    // Each syllable takes three bytes in UTF-8. The preview is cut to 1024 characters, which makes
    // 3072 bytes, and not in the middle of a character.
    std::string long_text;
    for (int i = 0; i < 3000; ++i)
        long_text += "가";
    EXPECT_EQ(hwpx_preview_text(long_text).size(), 1024u * 3);
}

TEST(HwpxNotes, UncitedDefinitionsByNumber)
{
    auto note = [](const char* text) { return std::vector<ModelNode> { ModelNode::text_leaf(text) }; };
    // A map sorts these labels as text, so the order expected below has to come from the numbers
    // read out of them.
    FootnoteDefinitions definitions { { "7", note("seven") }, { "+2", note("two") }, { "x", note("ex") }, { "1", note("one") } };
    // One label is cited twice, which must count the same as once.
    const std::vector<std::string> cited { "1", "1" };
    // Uncited definitions are moved out in order of their number, and the cited one stays behind.
    // A label that is no number counts as 0 and so comes first.
    auto uncited = take_uncited_notes(definitions, cited);
    std::vector<std::string> order;
    for (const auto& n : uncited)
        order.push_back(std::to_string(n.number) + ":" + n.content[0].text);
    EXPECT_EQ(order, (std::vector<std::string> { "0:ex", "2:two", "7:seven" }));
    EXPECT_EQ(definitions.size(), 1u);
    EXPECT_TRUE(definitions.contains("1"));

    // Each of these reads as 0: a minus sign, a number too large for 64 bits, nothing at all, a
    // sign alone, a letter after a digit, and a digit outside ASCII.
    for (const char* label : { "-3", "99999999999999999999", "", "+", "1a", "٣" })
        EXPECT_EQ(note_label_number(label), 0u) << label;
    // The largest value that fits is still accepted.
    EXPECT_EQ(note_label_number("18446744073709551615"), 18446744073709551615ull);
    // A leading plus sign and leading zeros do not change the number.
    EXPECT_EQ(note_label_number("+0042"), 42u);

    // The walk compares labels letter by letter, so citing "a" does not cover the definition "A",
    // and it is returned as uncited. Labels that should match in any case must reach it already in
    // the same form.
    FootnoteDefinitions lettered { { "A", note("a") } };
    UncitedNoteWalk walk(lettered, { "a" });
    auto found = next_uncited_note(walk);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, 0u);
    // After the last note the walk returns nothing, as it does at once for an empty set.
    EXPECT_FALSE(next_uncited_note(walk));
    FootnoteDefinitions none;
    UncitedNoteWalk empty(none, {});
    EXPECT_FALSE(next_uncited_note(empty));
}

TEST(HwpxSection, FootnotesAtTheirReferencesAndUncitedAtTheEnd)
{
    // In the body [^b] is cited first and becomes 1, [^A] becomes 2. The note of [^a] then cites
    // [^c], which becomes 3, and the uncited definition gets 4.
    auto section = section_of("One[^b] two[^A] again[^b] missing[^z].\n\n[^a]: Alpha has [^b] and [^c].\n[^b]: Beta.\n"
                              "[^c]: Gamma, cited in a note only.\n[^u]: Uncited.\n");
    auto body = body_of(section);
    // One paragraph of text, the notes title and the two notes without a footnote of their own.
    // First references leave no text in the line because hwpx_text skips the footnotes.
    ASSERT_EQ(body.size(), 4u) << section;
    // References are numbered in order of first citation, labels in any letter case;
    // a second reference stays a raised number, as does one inside a note. A label
    // without a definition is no reference at all.
    EXPECT_EQ(body[0], "0/0: One two again1 missing[^z].");
    EXPECT_EQ(body[1], "0/0: Notes");
    EXPECT_EQ(body[2], "0/0: 3. Gamma, cited in a note only.");
    EXPECT_EQ(body[3], "0/0: 4. Uncited.");
    auto document = xml(section);
    std::vector<std::string> notes;
    for (auto note : document.select_nodes("//hp:footNote"))
        notes.push_back(std::string(note.node().attribute("number").value()) + ": "
                        + hwpx_text(note.node().child("hp:subList").child("hp:p")));
    // Two spaces follow the colon: one is added by this test, the other begins the note's own text
    // after its number.
    EXPECT_EQ(notes, (std::vector<std::string> { "1:  Beta.", "2:  Alpha has 1 and 3." }));
    EXPECT_EQ(count(section, R"(numType="FOOTNOTE")"), 2u);
    // Only the two footnotes use style 9; the notes listed at the end are written in the body
    // style.
    EXPECT_EQ(count(section, R"(styleIDRef="9")"), 2u);

    // Every definition cited: no notes title.
    EXPECT_EQ(body_of(section_of("A[^1].\n\n[^1]: B.\n")).size(), 1u);
}

TEST(HwpxSection, PageGeometryAndSectionSettings)
{
    // All lengths are in hundredths of a point, while the margins in the templates are
    // millimetres.
    struct Case {
        const char* json;
        std::int64_t width, height, top, bottom, header, footer;
        std::int32_t text;
    };
    // The numbers fit margins rounded to twentieths of a point: 20 mm is 1134, or 5670 units. A
    // header takes half the margin, at most 4252: 30 mm is 8505, split into 4252 and 4253, and 37
    // mm is 10490, leaving 6238. Two side margins of 100 mm would leave 2840 for text, so the
    // floor of 14400 applies.
    const Case cases[] = {
        { R"({"id":"t","lang":"en","name":"t","standard":"t","paper":"a4","margins":[20,20,20,20]})",
          59530, 84190, 5670, 5670, 0, 0, 48190 },
        { R"({"id":"t","lang":"en","name":"t","standard":"t","paper":"letter","margins":[30,20,20,20],"pageNumbers":{"at":"top"}})",
          61200, 79200, 4253, 5670, 4252, 0, 49860 },
        { R"({"id":"t","lang":"en","name":"t","standard":"t","paper":"a4","margins":[37,20,20,20],"pageNumbers":{"at":"top"}})",
          59530, 84190, 6238, 5670, 4252, 0, 48190 },
        { R"({"id":"t","lang":"en","name":"t","standard":"t","paper":"a4","margins":[20,20,20,20],"pageNumbers":{"at":"bottom"}})",
          59530, 84190, 5670, 2835, 0, 2835, 48190 },
        { R"({"id":"t","lang":"en","name":"t","standard":"t","paper":"a4","margins":[20,100,20,100]})",
          59530, 84190, 5670, 5670, 0, 0, 14400 },
    };
    for (const auto& c : cases) {
        auto page = hwpx_page_geometry(with_template(c.json));
        EXPECT_EQ(std::vector<std::int64_t>({ page.width, page.height, page.top, page.bottom, page.header, page.footer, page.text_width }),
                  std::vector<std::int64_t>({ c.width, c.height, c.top, c.bottom, c.header, c.footer, c.text }))
            << c.json;
    }

    // Outside page numbers: odd pages on the right, even on the left, each a footer of
    // its own; the first page bare from the second on.
    auto numbered = with_template(
        R"({"id":"t","lang":"de","name":"t","standard":"t","pageNumbers":{"align":"outside","format":"Seite {page} von {total}","from":2}})");
    auto section = section_of("", numbered);
    auto document = xml(section);
    auto footers = document.select_nodes("//hp:footer");
    // Paragraphs and footers draw their ids from one counter, each paragraph before the footer
    // that holds it: 1 and 2 for odd pages, 3 and 4 for even ones. The body's paragraph therefore
    // gets 5.
    ASSERT_EQ(footers.size(), 2u) << section;
    EXPECT_STREQ(footers[0].node().attribute("applyPageType").value(), "ODD");
    EXPECT_STREQ(footers[0].node().attribute("id").value(), "2");
    EXPECT_STREQ(footers[0].node().child("hp:subList").child("hp:p").attribute("id").value(), "1");
    EXPECT_STREQ(footers[1].node().attribute("applyPageType").value(), "EVEN");
    EXPECT_STREQ(footers[1].node().attribute("id").value(), "4");
    // The page number and the total are elements without text, so only the words and spaces around
    // them are left.
    EXPECT_EQ(hwpx_text(footers[0].node().child("hp:subList").child("hp:p")), "Seite  von ");
    // Each of the two footers has both numbers, hence two of each kind.
    EXPECT_EQ(count(section, R"(numType="PAGE")"), 2u);
    EXPECT_EQ(count(section, R"(numType="TOTAL_PAGE")"), 2u);
    EXPECT_NE(section.find(R"(<hp:visibility hideFirstHeader="1" hideFirstFooter="1" hideFirstMasterPage="0" border="SHOW_ALL" fill="SHOW_ALL" hideFirstPageNum="1")"),
              std::string::npos);
    // An empty document is one paragraph carrying the section settings.
    auto body = document.child("hs:sec").children("hp:p");
    EXPECT_EQ(std::distance(body.begin(), body.end()), 1);
    EXPECT_STREQ(document.child("hs:sec").child("hp:p").attribute("id").value(), "5");
    EXPECT_TRUE(document.child("hs:sec").child("hp:p").child("hp:run").child("hp:secPr"));
    // Without page numbers in the settings no footer is written.
    EXPECT_EQ(count(section_of("text\n"), "<hp:footer "), 0u);
}

TEST(HwpxSection, TitleDateLineLanguageAndStyles)
{
    // The date comes in as year, month and day and is written by the template's format, which here
    // gives the same text.
    auto titled = with_template(
        R"({"id":"t","lang":"ko","name":"t","standard":"t","title":{"size":20,"align":"center"},"date":{"format":"{yyyy}-{mm}-{dd}","align":"end"}})",
        "ko-KR", "2024-03-11");
    auto section = section_of("# 보고서\n\n## 방법\n\n*강조*와 본문.\n", titled, {}, "ko-KR");
    auto body = body_of(section);
    ASSERT_EQ(body.size(), 4u) << section;
    EXPECT_TRUE(body[0].starts_with("10/")) << body[0];
    // Only the text behind the colon is compared, because the id of the paragraph property depends
    // on what was interned before it.
    EXPECT_EQ(body[1].substr(body[1].find(':')), ": 2024-03-11");
    // In title mode the second level is the first outline level.
    EXPECT_TRUE(body[2].starts_with("2/")) << body[2];
    // Korean text marks emphasis with a dot and breaks lines between words, and the style names
    // are written in Korean with the English name beside them. The language id 1042 is Korean.
    auto header = header_of("# 보고서\n\n## 방법\n\n*강조*와 본문.\n", titled, "ko-KR");
    EXPECT_NE(header.find(R"(symMark="DOT_ABOVE")"), std::string::npos);
    EXPECT_NE(header.find(R"(breakNonLatinWord="KEEP_WORD")"), std::string::npos);
    EXPECT_NE(header.find(R"(<hh:style id="10" type="PARA" name="제목" engName="Title")"), std::string::npos);
    EXPECT_NE(header.find(R"(<hh:style id="8" type="CHAR" name="쪽 번호" engName="Page Number" paraPrIDRef="0" charPrIDRef="0" nextStyleIDRef="0" langID="1042" lockForm="0"/>)"),
              std::string::npos);
    // Styles are numbered from 0, so 13 of them end with 12, the style used for code.
    EXPECT_NE(header.find(R"(<hh:styles itemCnt="13">)"), std::string::npos);

    struct Language {
        const char* tag;
        const char* mark;
        const char* breaks;
    };
    // Chinese puts the emphasis dot below. English and an unknown tag have no mark, and none of
    // these three keeps words whole the way Korean does.
    for (auto [tag, mark, breaks] : { Language { "zh-CN", "DOT_BELOW", "BREAK_WORD" }, Language { "en-US", "NONE", "BREAK_WORD" },
                                      Language { "xx", "NONE", "BREAK_WORD" } }) {
        auto h = header_of("*a*\n", plain(tag), tag);
        EXPECT_NE(h.find(std::string("symMark=\"") + mark + "\""), std::string::npos) << tag;
        EXPECT_NE(h.find(std::string("breakNonLatinWord=\"") + breaks + "\""), std::string::npos) << tag;
    }
    // Two level-1 headings: no title mode, and the date line leads.
    auto untitled = body_of(section_of("# A\n\n# B\n", titled));
    ASSERT_EQ(untitled.size(), 3u);
    EXPECT_EQ(untitled[0].substr(untitled[0].find(':')), ": 2024-03-11");
    EXPECT_TRUE(untitled[1].starts_with("2/")) << untitled[1];
    // A 12-point body: body, code and footnote heights.
    auto twelve = header_of("x\n");
    for (const char* height : { R"(height="1200")", R"(height="1000")", R"(height="1050")" })
        EXPECT_NE(twelve.find(height), std::string::npos) << height;
}

TEST(HwpxSection, BlocksAndRuns)
{
    // Covers code, lists, a quote, a rule, HTML and an item with several blocks in one document,
    // since the numbering of a list depends on the lists before it.
    auto section = section_of("```\nline\n\ttab\n\nlast\n```\n\n```\n```\n\n1. one\n   - bullet\n2. two\n\n- b\n\n3. three\n\n"
                              "> quoted\n\n***\n\n<div>html</div>\n\n- item\n\n  second\n\n  > inner\n");
    auto body = body_of(section);
    // Every line of code is a paragraph, a tab becomes four spaces, and the empty code block still
    // gives one empty paragraph. The empty text after "quoted" is the rule, and of the HTML only
    // its words remain.
    const std::vector<std::string> expected_texts { "line", "    tab", "", "last", "", "one", "bullet", "two", "b", "three",
                                                    "quoted", "", "html", "item", "second", "inner" };
    ASSERT_EQ(body.size(), expected_texts.size()) << section;
    for (std::size_t i = 0; i < body.size(); ++i)
        EXPECT_EQ(body[i].substr(body[i].find(": ") + 2), expected_texts[i]) << i;
    // The first five paragraphs are the two code blocks, and the empty one has the code style too.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(body[std::size_t(i)].starts_with("12/")) << body[std::size_t(i)];
    // The Markdown must be the same as above, because the property ids from the body are looked up
    // in this header.
    auto header = xml(header_of("```\nline\n\ttab\n\nlast\n```\n\n```\n```\n\n1. one\n   - bullet\n2. two\n\n- b\n\n3. three\n\n"
                                "> quoted\n\n***\n\n<div>html</div>\n\n- item\n\n  second\n\n  > inner\n"));
    auto heading_of = [&](const std::string& line) {
        // Takes the property id between the slash and the colon, so "0/7: one" gives 7, and reads
        // that property's type, list id and level.
        auto para = line.substr(line.find('/') + 1, line.find(':') - line.find('/') - 1);
        auto node = header.select_node(("//hh:paraPr[@id='" + para + "']/hh:heading").c_str()).node();
        return std::string(node.attribute("type").value()) + " " + node.attribute("idRef").value() + " " + node.attribute("level").value();
    };
    // Numbering 1 is the outline, so the first numbered list gets 2. Levels count from 0, which
    // puts the nested bullet at level 1.
    EXPECT_EQ(heading_of(body[5]), "NUMBER 2 0");
    EXPECT_EQ(heading_of(body[6]), "BULLET 1 1");
    EXPECT_EQ(heading_of(body[8]), "BULLET 1 0");
    // The second numbered list gets a numbering of its own past the bullet list.
    EXPECT_EQ(heading_of(body[9]), "NUMBER 3 0");
    EXPECT_TRUE(body[10].starts_with("11/"));
    EXPECT_EQ(heading_of(body[13]), "BULLET 1 0");
    // The item's second paragraph has no list heading, or the reader would show another bullet.
    EXPECT_EQ(heading_of(body[14]), "NONE 0 0");
    // A quote in an item starts its own call: its first paragraph carries the bullet.
    EXPECT_EQ(heading_of(body[15]), "BULLET 1 0");
    // The list keeps the number it starts with in the Markdown, here 3.
    EXPECT_NE(header.select_node("//hh:numbering[@id='3']/hh:paraHead[@start='3']"), nullptr);

    // Seven nested lists export; the eighth fails.
    std::string nested, deeper;
    // One string gets the first seven levels and the other all eight, so the two differ only in
    // the level that breaks the limit.
    for (int depth = 0; depth < 8; ++depth) {
        std::string line = std::string(std::size_t(depth) * 2, ' ') + "- level\n";
        if (depth < 7)
            nested += line;
        deeper += line;
    }
    EXPECT_TRUE(package_of(nested));
    auto failed = package_of(deeper);
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_to_json(failed.error()).dump(),
              R"~({"code":"Localized","message":{"key":"backend.limit","labels":{"subject":"backend.depth"},"values":{"limit":"7 (HWPX)"}}})~");

    // Runs: styles, breaks, highlights, check boxes, links.
    auto runs = section_of("plain **bold** plain\nsoft ==marked *also*== `code` $x$  \nhard\n\n- [x] done\n\n"
                           "[a](https://example.com/a;b) [b](mailto:c@d.e) [anchor](#x) [file](notes.md)\n");
    auto document = xml(runs);
    auto first = document.child("hs:sec").child("hp:p");
    std::vector<std::string> texts;
    // Only runs that hold text are taken, each with the id of its character property, so the list
    // shows both where runs are split and how they look.
    for (auto run : first.children("hp:run"))
        if (auto t = run.child("hp:t"))
            texts.push_back(std::string(run.attribute("charPrIDRef").value()) + ":" + hwpx_text(t));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "0:plain ");
    // A soft break is a space; only the hard break ends a line.
    EXPECT_EQ(texts[2], "0: plain soft ");
    EXPECT_EQ(texts.back(), "0:\nhard");
    EXPECT_EQ(count(runs, "<hp:lineBreak/>"), 1u);
    auto fields = document.select_nodes("//hp:fieldBegin");
    // The web address and the mail address become fields, while the anchor and the relative file
    // stay plain text.
    ASSERT_EQ(fields.size(), 2u);
    // Each field takes two numbers from the counter, one for its id and one for its field id, so
    // the second field goes on with 3 and 4.
    EXPECT_STREQ(fields[0].node().attribute("id").value(), "1");
    EXPECT_STREQ(fields[0].node().attribute("fieldid").value(), "2");
    EXPECT_STREQ(fields[1].node().attribute("id").value(), "3");
    // Semicolons part the values of the command, so one inside the address needs a backslash, and
    // the colon gets one too.
    EXPECT_STREQ(fields[1].node().attribute("fieldid").value(), "4");
    EXPECT_EQ(std::string(fields[0].node().select_node("hp:parameters/hp:stringParam[@name='Command']").node().text().get()),
              "https\\://example.com/a\\;b;1;0;0;");
    EXPECT_EQ(count(runs, "<hp:fieldEnd "), 2u);
    EXPECT_NE(runs.find("☑ done"), std::string::npos);
    EXPECT_NE(runs.find("anchor file"), std::string::npos);
    auto runs_header = xml(header_of("plain **bold** plain\nsoft ==marked *also*== `code` $x$\n"));
    // Highlighted text and highlighted emphasis are two character properties with the same shade.
    EXPECT_EQ(runs_header.select_nodes("//hh:charPr[@shadeColor='#FFFF00']").size(), 2u);
}

TEST(HwpxSection, Tables)
{
    auto resolved = plain();
    // Twenty half points make a 10-point body, on which the row height below depends.
    resolved.size_half_points = 20;
    std::string sixty(60, 'a');
    // One row is empty, and the last mixes a long word, ten wide syllables and a single letter, so
    // the column widths come from very different contents.
    auto section = section_of("| a | b | c |\n|:-|:-:|-:|\n|  |  |  |\n| " + sixty + " | 가나다라마바사아자차 | x |\n", resolved);
    auto document = xml(section);
    auto table = document.select_node("//hp:tbl").node();
    ASSERT_TRUE(table) << section;
    EXPECT_STREQ(table.attribute("rowCnt").value(), "3");
    EXPECT_STREQ(table.attribute("colCnt").value(), "3");
    // A 10-point body: rows 1782 high.
    EXPECT_STREQ(table.child("hp:sz").attribute("height").value(), "5346");
    std::vector<std::string> widths;
    // Walks to the table's fifth child, which has to be a row; new elements ahead of the rows
    // would move it.
    for (auto tc : table.first_child().next_sibling().next_sibling().next_sibling().next_sibling().children("hp:tc"))
        widths.push_back(tc.child("hp:cellSz").attribute("width").value());
    // Units 55, 20 and 6 over the A4 text width of 53?? is checked by ratio below.
    ASSERT_EQ(widths.size(), 3u);
    std::int64_t text_width = std::stoll(table.child("hp:sz").attribute("width").value());
    // The sixty letters count as 55 units, the ten syllables as 20, two each, and the single
    // letter as 6, in all 81. Each column gets its share of the table's width, rounded down by the
    // integer division.
    EXPECT_EQ(std::stoll(widths[0]), 55 * text_width / 81);
    EXPECT_EQ(std::stoll(widths[1]), 20 * text_width / 81);
    EXPECT_EQ(std::stoll(widths[2]), 6 * text_width / 81);
    auto head = table.child("hp:tr").child("hp:tc");
    EXPECT_STREQ(head.attribute("header").value(), "1");
    EXPECT_STREQ(head.attribute("borderFillIDRef").value(), "4");
    // Cells below the heading row have another border fill, 3 instead of 4.
    auto empty_cell = table.child("hp:tr").next_sibling("hp:tr").child("hp:tc");
    EXPECT_STREQ(empty_cell.attribute("borderFillIDRef").value(), "3");
    // An empty cell still holds a paragraph with an empty run.
    EXPECT_NE(section.find(R"(merged="0"><hp:run charPrIDRef="0"><hp:t/></hp:run></hp:p>)"), std::string::npos);

    // With no contents to weigh, all columns must come out equally wide. Zero stands for no cell
    // seen yet, and the check after the loop makes sure there was one.
    auto blank = xml(section_of("| | | |\n|-|-|-|\n"));
    std::int64_t width = 0;
    for (auto tc : blank.select_nodes("//hp:tc")) {
        auto w = std::stoll(tc.node().child("hp:cellSz").attribute("width").value());
        EXPECT_TRUE(width == 0 || w == width);
        width = w;
    }
    EXPECT_GT(width, 0);

    // A picture in a cell takes its id before the cell's paragraph, the table last.
    ExportImages images { { "p.png", testing::png_picture(2, 2) } };
    auto pictured = xml(section_of("| ![p](p.png) |\n|---|\n", plain(), images));
    EXPECT_STREQ(pictured.select_node("//hp:pic").node().attribute("id").value(), "1");
    EXPECT_STREQ(pictured.select_node("//hp:tc/hp:subList/hp:p").node().attribute("id").value(), "2");
    EXPECT_STREQ(pictured.select_node("//hp:tbl").node().attribute("id").value(), "3");
}

TEST(HwpxPictures, HeadersSizesAndFallbacks)
{
    // A pixel is 75 units, or three quarters of a point. The width stops at 39000, which is 520
    // pixels, so 1040 by 300 is halved to 39000 by 11250. A narrower text area limits it further:
    // 520 by 100 in 14400 gives a height of 7500 * 14400 / 39000, rounded down to 2769.
    EXPECT_EQ(hwpx_picture_size(1040, 300, 48190), std::pair(39000, 11250));
    EXPECT_EQ(hwpx_picture_size(100, 100, 48190), std::pair(7500, 7500));
    EXPECT_EQ(hwpx_picture_size(520, 100, 14400), std::pair(14400, 2769));

    // A JPEG with an application segment before its frame, progressive and baseline.
    std::string baseline = testing::jpeg_picture(40, 30);
    // The segment goes in behind the two bytes that open a JPEG. Its length field says 16 and
    // counts itself but not the marker, which makes 18 bytes. The length is passed because of the
    // zero bytes, and the literal is split so that the "E" is not read as part of the hex escape.
    std::string exif = baseline.substr(0, 2) + std::string("\xFF\xE1\x00\x10" "Exif\0\0abcdefgh", 18) + baseline.substr(2);
    std::string progressive = exif;
    auto frame = progressive.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // Changes only the frame marker, from baseline to progressive, so the same size must be read
    // from both.
    progressive[frame + 1] = '\xC2';
    std::string bottom_up = testing::bmp_picture(3, 5);
    // The height of a BMP is a little-endian number at offset 22. These bytes are -5, a picture
    // stored from the top down, and the size must still come out as 3 by 5.
    for (int i = 0; i < 4; ++i)
        bottom_up[22 + i] = std::string("\xFB\xFF\xFF\xFF", 4)[std::size_t(i)];
    // The first six names are followed by broken ones and a WebP: a JPEG of 30 bytes, a PNG cut
    // inside its width, and plain text under a PNG name.
    ExportImages images {
        { "p.png", testing::png_picture(1040, 300) },  { "g.gif", testing::gif_picture() },
        { "b.bmp", bottom_up },                        { "e.jpg", exif },
        { "q.jpg", progressive },                      { "cut.jpg", exif.substr(0, 30) },
        { "cut.png", testing::png_picture(4, 4).substr(0, 18) }, { "text.png", "not a picture" },
        { "w.webp", testing::webp_picture(10, 20) },
    };
    auto section = section_of("![p](p.png)![g](g.gif)![b](b.bmp)![e](e.jpg)![q](q.jpg)![cut](cut.jpg)![short](cut.png)"
                              "![text](text.png)![absent](absent.png)![w](w.webp)![p again](p.png)\n",
                              plain(), images);
    auto document = xml(section);
    std::vector<std::string> pictures;
    for (auto pic : document.select_nodes("//hp:pic"))
        pictures.push_back(std::string(pic.node().child("hc:img").attribute("binaryItemIDRef").value()) + " "
                           + pic.node().child("hp:sz").attribute("width").value() + "x"
                           + pic.node().child("hp:sz").attribute("height").value());
    // Each picture gets its number when first used, and pictures written as text use none up, so
    // the WebP is 6. The repeated PNG points to image1 again.
    EXPECT_EQ(pictures, (std::vector<std::string> { "image1 39000x11250", "image2 75x75", "image3 225x375", "image4 3000x2250",
                                                    "image5 3000x2250", "image6 750x1500", "image1 39000x11250" }));
    // All four, including the name that is not in the set, become their alternative text, and the
    // export goes on.
    EXPECT_NE(section.find("[cut][short][text][absent]"), std::string::npos) << section;
    auto package = package_of("![p](p.png)![g](g.gif)![b](b.bmp)![e](e.jpg)![w](w.webp)\n", plain(), images);
    ASSERT_TRUE(package);
    auto names = package->names();
    // The first ten entries are the fixed parts, so pictures begin at index 10. The WebP is
    // written as a PNG.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 10, names.end()),
              (std::vector<std::string> { "BinData/image1.png", "BinData/image2.gif", "BinData/image3.bmp", "BinData/image4.jpg",
                                          "BinData/image5.png" }));

    // 8000 by 5000 is exactly 40,000,000 pixels and still passes, while one more row makes
    // 40,008,000. A width of zero is refused with the same error. Unlike an unreadable header,
    // these fail the whole export.
    ExportImages limits { { "ok.png", testing::png_header_only(8000, 5000) }, { "big.png", testing::png_header_only(8000, 5001) },
                          { "flat.png", testing::png_header_only(0, 10) } };
    EXPECT_TRUE(package_of("![ok](ok.png)\n", plain(), limits));
    for (const char* markdown : { "![big](big.png)\n", "![flat](flat.png)\n" }) {
        auto refused = package_of(markdown, plain(), limits);
        ASSERT_FALSE(refused) << markdown;
        EXPECT_EQ(error_to_json(refused.error()).dump(),
                  R"({"code":"Localized","message":{"key":"backend.limit","labels":{"subject":"backend.imagePixels"},"values":{"limit":"40,000,000"}}})");
    }
}

// A small document of every kind of block, against the reviewed text of its header
// and section. KAVELU_WRITE_GOLDEN=1 rewrites the reviewed files from the writer.
TEST(HwpxGolden, SmallDocumentMatchesReviewedText)
{
    // The note labelled 9 is never cited, so the stored section also covers the notes title and an
    // entry below it.
    const std::string markdown = "# Field notes\n\nA *short* survey of the [archive](https://example.com/a?b=1&c=2) and a note[^1].\n\n"
                                 "- soil\n- water\n  1. surface\n\n| Site | Depth |\n|:--|--:|\n| North | 2 m |\n\n"
                                 "![dot](dot.png)\n\n```\nmean(xs)\n```\n\n[^1]: Rounded.\n[^9]: Never cited.\n";
    ExportImages images { { "dot.png", testing::png_picture(260, 100) } };
    auto package = package_of(markdown, plain("en"), images);
    ASSERT_TRUE(package) << debug_error(package.error());
    const std::string folder = KAVELU_SOURCE_DIR "/tests/exports/fixtures/hwpx/";
    for (const char* part : { "header.xml", "section0.xml" }) {
        std::string written = package->part(std::string("Contents/") + part);
        // What counts is that the variable is set, not its value, so 0 rewrites the files too.
        // Nothing is compared in such a run, so it has to be followed by one without the variable.
        if (std::getenv("KAVELU_WRITE_GOLDEN")) {
            std::ofstream(folder + part, std::ios::binary) << written;
            continue;
        }
        // A missing file reads as an empty string and fails the comparison. Binary mode on both
        // sides keeps the bytes equal to the package part.
        std::ifstream in(folder + part, std::ios::binary);
        std::string reviewed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, reviewed) << part;
    }
}

}
}
}
