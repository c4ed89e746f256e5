#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "markdown/range_check.h"
#include "markdown/support/spec_examples.h"

namespace kavelu::markdown {
namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

constexpr Option option_sets[] = {Option::None, all_options,
                                  Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists};

TEST(EventRanges, SliceTheSourceOnEverySpecExample)
{
    auto examples = load_spec_examples();
    ASSERT_FALSE(examples.empty());
    for (auto options : option_sets) {
        for (const auto& ex : examples) {
            auto parsed = parse_events(ex.markdown, options);
            auto fault = find_range_fault(ex.markdown, parsed.events);
            EXPECT_FALSE(fault) << "example " << ex.number << ", options " << uint32_t(options) << ": " << *fault;
        }
    }
}

TEST(EventRanges, SliceTheSourceOnTheProjectTexts)
{
    // Beside the clone; a worktree one folder deeper looks one level further up.
    auto folder = std::filesystem::path(KAVELU_SOURCE_DIR) / ".." / "shared" / "spec";
    if (!std::filesystem::is_directory(folder))
        folder = std::filesystem::path(KAVELU_SOURCE_DIR) / ".." / ".." / "shared" / "spec";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no text corpus at " << folder;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".md")
            continue;
        ++files;
        auto text = read_file(entry.path());
        for (auto options : option_sets) {
            auto parsed = parse_events(text, options);
            auto fault = find_range_fault(text, parsed.events);
            EXPECT_FALSE(fault) << entry.path() << ", options " << uint32_t(options) << ": " << *fault;
        }
    }
    EXPECT_GT(files, 0u);
}

TEST(EventRanges, LeafRangesAreTheirSource)
{
    std::string text = "> a *b* `c`\n> [d](e) \\* &amp;\n";
    auto parsed = parse_events(text, Option::None);
    std::vector<std::string> slices;
    for (const auto& e : parsed.events) {
        if (e.kind == EventKind::Text || e.kind == EventKind::Code)
            slices.push_back(text.substr(e.range.begin, e.range.end - e.range.begin));
    }
    EXPECT_EQ(slices, (std::vector<std::string>{"a ", "b", " ", "`c`", "d", " ", "* ", "&amp;"}));
}

}
}
