/*
 * Checks the style sheet built for article languages in three ways: by searching its text, by
 * running it through a CSS parser, and by printing a page with Chromium and looking for the fonts
 * in the PDF. The text tests take the sheet from language_fonts() and use has() for presence and
 * at() for order. The last two tests write files into a TempFolder and pass them to outside
 * programs through run(). They therefore depend on Python at a fixed path and on the browser and
 * PDF tools of the machine.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "conversion/html/language_fonts.h"
#include "conversion/html/language_style_sheet.h"
#include "conversion/html/spacing_steps.h"

namespace kavelu::conversion {
namespace {

// The end of every font list expected below. It is held as a std::string so that it can be joined
// to literals with +.
const std::string Fallback(FallbackStack);

// An exact substring search: spacing, quotes and the order of declarations all count.
bool has(std::string_view sheet, std::string_view rule)
{
    return sheet.find(rule) != std::string_view::npos;
}

// A missing rule is reported here, but the test goes on with npos. As npos is the largest size_t,
// a later "less than" check may still hold; the failure is already recorded.
std::size_t at(std::string_view sheet, std::string_view rule)
{
    auto found = sheet.find(rule);
    EXPECT_NE(found, std::string_view::npos) << rule;
    return found;
}

// Returns what the command wrote to standard output. The exit status is dropped, so a caller that
// needs it, or needs standard error, has to ask for it in the command itself. If the pipe can't be
// opened the result is empty.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    return out;
}

// A folder that lives as long as the object. The process id keeps test processes running side by
// side apart, but two objects in one process would share the path and the first to go would delete
// the other's files, so their lifetimes must not overlap.
struct TempFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("kavelu-sheet-" + std::to_string(::getpid()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path write(const std::string& name, std::string_view text) const
    {
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before another program is given its path.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

TEST(LanguageStyleSheet, LanguagesGetTheirRules)
{
    std::string_view sheet = language_fonts();
    // The tag serves only to label a failure; the rules are the exact pieces of text to find. The
    // leading factors multiply a variable with a default: for "ar" and no variable set, 1.6 * 1.15
    // gives a line height of 1.84.
    struct Case {
        const char* tag;
        std::vector<std::string> rules;
    } cases[] = {
        { "ar", { R"(article:lang(ar){font-family:"SF Arabic","Geeza Pro","Sakkal Majalla","Segoe UI","Noto Naskh Arabic","Noto Sans Arabic",)" + Fallback + "}",
                  R"(article:lang(ar) :is(h1,h2,h3,h4,h5,h6){font-family:"SF Arabic","Geeza Pro","Segoe UI","Noto Naskh Arabic","Noto Sans Arabic",)" + Fallback + "}",
                  "article:lang(ar){line-height:calc(var(--prose-leading,1.6)*1.15)}", "article:lang(ar){line-break:normal}" } },
        { "ko", { R"(article:lang(ko){font-family:"Pretendard Variable","Apple SD Gothic Neo","Malgun Gothic","Noto Sans CJK KR",)" + Fallback + "}",
                  "article:lang(ko){line-height:calc(var(--prose-leading,1.6)*1.0625)}", "article:lang(ko){line-break:normal;word-break:keep-all}" } },
        { "vi", { R"(article:lang(vi){font-family:-apple-system,BlinkMacSystemFont,"Segoe UI","Noto Sans",)" + Fallback + "}",
                  "article:lang(vi){line-height:calc(var(--prose-leading,1.6)*1.075)}" } },
        { "th", { "article:lang(th) :is(a,td,th){overflow-wrap:break-word}article:lang(th) :is(h1,h2,h3,h4,h5,h6){line-height:1.5}" } },
        { "ja", { "@supports (word-break:auto-phrase){article:lang(ja){word-break:auto-phrase}}" } },
        { "tr", { "article:lang(tr){font-variant-ligatures:no-common-ligatures}" } },
    };
    for (const auto& c : cases)
        for (const auto& rule : c.rules)
            EXPECT_TRUE(has(sheet, rule)) << c.tag << ": " << rule;
    // Russian has no rule of its own, though it does appear in the grouped selector checked in the
    // next test.
    EXPECT_FALSE(has(sheet, "article:lang(ru)"));
    // Japanese breaks by phrase only where the engine can: no break rule of its own
    // beside the one inside "@supports".
    EXPECT_FALSE(has(sheet, "}article:lang(ja){word-break"));
    EXPECT_FALSE(has(sheet, "article:lang(ja){line-break"));
    // The brace in front ties the rule to an enclosing block, where the search above with "}" in
    // front would find one standing alone.
    EXPECT_TRUE(has(sheet, "{article:lang(ja){word-break:auto-phrase}}"));
    EXPECT_FALSE(has(sheet, " \n"));
}

TEST(LanguageStyleSheet, RulesInTagOrderAndListsInEntryOrder)
{
    std::string_view sheet = language_fonts();
    // Each search runs on to "{font-family" so that it hits the article's own rule and not the one
    // for its headings, whose selector continues after the language.
    EXPECT_LT(at(sheet, "article:lang(zh-Hans){font-family"), at(sheet, "article:lang(zh-Hant){font-family"));
    EXPECT_LT(at(sheet, "article:lang(ms-Arab){font-family"), at(sheet, "article:lang(th){font-family"));
    // Font rules, then leading rules, then the language rules.
    EXPECT_LT(at(sheet, "article:lang(zh-Hant){font-family"), at(sheet, "article:lang(ar){line-height"));
    // The last language with a leading rule against the first with a break rule, so this compares
    // the edges of the two groups.
    EXPECT_LT(at(sheet, "article:lang(zh){line-height"), at(sheet, "article:lang(ar){line-break"));

    std::vector<std::pair<std::string, double>> leading = {
        { "ar", 1.15 }, { "fa", 1.15 }, { "ja", 1.0625 }, { "ko", 1.0625 }, { "ms-Arab", 1.15 },
        { "th", 1.2 }, { "ur", 1.6 }, { "vi", 1.075 }, { "zh", 1.0625 },
    };
    EXPECT_EQ(language_leading_rules(), leading);

    std::string pretty = "article:is(:lang(de),:lang(en),:lang(es),:lang(fr),:lang(id),:lang(ms),:lang(ms-Arab),:lang(pt),:lang(ru),:lang(tr),:lang(vi))";
    // Listed in the order they must have in the sheet, which the loop below relies on.
    std::string lists[] = {
        "article:is(:lang(ja),:lang(ko),:lang(zh)) em{font-style:normal}.emph{position:relative}",
        "article:is(:lang(ar),:lang(fa),:lang(ms-Arab),:lang(ur)) p{text-align:justify;text-justify:inter-word}",
        "[data-digits=arab] ol>li:dir(rtl){list-style-type:arabic-indic}[data-digits=arabext] ol>li:dir(rtl){list-style-type:persian}[data-digits=thai] ol>li{list-style-type:thai}",
        "article:is(:lang(id),:lang(ms)){-webkit-hyphens:auto;hyphens:auto}@supports (hyphenate-limit-chars:6 3 3){article:is(:lang(id),:lang(ms)){hyphenate-limit-chars:6 3 3}}",
        "@supports (text-wrap:pretty){" + pretty + "{text-wrap:pretty}}@supports (text-wrap:balance){" + pretty + " :is(h1,h2,h3){text-wrap:balance}}",
        "@supports (text-autospace:normal){article:is(:lang(ko),:lang(zh)){text-autospace:normal}article:is(:lang(ja)){text-autospace:no-autospace}code{text-autospace:no-autospace}}",
    };
    // Each rule has to be found beyond the one before it, and the first beyond offset 0, so none
    // of them may open the sheet.
    std::size_t last = 0;
    for (const auto& rule : lists) {
        auto found = at(sheet, rule);
        EXPECT_GT(found, last) << rule;
        last = found;
    }
    // After the loop, last is the offset of the sixth rule. Adding its length must reach the end
    // exactly, so nothing may follow it.
    EXPECT_EQ(last + lists[5].size(), sheet.size());
    // When the filter accepts no language the list is empty but still a selector, and :is() with
    // nothing in it matches no element.
    EXPECT_EQ(language_selector_list(language_entries(), [](const Language&) { return false; }), "article:is()");
}

TEST(LanguageStyleSheet, EmphasisMarks)
{
    std::string_view sheet = language_fonts();
    // Shared by both rules below: the ::after box puts "top: 50%;" before it, while vertical text
    // sets it on the element itself.
    std::string dot = "-webkit-text-emphasis-style: filled dot;text-emphasis-style: filled dot;-webkit-text-emphasis-position: under right;text-emphasis-position: under right";
    EXPECT_TRUE(has(sheet, ".emph[data-mark=dot]::after{top: 50%;" + dot + "}"));
    EXPECT_TRUE(has(sheet, "[data-vertical] .emph[data-mark=dot]{" + dot + "}"));
    EXPECT_TRUE(has(sheet, ".emph::after{content: attr(data-char);"));
    EXPECT_FALSE(has(sheet, "[data-vertical] .emph[data-mark=every]"));
    // In vertical text the ::after mark is emptied for any data-mark, and the rule for the single
    // mark follows it.
    EXPECT_LT(at(sheet, "[data-vertical] .emph[data-mark]::after{content:none}"), at(sheet, "[data-vertical] .emph[data-mark=dot]{"));
}

TEST(LanguageStyleSheet, BuiltOnceForEveryThread)
{
    std::string_view seen[2];
    // Both threads may be the first to ask for the sheet. Each writes its own slot, and the joins
    // make both slots readable here.
    std::thread a([&] { seen[0] = language_fonts(); });
    std::thread b([&] { seen[1] = language_fonts(); });
    a.join();
    b.join();
    // Compares addresses, not text: two separately built sheets with equal content would fail.
    EXPECT_EQ(seen[0].data(), seen[1].data());
}

// tinycss2 finds no error token anywhere in the sheet or in a spacing rule.
TEST(LanguageStyleSheet, ParsesAsCss)
{
    TempFolder folder;
    // The first pair spells out its type so that the list has one to deduce; the second is
    // converted to it.
    for (const auto& [name, text] : { std::pair<std::string, std::string>("sheet.css", std::string(language_fonts())), { "spacing.css", spacing_css(8) } }) {
        auto file = folder.write(name, text);
        // Standard error is merged in and the exit status printed last, so "exit 0" alone means
        // the script ran, succeeded and had nothing to say. Any message, from the script or from
        // Python, breaks the match and shows up in the failure.
        std::string errors = run("/usr/bin/python3 " KAVELU_SOURCE_DIR "/tests/conversion/peers/css_errors.py '" + file.string() + "' 2>&1; echo exit $?");
        EXPECT_EQ(errors, "exit 0\n") << name;
    }
}

// Chromium prints a page in every language with the sheet; the PDF holds the Noto face
// named for each language, not a fallback. pdffonts names the TrueType faces; the CFF
// faces of the CJK collection come out as Type 3 fonts whose descriptors name them.
TEST(LanguageStyleSheet, ChromiumSetsEachLanguageInItsFace)
{
    if (run("command -v chromium pdffonts").empty())
        GTEST_SKIP() << "chromium or pdffonts missing";
    TempFolder folder;
    // The fallback stack is set on the body, and the sheet's rules match the articles inside it by
    // their lang attributes. A language without a font rule would inherit the fallback.
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font-family:" + Fallback + "}"
        + std::string(language_fonts()) + "</style></head><body>"
        "<article lang=\"ar\"><p>مرحبا بالعالم</p></article>"
        "<article lang=\"th\"><p>สวัสดีชาวโลก</p></article>"
        "<article lang=\"ja\"><p>こんにちは世界</p></article>"
        "<article lang=\"ko\"><p>안녕하세요 세계</p></article></body></html>";
    auto html = folder.write("page.html", page);
    auto pdf = folder.path / "page.pdf";
    // The home folder and the browser profile lie in the temporary folder and go with it. The
    // timeout ends a browser that hangs, and as all its output is discarded, the PDF's existence
    // is the sign of success.
    run("HOME='" + folder.path.string() + "' timeout 240 chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer "
        "--user-data-dir='" + (folder.path / "profile").string() + "' --print-to-pdf='" + pdf.string() + "' 'file://" + html.string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(std::filesystem::exists(pdf));

    std::set<std::string> faces;
    std::string listed = run("pdffonts '" + pdf.string() + "'");
    std::ifstream in(pdf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A subset font carries six capitals and a plus before its name. Group 2 leaves them out, so
    // "ABCDEF+NotoSansThai-Regular" is kept as "NotoSansThai-Regular".
    std::regex name(R"(([A-Z]{6}\+)?(Noto[A-Za-z0-9-]+))");
    // The listing and the raw bytes are searched alike, and the set drops names found in both.
    for (const auto& text : { listed, bytes })
        for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
            faces.insert((*it)[2]);
    for (const char* face : { "NotoNaskhArabic-Regular", "NotoSansThai-Regular", "NotoSansCJKjp-Regular", "NotoSansCJKkr-Regular" })
        EXPECT_TRUE(faces.contains(face)) << face << " in " << listed;
}

}
}
