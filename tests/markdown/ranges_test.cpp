/*
 * Checks that the range of an event points at the source it came from. Two broad tests parse the
 * spec examples and the project's texts under every option set and ask find_range_fault for a
 * fault, where an empty answer means none. Two narrow ones pin exact slices for footnote
 * references and for text and code.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "markdown/range_check.h"
#include "markdown/support/spec_examples.h"

namespace kavelu::markdown {
namespace {

// Binary mode asks for the bytes as they are on disk, so that CRLF pairs survive. A file that
// cannot be opened gives an empty string, which the caller turns into a failure.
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
            // The message is only put together when the check fails, so *fault is read only when
            // there is one.
            EXPECT_FALSE(fault) << "example " << ex.number << ", options " << uint32_t(options) << ": " << *fault;
        }
    }
}

TEST(EventRanges, SliceTheSourceOnTheProjectTexts)
{
    // The corpus of its own (every construct, many scripts, CRLF, unclosed marks) and
    // the project's own long documents.
    std::filesystem::path const source(KAVELU_SOURCE_DIR);
    std::vector<std::filesystem::path> files { source / "README.md", source / "docs" / "architecture.md",
                                               source / "tests" / "fixtures" / "richblocks" / "everything.md" };
    for (const auto& entry : std::filesystem::directory_iterator(source / "tests" / "fixtures" / "markdown"))
        if (entry.path().extension() == ".md")
            files.push_back(entry.path());
    // Three files are named above, so the folder must add at least two more.
    ASSERT_GT(files.size(), 4u);
    for (const auto& file : files) {
        auto text = read_file(file);
        ASSERT_FALSE(text.empty()) << file;
        for (auto options : option_sets) {
            auto parsed = parse_events(text, options);
            auto fault = find_range_fault(text, parsed.events);
            EXPECT_FALSE(fault) << file << ", options " << uint32_t(options) << ": " << *fault;
        }
    }
}

TEST(EventRanges, AFootnoteReferenceOverLinesIsItsSource)
{
    // The reference's text is the label as the inline text reads it, with line feeds.
    for (std::string text : {"[^1]:[^1\r]", "x[^1\r\n]\n\n[^1]: n\n", "> x[^1\n> ]\n>\n> [^1]: n\n"}) {
        auto parsed = parse_events(text, Option::Footnotes);
        auto fault = find_range_fault(text, parsed.events);
        EXPECT_FALSE(fault) << text << ": " << *fault;
        auto reference = std::find_if(parsed.events.begin(), parsed.events.end(), [](const Event& e) { return e.kind == EventKind::FootnoteReference; });
        ASSERT_NE(reference, parsed.events.end()) << text;
        // The label is broken by a carriage return, by CRLF, and by a line feed with a quote mark
        // after it. Each must be read as one line feed, without the quote mark.
        EXPECT_EQ(reference->text, "1\n") << text;
        // Only the first three bytes are compared, as the rest of the source differs between the
        // inputs.
        EXPECT_EQ(text.substr(reference->range.begin, 3), "[^1") << text;
    }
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
    // A code slice includes its backticks, an escaped star starts after its backslash, and an
    // entity keeps its source spelling. Quote marks and line ends show up in no slice.
    EXPECT_EQ(slices, (std::vector<std::string>{"a ", "b", " ", "`c`", "d", " ", "* ", "&amp;"}));
}

}
}
