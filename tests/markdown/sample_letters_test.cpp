// The onboarding sample letters are read by the writer in the writing view, so each
// must parse into the same fixed letter: these checks read every letter through the
// engine's own parser and compare its top-level blocks with that outline.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markdown/parser.h"

using namespace kavelu::markdown;

namespace {

// A file that cannot be opened gives an empty string, which the test reports before it parses
// anything.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One token per top-level block: the block's kind with what the letter's outline
// says about it (heading level, item counts, task marks, columns, code language,
// and the inline elements that must appear).
std::vector<std::string> outline_of(const std::string& source)
{
    auto parsed = parse_events(source, Option::Tables | Option::TaskLists | Option::Strikethrough);
    std::vector<std::string> blocks;
    // Counts every open element, inline ones too. A block is top-level when its start comes at
    // depth 0 and its end brings the depth back to 0.
    int depth = 0;
    int list_depth = 0;
    std::vector<int> items;    // item count per open list
    std::string token, marks;  // the block being read, and the inline marks seen in it
    int nested_items = 0, columns = 0, rows = 0, quote_paragraphs = 0;
    bool in_head = false, strong_last = false;
    for (auto& event : parsed.events) {
        if (event.kind == EventKind::Start) {
            const Tag& tag = event.tag;
            if (depth == 0) {
                // What was gathered for the last top-level block is dropped here. The items stack
                // needs no reset, since each list's end pops its own count.
                token.clear();
                marks.clear();
                nested_items = columns = rows = quote_paragraphs = 0;
                switch (tag.kind) {
                case TagKind::Heading: token = "h" + std::to_string(tag.level); break;
                case TagKind::Paragraph: token = "p"; break;
                case TagKind::List: token = tag.start ? "ol" : "ul"; break;
                case TagKind::BlockQuote: token = "quote"; break;
                case TagKind::Table: token = "table"; break;
                case TagKind::CodeBlock: token = std::string("code:") + std::string(tag.info); break;
                default: token = "other"; break;
                }
            }
            ++depth;
            // Anything that opens after bold text means the bold was not last; the end of a Strong
            // sets the flag again.
            strong_last = false;
            switch (tag.kind) {
            case TagKind::List:
                ++list_depth;
                items.push_back(0);
                break;
            case TagKind::Item:
                ++items.back();
                // Counts items of a second-level list only while the outer list is at its first
                // item, when items[0] is 1. Two entries below the first item give 2, and entries
                // below later items are ignored.
                if (list_depth == 2 && items.size() == 2 && items[0] == 1)
                    ++nested_items;
                break;
            case TagKind::Emphasis: marks += "em,"; break;
            case TagKind::Strikethrough: marks += "del,"; break;
            case TagKind::Link: marks += "link:" + std::string(tag.dest_url) + ","; break;
            case TagKind::TableHead: in_head = true; break;
            case TagKind::Paragraph:
                // The depth was already raised for this paragraph, so 2 means it sits directly in
                // the quote.
                if (depth == 2 && token == "quote")
                    ++quote_paragraphs;
                break;
            // The head opens as TableHead and not as a row, so only body rows count: table3x3 has
            // three columns and three rows below its head.
            case TagKind::TableRow: ++rows; break;
            case TagKind::TableCell:
                if (in_head)
                    ++columns;
                break;
            default: break;
            }
            continue;
        }
        if (event.kind == EventKind::End) {
            // Lowered before the checks below, so that 0 there means the top-level block has just
            // closed.
            --depth;
            const Tag& tag = event.tag;
            if (tag.kind == TagKind::Strong)
                strong_last = true;
            if (tag.kind == TagKind::TableHead)
                in_head = false;
            if (tag.kind == TagKind::List) {
                --list_depth;
                // The outer list's count must be read before pop_back removes it. For a list of
                // four numbered items the token becomes ol4.
                if (depth == 0)
                    token += std::to_string(items.front());
                items.pop_back();
            }
            if (depth == 0) {
                // Only a bulleted list of exactly three items tells of its nested ones; any other
                // list keeps its plain count.
                if (token == "ul3" && nested_items)
                    token += "(first has " + std::to_string(nested_items) + ")";
                if (token == "quote") {
                    token += std::to_string(quote_paragraphs);
                    marks.clear();  // a book title may or may not be set in italics
                }
                if (token == "table")
                    token += std::to_string(columns) + "x" + std::to_string(rows);
                if (token == "p" && strong_last)
                    marks += "strong-last,";
                // Each mark ends in a comma, so the last one is cut: "x,_,_,_," is added as
                // [x,_,_,_].
                if (!marks.empty())
                    token += "[" + marks.substr(0, marks.size() - 1) + "]";
                blocks.push_back(token);
            }
            continue;
        }
        // Bold still counts as last when only spaces and closing punctuation follow it. Other text
        // or a soft break clears the flag, and text inside the bold cannot set it.
        if (event.kind == EventKind::Text || event.kind == EventKind::SoftBreak)
            strong_last = strong_last && event.kind == EventKind::Text && event.text.find_first_not_of(" .。!！") == std::string_view::npos;
        if (event.kind == EventKind::TaskListMarker)
            marks += event.checked ? "x," : "_,";
        if (event.kind == EventKind::Code)
            marks += "code:" + std::string(event.text) + ",";
        // A rule is one event with no start or end, so it is added here directly; one inside a
        // quote or a list is passed over.
        if (event.kind == EventKind::Rule && depth == 0)
            blocks.push_back("hr");
    }
    return blocks;
}

// With one token on each line, a failed comparison can be read line by line.
std::string joined(const std::vector<std::string>& blocks)
{
    std::string out;
    for (auto& block : blocks)
        out += block + "\n";
    return out;
}

}

TEST(SampleLetters, EveryLetterHasTheFixedOutline)
{
    // The tokens stand in the order of the letter's blocks. For example, ul4[x,_,_,_] is a list of
    // four tasks with the first one done.
    const std::vector<std::string> expected = {
        "h1",
        "p[strong-last]",
        "p",
        "h2",
        "p[em]",
        "ol4",
        "h3",
        "ul3(first has 2)",
        "h4",
        "p",
        "h2",
        "ul4[x,_,_,_]",
        "h2",
        "quote2",
        "p",
        "h2",
        "table3x3",
        "h2",
        "p[code:git]",
        "code:js",
        "hr",
        "p[del]",
        "p[link:https://commonmark.org/help/]",
    };
    const char* languages[] = { "ar", "de", "en", "es", "fr", "id", "ja", "ko",
                                "ms", "pt-BR", "ru", "th", "tr", "vi", "zh-CN", "zh-TW" };
    std::filesystem::path folder = std::filesystem::path(KAVELU_SOURCE_DIR) / "ui/src/onboarding/samples";
    for (const char* language : languages) {
        // Adds the language to any failure message from this round of the loop.
        SCOPED_TRACE(language);
        std::string source = read_file(folder / (std::string(language) + ".md"));
        // An empty or absent letter ends the whole test here, so the languages after it are not
        // checked.
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(joined(outline_of(source)), joined(expected));
        // The outline leaves out the wording of the blocks, so this word is looked for in the raw
        // source.
        EXPECT_NE(source.find("readingMinutes"), std::string::npos);
    }
}
