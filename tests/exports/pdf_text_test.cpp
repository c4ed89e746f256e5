// What the PDF finishing reads and writes itself: the glyph texts of the system's real
// fonts (a glyph that only a substitution reaches copies as the text it was made
// from), ToUnicode maps, the targets of an export page and their marks.
#include <fstream>
#include <iterator>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <hb.h>

#include "conversion/pdf/cff_charset.h"
#include "conversion/pdf/font_text.h"
#include "conversion/pdf/pdf_targets.h"
#include "conversion/pdf/to_unicode.h"

namespace kavelu::conversion {

namespace {

struct FaceFile {
    std::string bytes;
    unsigned index = 0;
};

FaceFile system_face(const char* family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FaceFile face;
    FcChar8* file = nullptr;
    int index = 0;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        std::ifstream in(reinterpret_cast<const char*>(file), std::ios::binary);
        face.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        face.index = unsigned(index);
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return face;
}

// The glyphs HarfBuzz sets a text in with a feature on, as a browser sets it.
std::vector<std::uint32_t> shaped(const FaceFile& face, const std::string& text, const char* feature, const char* script)
{
    hb_blob_t* blob = hb_blob_create(face.bytes.data(), unsigned(face.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, face.index);
    hb_font_t* font = hb_font_create(hb_face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_script(buffer, hb_script_from_string(script, -1));
    std::vector<hb_feature_t> features;
    hb_feature_t one;
    if (feature && hb_feature_from_string(feature, -1, &one))
        features.push_back(one);
    hb_shape(font, buffer, features.data(), unsigned(features.size()));
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    std::vector<std::uint32_t> glyphs;
    for (unsigned i = 0; i < count; ++i)
        glyphs.push_back(info[i].codepoint);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    return glyphs;
}

}

// Each glyph a browser sets these texts in copies as the text: figures of the other
// width, ligatures, Arabic joining forms, ideographs whose glyphs are also a Kangxi or
// supplement radical's, a vertical form.
TEST(PdfFontText, GlyphsCopyAsTheTextTheyWereSetFrom)
{
    struct Case {
        const char* family;
        std::string text;
        const char* feature;
        const char* script;
        std::u32string current;
        std::u32string wanted;
    } cases[] = {
        { "Noto Sans", "1", "pnum", "Latn", U"", U"1" },
        { "Noto Sans", "fi", nullptr, "Latn", U"\uFB01", U"fi" },
        { "Noto Sans", "ffl", nullptr, "Latn", U"", U"ffl" },
        { "Noto Sans Arabic", "\u0645\u0645\u0645", nullptr, "Arab", U"\uFEE3", U"\u0645" },
        { "Noto Sans CJK SC", "\u6587", nullptr, "Hani", U"\u2F42", U"\u6587" },
        // Simplified forms whose glyphs the face also gives a Kangxi radical that
        // normalises to the traditional form (户, not 戶) or a supplement radical that
        // normalisation keeps (风, 长, and 長 beside ⻑).
        { "Noto Sans CJK SC", "\u6237", nullptr, "Hani", U"\u2F3E", U"\u6237" },
        { "Noto Sans CJK SC", "\u98CE", nullptr, "Hani", U"\u2EDB", U"\u98CE" },
        { "Noto Sans CJK SC", "\u957F", nullptr, "Hani", U"\u2ED3", U"\u957F" },
        { "Noto Sans CJK SC", "\u9577", nullptr, "Hani", U"\u2ED1", U"\u9577" },
        { "Noto Sans CJK SC", "\u98CE", nullptr, "Hani", U"", U"\u98CE" },
        { "Noto Sans CJK SC", "\u3001", "vert", "Hani", U"", U"\u3001" },
        { "Noto Sans", "A", nullptr, "Latn", U"A", U"A" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + std::string(" ") + c.text);
        auto face = system_face(c.family);
        ASSERT_FALSE(face.bytes.empty()) << "the Noto faces are missing";
        auto texts = read_font_glyph_texts(face.bytes, face.index);
        ASSERT_TRUE(texts);
        EXPECT_GT(texts->glyph_count(), 100u);
        auto glyphs = shaped(face, c.text, c.feature, c.script);
        ASSERT_FALSE(glyphs.empty());
        // An Arabic word in logical order: its first letter takes the initial form.
        std::uint32_t glyph = std::string_view(c.script) == "Arab" ? glyphs.back() : glyphs.front();
        EXPECT_EQ(texts->repaired(glyph, c.current), c.wanted);
    }
    EXPECT_FALSE(read_font_glyph_texts("not a font"));
    // A directory that claims more tables than the file holds is read no further.
    std::string cut("OTTO\x01\x00\x00\x00\x00\x00\x00\x00" "CFF \x00\x00", 18);
    EXPECT_FALSE(read_cff_charset(cut));
    EXPECT_FALSE(give_identity_charset(cut));
    EXPECT_FALSE(read_font_glyph_texts(std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x40", 16), 3));
}

TEST(PdfFontText, ToUnicodeMapsReadAndWriteBack)
{
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "2 beginbfchar <0003> <0020> <07AF> <FB01> endbfchar\n"
                       "2 beginbfrange <0013> <0015> <0030> <0020> <0021> [<D835DC00> <00660069>] endbfrange\n"
                       "endcmap CMapName currentdict /CMap defineresource pop end end";
    auto map = read_to_unicode(cmap);
    EXPECT_EQ(map.code_bytes, 2u);
    std::map<std::uint32_t, std::u32string> wanted {
        { 0x03, U" " }, { 0x07AF, U"\uFB01" }, { 0x13, U"0" }, { 0x14, U"1" }, { 0x15, U"2" },
        { 0x20, U"\U0001D400" }, { 0x21, U"fi" },
    };
    EXPECT_EQ(map.texts, wanted);
    EXPECT_EQ(read_to_unicode(write_to_unicode(map)).texts, wanted);
    auto bytes = read_to_unicode("begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0041> endbfchar");
    EXPECT_EQ(bytes.code_bytes, 1u);
    EXPECT_NE(write_to_unicode(bytes).find("<41> <0041>"), std::string::npos);
    // A code wider than the code space is left out, never cut to the code it ends in.
    auto wide = read_to_unicode("begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <41> <0041> <0141> <0042> endbfchar");
    EXPECT_EQ(read_to_unicode(write_to_unicode(wide)).texts, (std::map<std::uint32_t, std::u32string> { { 0x41, U"A" } }));
    // A range too long to be a font's is cut to its first code.
    EXPECT_EQ(read_to_unicode("beginbfrange <0000> <FFFFFFFF> <0041> endbfrange").texts.size(), 1u);
}

// The targets are the headings and whatever the page's links lead to or name, read as
// the browser reads the page; each mark's colour carries its number, and no address
// can end the style it stands in.
TEST(PdfTargets, HeadingsAnchorsAndAddressesEachMarkedOnce)
{
    std::string page = "<h1 id=\"intro\">Intro</h1><p><a href=\"#fn-1\">1</a> <a href=\"https://example.com/?a=1&amp;b=2\">x</a>"
                       " <a href=\"https://example.com/?a=1&amp;b=2\">again</a> <a href=\"#intro\">up</a> <a href=\"#gone\">no</a>"
                       " <a href=\"javascript:alert(1)\">bad</a> <a href=\"https://e.com/&lt;/style&gt;\">odd</a></p>"
                       "<li id=\"fn-1\">note</li>";
    auto targets = pdf_targets_of_page(page, { "intro", "missing" });
    EXPECT_EQ(targets.anchors, (std::vector<std::string> { "intro", "fn-1" }));
    EXPECT_EQ(targets.addresses, (std::vector<std::string> { "#fn-1", "https://example.com/?a=1&b=2", "#intro",
                                                             "https://e.com/</style>" }));
    std::string style = pdf_mark_style(targets);
    EXPECT_EQ(style.find("</"), std::string::npos) << style;
    EXPECT_NE(style.find("[id=\"intro\"]{background-color:rgba(0,0,1,0.004)!important}"), std::string::npos) << style;
    EXPECT_NE(style.find("a[href=\"https://example.com/?a=1&b=2\"]{background-color:rgba(0,0,4,0.004)!important}"),
              std::string::npos) << style;
    EXPECT_EQ(pdf_mark_number(0, 0, 4 / 255.0, 0.0039), 4u);
    EXPECT_EQ(pdf_mark_number(1 / 255.0, 2 / 255.0, 3 / 255.0, 1.0 / 255), (1u << 16) | (2u << 8) | 3u);
    EXPECT_EQ(pdf_mark_number(0, 0, 4 / 255.0, 1), 0u);
    EXPECT_EQ(pdf_mark_number(0, 0, 4 / 255.0, 0.5), 0u);

    // A heading's id in any script is reached from the link the page writes percent-encoded,
    // as a browser reaches it; the same link written plain leads there too.
    std::string chinese = "<h2 id=\"基础\">基础</h2><h2 id=\"%41\">odd</h2><p><a href=\"#%E5%9F%BA%E7%A1%80\">a</a>"
                          " <a href=\"#基础\">b</a> <a href=\"#%41\">c</a> <a href=\"#%FF\">d</a></p>";
    auto reached = pdf_targets_of_page(chinese, { "基础", "%41" });
    EXPECT_EQ(reached.anchors, (std::vector<std::string> { "基础", "%41" }));
    EXPECT_EQ(reached.addresses, (std::vector<std::string> { "#%E5%9F%BA%E7%A1%80", "#基础", "#%41" }));
    EXPECT_EQ(reached.destinations, (std::vector<std::string> { "基础", "基础", "%41" }));
    EXPECT_EQ(targets.destinations, (std::vector<std::string> { "fn-1", "", "intro", "" }));
    EXPECT_FALSE(targets.joiners);

    // A page with zero width non-joiners in its text marks each with the last number.
    std::string persian = "<title>a\u200cb</title><style>p::after{content:\"\u200c\"}</style><p title=\"x\u200cy\">"
                          "می\u200cخواهم</p><svg><text>c\u200cd</text></svg><p>e\u200c\u200cf</p>";
    auto joined = pdf_targets_of_page(persian, {});
    EXPECT_TRUE(joined.joiners);
    EXPECT_EQ(joined.count(), 1u);
    EXPECT_NE(pdf_mark_style(joined).find(".kavelu-zwnj{color:rgba(0,0,1,0.004)!important}"), std::string::npos);
    const std::string span = "<span class=\"kavelu-zwnj\">\u200c</span>";
    EXPECT_EQ(mark_page_joiners(persian), "<title>a\u200cb</title><style>p::after{content:\"\u200c\"}</style><p title=\"x\u200cy\">"
                                          "می" + span + "خواهم</p><svg><text>c\u200cd</text></svg><p>e" + span + span + "f</p>");
}

}
