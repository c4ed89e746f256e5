// The exported page as a browser reads it, and documents the model cannot hold.
#include <fstream>
#include <regex>

#include "exports/support/jobs.h"

namespace kavelu::testing {

namespace {

using Browser = ExportSession;

// The plain texts of the headings of some HTML, in order.
std::vector<std::string> heading_texts(const std::string& html)
{
    std::vector<std::string> texts;
    // The class [\s\S] also matches line breaks, which a dot does not, and the lazy group stops at
    // the first closing heading tag, so two headings do not merge into one match.
    std::regex heading("<h[1-6][^>]*>([\\s\\S]*?)</h[1-6]>");
    std::regex tag("<[^>]*>");
    // Tags inside a heading are dropped but entities stay as written, so both sides of a
    // comparison must escape alike.
    for (std::sregex_iterator it(html.begin(), html.end(), heading), end; it != end; ++it)
        texts.push_back(std::regex_replace((*it)[1].str(), tag, ""));
    return texts;
}

TEST_F(Browser, ChromiumShowsEveryHeadingOfTheReadme)
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR) + "/README.md", std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto source = write_file("README.md", readme);
    auto doc = open("README.md", readme);
    auto state = finished(convert(export_input(doc, (files / "readme.html").string())));
    ASSERT_EQ(state["state"], "done") << state;

    // cmark-gfm renders the same source independently and supplies the expected headings.
    auto expected = heading_texts(run_command("cmark-gfm -e table -e strikethrough -e autolink " + source));
    // Two empty lists would compare equal, so the reference must hold at least one heading.
    ASSERT_FALSE(expected.empty());
    auto dom = run_command("chromium --headless --no-sandbox --disable-gpu --dump-dom file://" + (files / "readme.html").string() + " 2>/dev/null");
    // Without the article's end the browser or the page load failed, which a bare heading mismatch
    // would not tell.
    ASSERT_NE(dom.find("</article>"), std::string::npos) << dom.substr(0, 500);
    EXPECT_EQ(heading_texts(dom), expected);
}

TEST_F(Browser, ADocumentNestedTooDeeplyFailsCleanly)
{
    // Each > opens a block quote inside the one before: 100,000 levels around a single x.
    std::string deep(100000, '>');
    deep += " x\n";
    auto doc = open("deep.md", deep);
    auto state = finished(convert(export_input(doc, (files / "deep.html").string())));
    EXPECT_EQ(state["state"], "error");
    EXPECT_EQ(state["error"]["message"]["key"], "backend.limit") << state;
    // The failed job must leave nothing at the target path.
    EXPECT_FALSE(std::filesystem::exists(files / "deep.html"));
}

}

}
