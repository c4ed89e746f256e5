// The hyphenation and Thai passes against independent readers of the same data:
// Pyphen with the packaged TeX patterns, and ICU's own Thai word break iterator.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/hyphenation/hyphenation.h"
#include "conversion/model/walkers.h"
#include "text/thai_breaks.h"

namespace kavelu::conversion {
namespace {

using nlohmann::json;

// The directory and the set id go to the script as two separate arguments, so the script can pick
// one set's pattern data from it.
constexpr const char* PatternsDir = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns";

// The JSON lines a peer script prints.
std::vector<json> peer_lines(const std::string& script, const std::string& arguments)
{
    // The shell splits this line on spaces, so an argument that contains one reaches the script as
    // two.
    std::string command = "/usr/bin/python3 " KAVELU_SOURCE_DIR "/tests/typography/peers/" + script + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<json> lines;
    // A pipe that cannot be opened records no failure here; the callers notice through their own
    // minimum counts.
    if (!pipe)
        return lines;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    // The pipe is read to its end before closing, since pclose waits for the script to exit.
    // EXPECT rather than ASSERT lets the function still return its lines.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    size_t at = 0;
    while (at < text.size()) {
        size_t newline = text.find('\n', at);
        // Without a final newline the length wraps to a huge number, which substr cuts at the end
        // of the text, so the last line is still parsed.
        lines.push_back(json::parse(text.substr(at, newline - at)));
        at = newline == std::string::npos ? text.size() : newline + 1;
    }
    return lines;
}

class HyphenationPeer : public testing::TestWithParam<std::string_view> { };

TEST_P(HyphenationPeer, EqualsPyphenOnRealWords)
{
    std::string id(GetParam());
    const Hyphenator* set = hyphenation_patterns(id);
    ASSERT_TRUE(set);
    auto lines = peer_lines("pyphen_peer.py", std::string(PatternsDir) + " " + id);
    size_t words = 0;
    size_t differing = 0;
    for (const auto& line : lines) {
        auto word = to_u32(line["word"].get<std::string>());
        auto ours = json(hyphenate_word(*set, word));
        ++words;
        // Every difference is counted, but only the first ten are printed.
        if (ours != line["points"] && ++differing <= 10)
            ADD_FAILURE() << id << " " << line["word"] << ": ours " << ours << ", peer " << line["points"];
    }
    EXPECT_EQ(differing, 0u) << "of " << words << " words";
    // Without this floor a script that printed nothing would pass with zero differences.
    EXPECT_GT(words, 2000u) << "too few words to compare";
}

INSTANTIATE_TEST_SUITE_P(EverySet, HyphenationPeer, testing::ValuesIn(HyphenationSetIds),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so an id
                             // such as "a-b" becomes "a_b".
                             std::string name(info.param);
                             for (auto& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(ThaiBreaksPeer, EqualsIcuOnThaiNamesAndTheSample)
{
    auto lines = peer_lines("icu_thai_peer.py", KAVELU_SOURCE_DIR "/ui/src/onboarding/samples/th.md");
    ASSERT_GT(lines.size(), 100u);
    size_t differing = 0;
    for (const auto& line : lines) {
        auto text = to_u32(line["text"].get<std::string>());
        json interior = json::array();
        // Only breaks with a Thai letter on both sides are compared; those beside spaces, digits
        // or Latin text are left out on our side.
        for (size_t b : text::thai_word_breaks(text, false))
            if (b > 0 && text::is_thai_letter(text[b - 1]) && text::is_thai_letter(text[b]))
                interior.push_back(b);
        if (interior != line["breaks"] && ++differing <= 10)
            ADD_FAILURE() << line["text"] << ": ours " << interior << ", icu " << line["breaks"];
    }
    EXPECT_EQ(differing, 0u) << "of " << lines.size() << " texts";
}

TEST(ThaiBreaksPeer, DictionaryBuiltOnceUnderAThreadStorm)
{
    std::vector<std::thread> threads;
    std::vector<const text::ThaiDictionary*> seen(16);
    std::vector<size_t> breaks(16);
    // Each thread writes only its own slot, so the vectors need no lock. The index is captured by
    // value because the loop changes it while threads run.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            breaks[i] = text::thai_word_breaks(U"ภาษาไทยง่ายนิดเดียว", false).size();
            seen[i] = &text::thai_word_list();
        });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < seen.size(); ++i) {
        // Equal addresses show that all sixteen threads got the same dictionary object.
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(breaks[i], breaks[0]);
    }
    EXPECT_EQ(seen[0]->words, 26383u);
}

}
}
