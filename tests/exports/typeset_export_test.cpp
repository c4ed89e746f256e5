// Typographic punctuation, Thai word breaks and soft hyphens as a writer meets them:
// an HTML export in the document's language, through the `convert` request, and the
// Thai and hyphenation settings read from the stored settings.
#include <memory>

#include <pugixml.hpp>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "conversion/html/model_assembly.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"
#include "support/documents.h"

namespace kavelu::testing {

namespace {

using Typeset = ExportSession;

TEST_F(Typeset, AnHtmlExportSetsTheLanguagesPunctuation)
{
    struct Case {
        const char* lang;
        const char* markdown;
        const char* shown;
    } cases[] = {
        { "fr", "\"Bonjour\" Quoi ?", "«\u202FBonjour\u202F» Quoi\u202F?" },
        { "de", "\"Ja\" z. B. 10-20, A - B", "„Ja“ z.\u202FB. 10–20, A – B" },
        { "ru", "слово --- в доме, 1 000 км", "слово\u00A0— в\u00A0доме, 1\u00A0000\u00A0км" },
        { "es", "Hola. Cómo estás?", "Hola. ¿Cómo estás?" },
        { "he", "צה\"ל", "צה״ל" },
        // Code and addresses stay as typed (the page escapes the code's quotes).
        { "en", "`\"x\" --` see https://a.b/it's--d...", "<code>&quot;x&quot; --</code> see https://a.b/it's--d…" },
    };
    for (const auto& c : cases) {
        auto doc = open(std::string(c.lang) + ".md", c.markdown);
        auto path = (files / (std::string(c.lang) + ".html")).string();
        json input = export_input(doc, path);
        input["lang"] = c.lang;
        auto state = finished(convert(input));
        ASSERT_EQ(state["state"], "done") << state;
        // The page's paragraph, without the soft hyphens the same export adds.
        auto page = read_file(path);
        std::string body = page.substr(std::min(page.find("<article"), page.size()));
        for (size_t at; (at = body.find("\u00AD")) != std::string::npos;)
            body.erase(at, std::string_view("\u00AD").size());
        EXPECT_NE(body.find(std::string(c.shown) + "</p>"), std::string::npos) << c.lang << "\n" << body;
    }
}

TEST_F(Typeset, AVerticalJapaneseExportSetsShortFiguresUprightAndMarksNestedEmphasis)
{
    auto doc = open("ja.md", "# 第12章\n\n2024年の`12`と*重**要**点*\n\n```\n第12章\n```\n\n| 12 |\n|---|\n| 3 |\n");
    auto export_page = [&](const char* name, bool vertical) {
        auto path = (files / name).string();
        json input = export_input(doc, path);
        input["lang"] = "ja";
        input["vertical"] = vertical;
        EXPECT_EQ(finished(convert(input))["state"], "done");
        auto page = read_file(path);
        return page.substr(std::min(page.find("<article"), page.size()));
    };
    auto mark = [](const char* c) {
        return std::string("<span class=\"emph\" data-mark=\"sesame\" data-char=\"") + c + "\">" + c + "</span>";
    };
    auto body = export_page("vertical.html", true);
    // Japanese puts its four-per-em space between Han and figures before the figures
    // are set upright.
    EXPECT_NE(body.find("第\u2005<span class=\"tcy\">12</span>\u2005章</h1>"), std::string::npos) << body;
    // Four figures stay sideways; code, code blocks and tables keep their figures.
    EXPECT_NE(body.find("2024\u2005年の<code>12</code>と"), std::string::npos) << body;
    EXPECT_NE(body.find("<code>第12章\n</code></pre>"), std::string::npos) << body;
    EXPECT_NE(body.find(">12</th>"), std::string::npos) << body;
    EXPECT_NE(body.find(">3</td>"), std::string::npos) << body;
    // The strong text inside the emphasis takes its marks too.
    EXPECT_NE(body.find("<em>" + mark("重") + "<strong>" + mark("要") + "</strong>" + mark("点") + "</em>"), std::string::npos)
        << body;

    // Set across, the same figures stay as they are.
    auto across = export_page("across.html", false);
    EXPECT_EQ(across.find("class=\"tcy\""), std::string::npos) << across;
    EXPECT_NE(across.find("第\u200512\u2005章</h1>"), std::string::npos) << across;
}

// The soft hyphens a reader of the page finds in its article, as xmllint's HTML parser
// reads it (a character or a reference alike).
std::size_t soft_hyphens_read(const std::string& page)
{
    pugi::xml_document tree;
    EXPECT_TRUE(tree.load_string(run_command("xmllint --html --xmlout '" + page + "' 2>/dev/null").c_str())) << page;
    std::string text = pugi::xpath_query("string(//article)").evaluate_string(tree);
    std::size_t count = 0;
    for (std::size_t at = text.find("\u00AD"); at != std::string::npos; at = text.find("\u00AD", at + 1))
        ++count;
    return count;
}

// Soft hyphens go into an exported page only while "Hyphenate" is on, as on the
// writing page: a paragraph of long words and a real README, in English.
TEST_F(Typeset, SoftHyphensFollowTheHyphenateSetting)
{
    std::ifstream in(KAVELU_DOCUMENTS "/git/README.md", std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(readme.empty()) << missing_document_packages();
    struct Case {
        const char* name;
        std::string markdown;
    } cases[] = {
        { "words", "Internationalization considerations notwithstanding, documentation maintainers appreciate consistency.\n" },
        { "readme", readme },
    };
    for (bool on : { false, true }) {
        ASSERT_EQ(ask({ { "type", "configure" }, { "settings", { { "hyphenate", on } } } }), nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? " with hyphenation" : " without"));
            auto doc = open(std::string(c.name) + ".md", c.markdown);
            auto path = (files / (std::string(c.name) + (on ? "-on" : "-off") + ".html")).string();
            json input = export_input(doc, path);
            input["lang"] = "en";
            ASSERT_EQ(finished(convert(input))["state"], "done");
            auto found = soft_hyphens_read(path);
            if (on)
                EXPECT_GT(found, 3u);
            else
                EXPECT_EQ(found, 0u);
        }
    }
}

// Where ICU's own dictionary breaker puts word boundaries between two Thai letters.
std::vector<size_t> icu_thai_boundaries(const std::u32string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("th"), status));
    EXPECT_TRUE(U_SUCCESS(status));
    // Thai lies in the Basic Multilingual Plane: UTF-16 indexes are character indexes.
    icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(conversion::to_utf8(text));
    words->setText(utf16);
    std::vector<size_t> out;
    for (int32_t at = words->next(); at != icu::BreakIterator::DONE && size_t(at) < text.size(); at = words->next())
        out.push_back(size_t(at));
    return out;
}

