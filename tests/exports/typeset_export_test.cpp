// Typographic punctuation and Thai word breaks as a writer meets them: an HTML export
// in the document's language, through the `convert` request, and the Thai setting read
// from the stored settings.
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "conversion/html/model_assembly.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"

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
