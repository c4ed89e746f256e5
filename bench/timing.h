/*
 * Loads files into strings and times a callable by its fastest run, through two independent inline
 * helpers that keep no state.
 */
#pragma once

// What the benchmarks share: reading a whole file and the best time of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace kavelu::bench {

// A file that cannot be opened gives an empty string, just as an empty one does.
inline std::string read_file(const std::filesystem::path& path)
{
    std::string text;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        std::fseek(in, 0, SEEK_END);
        text.resize(size_t(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        // Trimmed to the count fread returned, so a short read leaves no zero bytes behind.
        text.resize(std::fread(text.data(), 1, text.size(), in));
        std::fclose(in);
    }
    return text;
}

inline double best_seconds(int runs, const std::function<void()>& work)
{
    // Returned unchanged when runs is zero or less.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

}
