// The selector engine and the cascade against Chromium: real documentation pages
// that the build's Debian packages install (the Node.js API pages, Python's Sphinx
// pages, libsecret's pages) and cmark-gfm renderings of READMEs on the machine under
// the Node.js page style sheet. Every selector of their style sheets and a hand-made
// list count the same elements in kavelu-css and in Chromium's querySelectorAll, and
// the cascaded keyword values agree with Chromium's computed ones.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/inline/flatten.h"
#include "support/documents.h"
#include "support/scratch.h"

namespace kavelu::publish {
namespace {

namespace fs = std::filesystem;

// Each name is joined to `folder` as a relative path, so it may hold subfolders, as
// "library/functions.html" does.
struct OraclePages {
    const char* folder;
    std::vector<const char*> names;
};

// Three sources of five pages, 15 in all. The test asks for at least ten, so one source may be
// absent, but not the Node.js one, whose style sheet the README renderings need.
const OraclePages OracleSources[] = {
    { KAVELU_DOCUMENTS "/nodejs/api", { "index.html", "fs.html", "buffer.html", "documentation.html", "url.html" } },
    { KAVELU_DOCUMENTS "/python3.11/html",
      { "index.html", "library/functions.html", "tutorial/classes.html", "reference/datamodel.html", "library/re.html" } },
    { KAVELU_DOCUMENTS "/libsecret-1", { "index.html", "class.Collection.html", "class.Item.html", "flags.ItemFlags.html", "func.password_clear_sync.html" } },
};

// The first comes from the source tree, the others from installed packages. Absent ones are passed
// over, as long as two remain.
const char* OracleReadmes[] = {
    KAVELU_SOURCE_DIR "/README.md",
    KAVELU_DOCUMENTS "/ccache/README.md",
    KAVELU_DOCUMENTS "/git/README.md",
    KAVELU_DOCUMENTS "/gcr/README.md",
};

TEST(CssOracle, MatchesAndCascadesAsChromiumDoes)
{
    if (testing::run_command("command -v chromium cmark-gfm").empty())
        GTEST_SKIP() << "chromium or cmark-gfm missing";
    auto folder = testing::make_temporary_folder("kavelu-css-oracle");
    std::vector<std::string> pages;
    for (const auto& source : OracleSources)
        for (const char* name : source.names)
            if (fs::exists(fs::path(source.folder) / name))
                pages.push_back((fs::path(source.folder) / name).string());
    // Too few pages fail the test instead of skipping it, since agreement over a handful of pages
    // would prove little.
    ASSERT_GE(pages.size(), 10u) << "the documentation of the packages the build installs is missing";

    // Has to come before the copy: `copy_file` throws when its source does not exist, and the
    // message here tells which packages to install.
    ASSERT_TRUE(fs::exists(KAVELU_DOCUMENTS "/nodejs/api/assets/style.css")) << "the Node.js API pages are missing: " << kavelu::testing::missing_document_packages();
    // The rendered pages link "style.css" by a relative address, so the copy must lie in the same
    // folder as they do.
    fs::copy_file(KAVELU_DOCUMENTS "/nodejs/api/assets/style.css", folder / "style.css");
    std::size_t rendered = 0;
    for (const char* readme : OracleReadmes) {
        if (!fs::exists(readme))
            continue;
        // The shell gets the path in single quotes, so spaces in it are harmless but it must not
        // contain a single quote itself.
        auto body = testing::run_command("cmark-gfm -e table -e strikethrough -e autolink -e tasklist '" + std::string(readme) + "'");
        auto page = folder / ("readme" + std::to_string(rendered++) + ".html");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the script reads it. The wrapping ids and classes give selectors that
        // name them something to match.
        std::ofstream(page, std::ios::binary) << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                                              << "<link rel=\"stylesheet\" href=\"style.css\"></head><body><div id=\"content\">"
                                              << "<div id=\"column1\" class=\"interior\"><div id=\"apicontent\">" << body
                                              << "</div></div></div></body></html>";
        pages.push_back(page.string());
    }
    ASSERT_GE(rendered, 2u);

    // The script takes its arguments by position: the kavelu-css program, the work folder, the
    // selector list, then the pages.
    std::string command = "/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/publish/peers/css_oracle.py' '" KAVELU_TEST_BIN
                          "/kavelu-css' '"
        + folder.string() + "' '" KAVELU_SOURCE_DIR "/tests/publish/peers/selectors.txt'";
    for (const auto& page : pages)
        command += " '" + page + "'";
    // Error output is merged in, so a script that breaks down shows its message in the failed
    // expectations below.
    auto output = testing::run_command(command + " 2>&1");
    // The page count ties the result to the list built above: with every source and README present
    // the summary has to say "19 pages, ".
    EXPECT_NE(output.find(std::to_string(pages.size()) + " pages, "), std::string::npos) << output;
    // The text before the zero matters: a search for "0 differences" alone would also accept "10
    // differences".
    EXPECT_NE(output.find(" values, 0 differences"), std::string::npos) << output;
    fs::remove_all(folder);
}


// A `font` shorthand sets every font longhand it leaves out back to "normal", as a
// browser does: the flattened sheet gives each element the weight, style, variant and
// line height Chromium computes for the original one.
TEST(CssOracle, FontShorthandResetsWhatItLeavesOut)
{
    if (testing::run_command("command -v chromium").empty())
        GTEST_SKIP() << "chromium missing";
    // The shorthand follows the longhands at equal specificity, so it wins. `kbd` falls back to
    // 400 normal normal normal, `.a` keeps italic and a line height of 2 but loses its 700, `.b`
    // loses oblique, and `.c` takes the weight of the `b` around it instead of 900.
    const std::string sheet = "kbd{font-weight:700;font-style:italic;font-variant:small-caps;line-height:3}"
                              "kbd{font:10px monospace}"
                              ".a{font-weight:700;line-height:4}.a{font:italic 12px/2 serif}"
                              ".b{font-style:oblique}.b{font:bold small-caps 14px sans-serif}"
                              ".c{font-weight:900}.c{font:inherit}";
    // The script reports elements by id, so an element without one would go unchecked.
    const std::string body = "<p><kbd id=k>Ctrl</kbd> <span id=a class=a>a</span> <span id=b class=b>b</span>"
                             " <b><span id=c class=c>c</span></b></p>";
    auto flattened = flatten_stylesheet(sheet, "en", body);
    auto folder = testing::make_temporary_folder("kavelu-font-shorthand");
    // The values are stored in an attribute because `--dump-dom` prints the document after scripts
    // have run. Quotes inside the JSON are written as entities there, so the pattern below can
    // read up to the next plain quote.
    const std::string script = "<script>const r={};for(const e of document.querySelectorAll('[id]')){const s=getComputedStyle(e);"
                               "r[e.id]=[s.fontWeight,s.fontStyle,s.fontVariant,s.lineHeight].join(' ')}"
                               "document.body.setAttribute('data-r',JSON.stringify(r))</script>";
    auto computed = [&](const std::string& name, const std::string& css) {
        auto page = folder / name;
        std::ofstream(page, std::ios::binary) << "<!DOCTYPE html><html><head><style>" << css << "</style></head><body>" << body
                                              << script << "</body></html>";
        // Chromium refuses to start as root with its sandbox on. `id -u` prints "0" and a line
        // feed for root, hence the comparison with both.
        std::string sandbox = testing::run_command("id -u") == "0\n" ? " --no-sandbox" : "";
        auto dom = testing::run_command("chromium --headless" + sandbox + " --disable-gpu --user-data-dir='" + (folder / "profile").string()
                                        + "' --dump-dom 'file://" + page.string() + "' 2>/dev/null");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(dom, found, std::regex("data-r=\"([^\"]*)\""))) << dom.substr(0, 400);
        // The match points into `dom`, a local, so the result is copied out as a string. After a
        // failed search `found` is empty and the lambda returns "".
        return found.size() > 1 ? found[1].str() : std::string();
    };
    std::string theirs = computed("original.html", sheet);
    // Guards the comparison below: if both pages yielded an empty string they would be equal
    // without anything having been measured. The expected text is the `kbd` entry.
    EXPECT_NE(theirs.find("400 normal normal normal"), std::string::npos) << theirs;
    EXPECT_EQ(computed("flattened.html", flattened.css), theirs) << flattened.css;
    std::filesystem::remove_all(folder);
}

}
}
