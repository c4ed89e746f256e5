// The unified difference of two 20 MiB texts against GNU diff -u on the same files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diff/unified.h"
#include "peer_timing.h"

using namespace kavelu;

namespace {

constexpr std::size_t text_size = 20u * 1024 * 1024;

// A text of numbered lines and a copy with `percent` of its lines changed.
std::pair<std::string, std::string> texts(int percent)
{
    // The fixed seed and single draw per line make each run compare the same texts; the lines
    // changed at 1 percent are also among those changed at 30.
    std::mt19937 random(42);
    std::string old_text, new_text;
    for (std::size_t line = 0; old_text.size() < text_size; ++line) {
        std::string const text = "line " + std::to_string(line) + " of the benchmark text, with some words in it\n";
        old_text += text;
        // The draw lies in 0 to 99, so 1 percent changes a line only on a 0, and 30 percent on 0
        // to 29.
        new_text += static_cast<int>(random() % 100) < percent ? "changed " + text : text;
    }
    return { old_text, new_text };
}

}

int main()
{
    auto const folder = std::filesystem::temp_directory_path() / "kavelu-bench-diff";
    std::filesystem::create_directories(folder);
    for (int percent : { 1, 30 }) {
        auto const [old_text, new_text] = texts(percent);
        auto const old_path = (folder / "old").string(), new_path = (folder / "new").string();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before diff reads it.
        std::ofstream(old_path, std::ios::binary) << old_text;
        std::ofstream(new_path, std::ios::binary) << new_text;
        std::vector<double> ours, peer;
        for (int run = 0; run < 3; ++run) {
            auto const start = bench::Clock::now();
            auto const result = diff::unified_diff_text(old_text, new_text);
            ours.push_back(bench::since(start));
            // The two texts differ, so an empty result means the comparison failed.
            if (result.diff.empty())
                return 1;
            peer.push_back(bench::time_peer({ "diff", "-u", old_path, new_path }));
        }
        double const a = bench::median(ours), b = bench::median(peer);
        // A ratio below 1 means ours took less time.
        std::printf("diff-%d%%: ours %.1f ms, diff %.1f ms, ratio %.2f\n", percent, a, b, a / b);
    }
    std::filesystem::remove_all(folder);
}
