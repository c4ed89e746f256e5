// Quick open's ranking of paths: the cases the page's own ranking is held to give the
// same paths here, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "search/path_ranking.h"
#include "text/name_order.h"

using kavelu::search::PathRanking;

namespace {

std::vector<std::string> ranked(const PathRanking& ranking, std::string_view query, std::size_t limit)
{
    std::vector<std::string> out;
    for (auto index : ranking.best(query, limit))
        out.push_back(ranking.path(index));
    return out;
}

TEST(PathRanking, RanksAsThePageDoes)
{
    std::ifstream in(KAVELU_SOURCE_DIR "/tests/fixtures/paths/ranking.json");
    auto cases = nlohmann::json::parse(in);
    ASSERT_GT(cases.size(), 10u);
    for (const auto& c : cases) {
        PathRanking ranking(c["paths"].get<std::vector<std::string>>(), c["language"].get<std::string>());
        EXPECT_EQ(ranked(ranking, c["query"].get<std::string>(), c["limit"]), c["expected"].get<std::vector<std::string>>())
            << c["name"];
    }
}

TEST(PathRanking, ScoresANameHitAboveAPathHit)
{
    PathRanking ranking({ "/w/docs/guide.md" }, "en");
    EXPECT_GT(ranking.score(0, "guide").value(), 1000);
    EXPECT_LT(ranking.score(0, "docs").value(), 1000);
    EXPECT_FALSE(ranking.score(0, "zzz"));
    EXPECT_EQ(ranking.score(0, "  "), 0);
}

// The plain way: every path scored, all of them sorted (`order`: each path's place in
// the order of names, equal names in the list's order).
std::vector<std::string> sorted_whole(const PathRanking& ranking, const std::vector<std::size_t>& order,
                                      std::string_view query)
{
    struct Entry {
        double score;
        std::size_t units;
        std::size_t index;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < ranking.size(); ++i)
        if (auto score = ranking.score(i, query))
            entries.push_back({ *score, kavelu::text::utf16_length(ranking.path(i)), i });
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.units != b.units)
            return a.units < b.units;
        return order[a.index] < order[b.index];
    });
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(ranking.path(entry.index));
    return out;
}

// A list long enough to be scored in parts: the longest path found by its own name
// among thousands of near ties, and queries that nearly every path matches, in its
// names or only in its folders, ranked as sorting the whole list ranks them.
TEST(PathRanking, RanksALargeListAsSortingItWhole)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 70000; ++i)
        paths.push_back("/w/copy-" + std::to_string(i % 16) + (i % 7 ? "/text/" : "/日记/") + std::to_string(i % 5000) + "-note.md");
    paths.push_back("/w/copy-0/text/a/deeply/nested/folder/of/the/workspace/3935-project-group-policy.md");
    PathRanking ranking(paths, "en");
    EXPECT_EQ(ranked(ranking, "3935-project", 50), std::vector<std::string> { paths.back() });
    kavelu::text::NameOrder names("en");
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t i = 0; i < paths.size(); ++i)
        keyed.emplace_back(names.key(paths[i]), i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(paths.size());
    for (std::size_t place = 0; place < keyed.size(); ++place)
        order[keyed[place].second] = place;
    for (const char* query : { "n", "/", "copy-1", "日" }) {
        auto whole = sorted_whole(ranking, order, query);
        for (std::size_t limit : { 3000u, 50u, 1u }) {
            whole.resize(std::min(whole.size(), limit));
            EXPECT_EQ(ranked(ranking, query, limit), whole) << query << " " << limit;
        }
    }
}

}
