/*
 * Renders each Markdown fixture with render_html and with the installed cmark-gfm program, and
 * compares the two after normalize_html. The test skips itself when the program is absent.
 * Otherwise every .md file directly in the folder must match, and a minimum count catches a folder
 * that has lost its fixtures.
 */
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "markdown/html_renderer.h"
#include "markdown/support/spec_examples.h"

namespace kavelu::markdown {
namespace {

// These four options pair with the four -e extensions in the command below; change both together.
constexpr Option gfm = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists;

std::optional<std::string> run_cmark_gfm(const std::filesystem::path& file)
{
    std::string command = "cmark-gfm --unsafe -e table -e strikethrough -e tasklist -e footnotes '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // A non-zero exit status throws away what was already read, so a partial rendering is not
    // compared.
    if (pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

// Every fixture renders as Debian's cmark-gfm renders it, run on the same file now.
TEST(GithubExtensions, FixturesRenderAsCmarkGfm)
{
    if (std::system("command -v cmark-gfm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cmark-gfm is not installed";
    auto folder = std::filesystem::path(KAVELU_SOURCE_DIR) / "tests" / "markdown" / "gfm";
    size_t fixtures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".md")
            continue;
        ++fixtures;
        auto expected = run_cmark_gfm(entry.path());
        ASSERT_TRUE(expected) << entry.path();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(normalize_html(render_html(ss.str(), gfm)), normalize_html(*expected)) << entry.path();
    }
    EXPECT_GE(fixtures, 6u);
}

}
}
