// The typography passes over real conversion models: what each pass may change and
// what it must leave alone.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/html/typography_passes.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/autospace.h"
#include "conversion/languages/emphasis_marks.h"
#include "conversion/model/parse_model.h"
#include "conversion/ruby/ruby.h"
#include "conversion/superscript/superscript.h"
#include "conversion/thai/thai_pass.h"

namespace kavelu::conversion {
namespace {

// Warnings are dropped. A failed parse is recorded as a test failure and gives an empty model, so
// the caller goes on without dereferencing a missing one.
ConversionModel model_of(std::string_view markdown)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(markdown, warnings);
    EXPECT_TRUE(model) << markdown;
    return model ? std::move(*model) : ConversionModel {};
}

// Every leaf's text, marked with where it stands: "text", "kept" for text that no
// pass may touch (code, math, and what the pass's own list protects), "html".
struct Leaves {
    // In document order, so front() is the first open text of the page.
    std::vector<std::string> open;
    std::vector<std::string> kept;
    // Inline and block HTML alike, including the tags that the ruby and emphasis passes write.
    std::vector<std::string> html;
    // Counts elements, not leaves, wherever they stand.
    size_t superscripts = 0;
};

// Protection passes down: once an element is protected, so is all text below it, however deeply
// nested.
void collect(const std::vector<ModelNode>& nodes, bool protected_here, const std::vector<TagKind>& protect, Leaves& out)
{
    for (const auto& n : nodes) {
        if (n.element) {
            if (n.tag->kind == TagKind::Superscript)
                ++out.superscripts;
            // The content of a code block arrives as ordinary text leaves, so without this check
            // it would be counted as open text.
            bool inner = protected_here || n.tag->kind == TagKind::CodeBlock ||
                         std::find(protect.begin(), protect.end(), n.tag->kind) != protect.end();
            collect(n.children, inner, protect, out);
            continue;
        }
        // HTML is sorted out before protection is looked at, so tags a pass wrongly put inside a
        // protected element still show up. Code and math are kept wherever they stand, and leaves
        // of other kinds are left out.
        if (n.kind == EventKind::InlineHtml || n.kind == EventKind::Html)
            out.html.push_back(n.text);
        else if (n.kind == EventKind::Text && !protected_here)
            out.open.push_back(n.text);
        else if (n.kind == EventKind::Text || n.kind == EventKind::Code || n.kind == EventKind::InlineMath ||
                 n.kind == EventKind::DisplayMath)
            out.kept.push_back(n.text);
    }
}

Leaves leaves(const ConversionModel& model, const std::vector<TagKind>& protect = {})
{
    Leaves out;
    collect(model, false, protect, out);
    return out;
}

// Comparing bytes is enough, as a UTF-8 sequence cannot match from the middle of another
// character.
bool holds(const std::string& text, std::u32string_view what) { return text.find(to_utf8(what)) != std::string::npos; }

// Counts leaves, not occurrences: a leaf holding the mark five times counts once.
size_t count_holding(const std::vector<std::string>& texts, std::u32string_view what)
{
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return holds(t, what); });
}

// Gives three kept leaves once the word is filled in: the code span, the math and the fenced
// block. The counts of kept leaves below build on this.
constexpr std::string_view Protected = "`W W` $W W$\n\n```\nW W\n```\n";

// Every capital W is replaced, so a pattern cannot use that letter for anything else. The inserted
// word is not scanned again.
std::string with_word(std::string_view pattern, std::string_view word)
{
    std::string out;
    for (char c : pattern) {
        if (c == 'W')
            out += word;
        else
            out += c;
    }
    return out;
}

TEST(TypographyModel, HyphenationLeavesCodeMathLinksHeadingsAndTablesWhole)
{
    auto model = model_of(with_word("W W [W W](x) W W " + std::string(Protected) +
                                        "\n# W W\n\n| W W |\n|---|\n| W W |\n\n> *W* W\n",
                                    "hyphenation"));
    apply_hyphenation(model, "en-US");
    // Headings, tables and links are named as protected here, so a soft hyphen in one of them
    // would turn up among the kept leaves.
    auto found = leaves(model, { TagKind::Heading, TagKind::Table, TagKind::Link });
    EXPECT_EQ(count_holding(found.kept, U"\u00AD"), 0u);
    EXPECT_GE(count_holding(found.open, U"\u00AD"), 2u);
    // The word before the link is broken, the link parting it from the next word.
    EXPECT_EQ(found.open.front(), "hy\u00ADphen\u00ADation hy\u00ADphen\u00ADation ");
}

