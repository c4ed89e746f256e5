// Inputs long enough that the parser's lists leave the heap for mappings of their own
// and grow by remapping, and that a paragraph's events are handed out in batches: the
// HTML must be what the same shapes give when short.
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "markdown/html_renderer.h"
#include "markdown/large_pages.h"

namespace kavelu::markdown {
namespace {

constexpr Option long_input_options = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists;

std::string repeated_unit(std::string_view unit, size_t times)
{
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(LongInputs, RenderAsTheirShortForms)
{
    constexpr size_t n = 300000;
    struct Case {
        const char* name;
        std::string markdown;
        std::string html;
    } cases[] = {
        {"emphasis pieces", repeated_unit("*a* ", n), "<p>" + repeated_unit("<em>a</em> ", n - 1) + "<em>a</em></p>\n"},
        {"a link after a run of brackets", std::string(n, '[') + "](u)",
         "<p>" + std::string(n - 1, '[') + "<a href=\"u\"></a></p>\n"},
        {"links in a run of brackets", repeated_unit("[[a](u)", n), "<p>" + repeated_unit("[<a href=\"u\">a</a>", n) + "</p>\n"},
        {"nested quotes", std::string(n, '>'), repeated_unit("<blockquote>\n", n) + repeated_unit("</blockquote>\n", n)},
        {"code spans", repeated_unit("`a` b ", n), "<p>" + repeated_unit("<code>a</code> b ", n - 1) + "<code>a</code> b</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(render_html(c.markdown, long_input_options) == c.html) << c.name;
}

TEST(LongInputs, LongListKeepsItsValuesAsItGrows)
{
    LongList<uint64_t> list;
    constexpr uint64_t n = 3'000'000; // 24 MB: past the heap, then remapped as it doubles
    for (uint64_t i = 0; i < n; ++i)
        list.push_back(i);
    ASSERT_EQ(list.size(), n);
    EXPECT_EQ(std::accumulate(list.begin(), list.end(), uint64_t(0)), n * (n - 1) / 2);
    // A value of the list itself, pushed when the list must grow for it.
    while (list.size() < list.capacity())
        list.push_back(7);
    list.push_back(list[12345]);
    EXPECT_EQ(list.back(), 12345u);
    const uint64_t middle[] = {1, 2, 3};
    std::size_t room = list.capacity();
    list.insert(list.begin() + 10, middle, middle + 3);
    // An insert that fits takes no more room.
    EXPECT_EQ(list.capacity(), room);
    EXPECT_EQ(list[9], 9u);
    EXPECT_EQ(list[10], 1u);
    EXPECT_EQ(list[13], 10u);
    LongList<uint64_t> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved[n + 2], n - 1);
}

}
}
