// The punctuation and superscript passes as model assembly runs them: each drawn
// character lands in the text event that held the typed one, across emphasis, links
// and code spans, and nothing inside code, HTML or an address is touched.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/html/model_assembly.h"
#include "conversion/model/walkers.h"
#include "engine.h"

namespace kavelu::conversion {
namespace {

// The flattened events of a model in short: "(" and ")" for the starts and ends of
// inline elements (a, em, sup), texts as they are, code and HTML in brackets.
std::vector<std::string> events_of(const ConversionModel& model)
{
    std::vector<std::string> out;
    for (const auto& e : flatten_model(model)) {
        switch (e.kind) {
        case EventKind::Start:
        case EventKind::End: {
            const char* name = e.tag.kind == TagKind::Emphasis    ? "em"
                               : e.tag.kind == TagKind::Link        ? "a"
                               : e.tag.kind == TagKind::Superscript ? "sup"
                                                                    : nullptr;
            if (name)
                out.push_back(e.kind == EventKind::Start ? std::string("(") + name : std::string(")"));
            break;
        }
        case EventKind::Text:
            out.emplace_back(e.text);
            break;
        case EventKind::Code:
            out.push_back("[code " + std::string(e.text) + "]");
            break;
        case EventKind::Html:
        case EventKind::InlineHtml:
            out.push_back("[html " + std::string(e.text) + "]");
            break;
        default:
            break;
        }
    }
    return out;
}

std::vector<std::string> assembled(std::string_view markdown, std::string lang, bool inverted = true)
{
    // No database: the settings cannot be read, so Thai breaks count as wanted.
    Engine engine;
    ModelOptions options;
    options.lang = std::move(lang);
    options.inverted_marks = inverted;
    std::vector<LocalizedMessage> warnings;
    auto model = build_conversion_model(engine, markdown, options, warnings);
    EXPECT_TRUE(model) << markdown;
    return model ? events_of(*model) : std::vector<std::string> {};
}

using Events = std::vector<std::string>;

TEST(PunctuationModel, DrawnCharactersLandInTheEventsThatHeldTheTypedOnes)
{
    struct Case {
        const char* lang;
        const char* markdown;
        Events events;
    } cases[] = {
        { "fr", "\"*Bonjour*\"", { "«\u202F", "(em", "Bonjour", ")", "\u202F»" } },
        { "en", "[say \"hi](x) there\" ok", { "(a", "say “hi", ")", " there” ok" } },
        { "fr", "`code`; oui", { "[code code]", "\u202F; oui" } },
        { "es", "*Qué* pasa?", { "(em", "¿Qué", ")", " pasa?" } },
        // A run's whole text goes where its first character stood.
        { "de", "*z.* B. so", { "(em", "z.\u202FB.", ")", " so" } },
        { "ru", "*в* доме", { "(em", "в", ")", "\u00A0доме" } },
        // A highlight's marks are nothing to the pass: its quotes pair across them.
        { "en", "\"==hi==\"", { "“", "[html <mark>]", "hi", "[html </mark>]", "”" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(assembled(c.markdown, c.lang), c.events) << c.lang << " " << c.markdown;
}

TEST(PunctuationModel, CodeHtmlAndAddressesStayAsTyped)
{
    // The HTML block's text stands inside its element, which no pass enters.
    auto events = assembled("Say `\"x\" --` and https://a.b/it's--d...\n\n"
                            "```\n\"code\" -- ...\n```\n\n<div>\"html\" -- ...</div>\n",
                            "en");
    EXPECT_EQ(events, (Events { "Say ", "[code \"x\" --]", " and https://a.b/it's--d\u2026", "\"code\" -- ...\n",
                                "\"html\" -- ..." }));
}

TEST(PunctuationModel, AnUnknownLanguageAndThaiGetNoPunctuation)
{
    for (const char* lang : { "nl", "th", "ja", "" })
        EXPECT_EQ(assembled("\"a\" -- b...", lang), Events { "\"a\" -- b..." }) << lang;
}

TEST(PunctuationModel, InvertedMarksOnlyWithTheSwitch)
{
    EXPECT_EQ(assembled("Vienes?", "es", true), Events { "¿Vienes?" });
    EXPECT_EQ(assembled("Vienes?", "es", false), Events { "Vienes?" });
    EXPECT_EQ(assembled("Coming?", "en", true), Events { "Coming?" });
}

TEST(PunctuationModel, SuperscriptsAcrossEmphasisBoundaries)
{
    EXPECT_EQ(assembled("le *XIX*e, le 1*er*, *M*me, *n*° 5", "fr"),
              (Events { "le ", "(em", "XIX", ")", "(sup", "e", ")", ", le 1", "(em", "(sup", "er", ")", ")", ", ", "(em",
                        "M", ")", "(sup", "me", ")", ", ", "(em", "n", ")", "(sup", "o", ")", " 5" }));
    EXPECT_EQ(assembled("le *XIX*e, le 1*er*, *M*me, *n*° 5", "en"),
              (Events { "le ", "(em", "XIX", ")", "e, le 1", "(em", "er", ")", ", ", "(em", "M", ")", "me, ", "(em", "n",
                        ")", "° 5" }));
}

}
}
