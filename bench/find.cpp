// The source view's search of an open document (a whole-text `fileSearch`, UTF-16
// offsets counted) over a generated 20 MiB Markdown file, for a word and for an
// expression, against `rg -o --json` on the same file and pattern (a separate process,
// started and waited for in the same run). The searched words are rare enough that
// both walk the whole file. Each line: ours ÷ rg.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "peer_timing.h"
#include "search/document_search.h"
#include "text/rope.h"

namespace {

using namespace kavelu::bench;
constexpr int Runs = 5;
constexpr std::size_t Size = 20u << 20;

std::string generate()
{
    static const char* Words[] = { "the",   "river", "stone", "light", "writer", "page",  "margin", "léttre",
                                   "north", "quiet", "table", "paper", "window", "house", "garden", "évening" };
    std::mt19937 random(11);
    std::string text;
    text.reserve(Size + 256);
    int line = 0;
    while (text.size() < Size) {
        if (line % 40 == 0)
            text += "## Section " + std::to_string(line / 40) + "\n\n";
        for (int word = 0; word < 12; ++word) {
            text += Words[random() % 16];
            text += ' ';
        }
        if (line % 211 == 5)
            text += "Quillfeather 1884 ";
        text += '\n';
        ++line;
    }
    return text;
}

}

int main()
{
    const auto file = std::filesystem::temp_directory_path() / "kavelu-bench-find.md";
    const std::string bytes = generate();
    std::ofstream(file, std::ios::binary) << bytes;
    const kavelu::text::Rope text(bytes);

    struct Case {
        const char* name;
        kavelu::records::Query query;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        { "word", { .pattern = "Quillfeather", .case_sensitive = true }, { "-F", "-s" } },
        { "regex", { .pattern = "Q[a-z]+ \\d{4}", .regex = true, .case_sensitive = true }, { "-s" } },
    };
    for (const auto& c : cases) {
        std::vector<double> ours;
        std::vector<double> peer;
        std::size_t found = 0;
        for (int run = 0; run < Runs; ++run) {
            auto start = Clock::now();
            auto plan = kavelu::search::handle_file_search(text, 1, c.query, 0, text.utf16_length(), std::nullopt);
            ours.push_back(since(start));
            if (!plan) {
                std::fprintf(stderr, "find: %s\n", kavelu::display_error(plan.error()).c_str());
                return 1;
            }
            found = plan->matches.size();
            std::vector<std::string> words { "rg", "--no-config", "-o", "--json" };
            words.insert(words.end(), c.flags.begin(), c.flags.end());
            words.insert(words.end(), { "-e", c.query.pattern, file.string() });
            peer.push_back(time_peer(words));
        }
        double a = median(ours);
        double b = median(peer);
        std::printf("find-%s: ours %.1f ms, rg %.1f ms, ratio %.2f (%zu matches)\n", c.name, a, b, a / b, found);
    }
    std::filesystem::remove(file);
}