std::string paragraph_text(Engine& engine, std::string_view markdown)
{
    conversion::ModelOptions options;
    options.lang = "th";
    std::vector<LocalizedMessage> warnings;
    auto model = conversion::build_conversion_model(engine, markdown, options, warnings);
    EXPECT_TRUE(model);
    return model ? conversion::markdown_inline_text(*model) : std::string();
}

TEST_F(Typeset, ThaiWordsGetZeroWidthSpacesOnlyWithTheSetting)
{
    const std::u32string sentence = U"ภาษาไทยง่ายนิดเดียวเขียนหนังสือทุกวัน";
    std::u32string expected;
    size_t from = 0;
    for (size_t at : icu_thai_boundaries(sentence)) {
        expected += sentence.substr(from, at - from);
        expected += U'\u200B';
        from = at;
    }
    expected += sentence.substr(from);
    ASSERT_GT(expected.size(), sentence.size() + 3);
    std::string typed = conversion::to_utf8(sentence);
    EXPECT_EQ(paragraph_text(*engine, typed), conversion::to_utf8(expected));

    // The export carries them too.
    auto doc = open("th.md", typed + "\n");
    auto path = (files / "th.html").string();
    json input = export_input(doc, path);
    input["lang"] = "th";
    ASSERT_EQ(finished(convert(input))["state"], "done");
    EXPECT_NE(read_file(path).find(conversion::to_utf8(expected) + "</p>"), std::string::npos);

    EXPECT_EQ(ask({ { "type", "configure" }, { "settings", { { "thaiSegmentation", false } } } }), nullptr);
    EXPECT_EQ(paragraph_text(*engine, typed), typed);
}

}

}