TEST(TypographyModel, AutospaceLeavesCodeAndMath)
{
    auto model = model_of(with_word("W **W** " + std::string(Protected), "中文English"));
    apply_autospace(model, "ja");
    auto found = leaves(model);
    EXPECT_EQ(count_holding(found.kept, U"\u2005"), 0u);
    // One leaf is the plain word and the other the word in strong.
    EXPECT_EQ(count_holding(found.open, U"\u2005"), 2u);
    // Korean leaves the air to the page: no character is written.
    auto korean = model_of("한국어ABC");
    apply_autospace(korean, "ko");
    EXPECT_EQ(leaves(korean).open.front(), "한국어ABC");
    auto chinese = model_of("中文English");
    apply_cjk_autospace(chinese, "zh-Hant");
    EXPECT_EQ(leaves(chinese).open.front(), "中文 English");
}

TEST(TypographyModel, SuperscriptsInHeadingsAndTablesNotInCode)
{
    auto model = model_of(with_word("Le W siècle " + std::string(Protected) + "\n# Le W\n\n| W |\n|---|\n| W |\n", "XIXe"));
    apply_superscripts_language(model, "fr-CA");
    auto found = leaves(model);
    // One in the paragraph, one in the heading and one in each of the two table cells. The three
    // kept leaves must still hold the numeral whole.
    EXPECT_EQ(found.superscripts, 4u);
    EXPECT_EQ(count_holding(found.kept, U"XIXe"), 3u);
    auto english = model_of("Le XIXe siècle");
    apply_superscripts_language(english, "en");
    EXPECT_EQ(leaves(english).superscripts, 0u);
}

TEST(TypographyModel, ThaiBreaksLeaveCodeAndMath)
{
    auto model = model_of(with_word("W *W* " + std::string(Protected), "ภาษาไทย"));
    apply_thai_breaks(model);
    auto found = leaves(model);
    EXPECT_EQ(count_holding(found.kept, U"\u200B"), 0u);
    // The plain word and the emphasised one, each in its own leaf.
    EXPECT_EQ(count_holding(found.open, U"\u200B"), 2u);
}

TEST(TypographyModel, RubyLeavesCodeAndLinks)
{
    auto model = model_of(with_word("W [W](x) " + std::string(Protected), "漢字《かんじ》"));
    apply_ruby(model, true);
    auto found = leaves(model, { TagKind::Link });
    EXPECT_EQ(std::count(found.html.begin(), found.html.end(), "<ruby>"), 1);
    // The link's text and the three protected leaves still hold the raw brackets. The paragraph's
    // own word has become ruby, which is the single tag counted above.
    EXPECT_EQ(count_holding(found.kept, U"《"), 4u);
    auto plain = model_of("漢字《かんじ》と{親文字|おや|も|じ}");
    // With false the readings are written into the text in full-width parentheses, and the parts
    // of a divided reading are joined: おや, も and じ become おやもじ.
    apply_ruby(plain, false);
    EXPECT_EQ(leaves(plain).open.front(), "漢字（かんじ）と親文字（おやもじ）");
}

TEST(TypographyModel, EmphasisMarksInEmphasisOnly)
{
    auto model = model_of("*重要a&* **重要** `*重*`\n\n```\n*重*\n```\n");
    apply_emphasis_style(model, "zh-CN");
    auto found = leaves(model);
    // Only 重 and 要 of the emphasis are wrapped, one span each, while the Latin letter and the
    // ampersand stay text. The one open leaf still holding 重 is the strong one.
    ASSERT_EQ(found.html.size(), 2u);
    EXPECT_EQ(found.html[0], "<span class=\"emph\" data-mark=\"dot\" data-char=\"重\">重</span>");
    EXPECT_EQ(count_holding(found.open, U"重"), 1u);
    auto italic = model_of("*重要*");
    apply_emphasis_style(italic, "en");
    EXPECT_TRUE(leaves(italic).html.empty());
}

// A model's leaves in order, inline HTML in angle brackets and code in backquotes,
// elements as their kind's opening letter and a bracket: enough to see where a pass
// put its spans.
std::string shape(const std::vector<ModelNode>& nodes)
{
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty())
            out += ' ';
        if (n.element) {
            // Kinds not listed, such as paragraphs, table rows and cells, all show as "el".
            const char* name = n.is(TagKind::Emphasis) ? "em" : n.is(TagKind::Strong) ? "strong"
                : n.is(TagKind::Link) ? "a" : n.is(TagKind::Image) ? "img" : n.is(TagKind::Table) ? "table"
                : n.is(TagKind::CodeBlock) ? "pre" : "el";
            out += std::string(name) + "[" + shape(n.children) + "]";
        } else if (n.kind == EventKind::InlineHtml) {
            // The leaf's text already has its own angle brackets, so a span shows with doubled
            // ones.
            out += "<" + n.text + ">";
        } else if (n.kind == EventKind::Code) {
            out += "`" + n.text + "`";
        } else {
            out += "'" + n.text + "'";
        }
    }
    return out;
}

// The pass takes the model and hands one back, so a pass that returns a new model and one that
// edits in place can be tested the same way.
std::string paragraph_shape(std::string_view markdown, const std::function<ConversionModel(ConversionModel)>& pass)
{
    auto model = pass(model_of(markdown));
    return shape(model);
}

TEST(TypographyModel, DigitRunsOfOneOrTwoFiguresStandUpright)
{
    auto digits = [](ConversionModel model) { return split_digit_runs(std::move(model)); };
    const std::string tcy12 = "<<span class=\"tcy\">12</span>>";
    struct Case {
        const char* markdown;
        std::string shape;
    } cases[] = {
        { "Chapter 12", "el['Chapter ' " + tcy12 + "]" },
        { "2024", "el['2024']" },
        { "1a22b333", "el[<<span class=\"tcy\">1</span>> 'a' <<span class=\"tcy\">22</span>> 'b333']" },
        { "7", "el[<<span class=\"tcy\">7</span>>]" },
        { "第12章と2024年", "el['第' " + tcy12 + " '章と2024年']" },
        // Full-width figures are upright already; code, tables and pictures keep theirs.
        { "１２ `12`", "el['１２ ' `12`]" },
        { "```\n12\n```", "pre['12\n']" },
        { "| 12 |\n|---|\n| 3 |", "table[el[el['12']] el[el['3']]]" },
        { "![12](a.png)", "el[img['12']]" },
        // A run split between two text leaves is two runs.
        { "1*2*", "el[<<span class=\"tcy\">1</span>> em[<<span class=\"tcy\">2</span>>]]" },
    };
    // In "1a22b333" the runs 1 and 22 become spans and the a between them a leaf of its own. 333
    // has three figures, so it stays joined to the b as one leaf, 'b333'.
    for (const auto& c : cases)
        EXPECT_EQ(paragraph_shape(c.markdown, digits), c.shape) << c.markdown;
    EXPECT_TRUE(split_digit_runs({}).empty());
}

TEST(TypographyModel, EmphasisMarksReachStrongNestedEmphasisAndLinksButNotPictures)
{
    // The returned function keeps only the pointer to the language name, which is enough because
    // the names are string literals.
    auto marks = [](const char* lang) {
        return [lang](ConversionModel model) {
            apply_emphasis_style(model, lang);
            return model;
        };
    };
    // Spells a span as shape prints it, hence the doubled angle brackets.
    auto mark = [](const char* style, const char* c) {
        return std::string("<<span class=\"emph\" data-mark=\"") + style + "\" data-char=\"" + c + "\">" + c + "</span>>";
    };
    struct Case {
        const char* lang;
        const char* markdown;
        std::string shape;
    } cases[] = {
        { "zh-CN", "*重**加**重*",
          "el[em[" + mark("dot", "重") + " strong[" + mark("dot", "加") + "] " + mark("dot", "重") + "]]" },
        { "ja", "*か _な_ [字](u)*",
          "el[em[" + mark("sesame", "か") + " ' ' em[" + mark("sesame", "な") + "] ' ' a[" + mark("sesame", "字") + "]]]" },
        { "ko", "*한 **글** ![말](p.png)*",
          "el[em[" + mark("dotAbove", "한") + " ' ' strong[" + mark("dotAbove", "글") + "] ' ' img['말']]]" },
        // Nothing markable: the one text leaf stays; strong outside emphasis is never marked.
        { "zh-CN", "*abc* **重**", "el[em['abc'] ' ' strong['重']]" },
    };
    // In the Japanese case the spaces between the marked characters become leaves of their own,
    // and な, inside two emphases, gets one span and not two. The picture's text in the Korean case
    // stays unmarked although it stands inside the emphasis.
    for (const auto& c : cases)
        EXPECT_EQ(paragraph_shape(c.markdown, marks(c.lang)), c.shape) << c.lang << " " << c.markdown;
}

}
}
