#pragma once

// The export benchmarks' input: the README files of the front end's npm packages,
// concatenated in path order and repeated up to a size, cut at a line start.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.h"

namespace kavelu::bench {

inline std::string readme_corpus(std::size_t size)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    auto root = fs::path(KAVELU_SOURCE_DIR) / "ui/node_modules";
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "readme.md" && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& p : files) {
        if (text.size() >= size)
            break;
        text += read_file(p);
        text += "\n\n";
    }
    while (!text.empty() && text.size() < size)
        text.append(text, 0, std::min(text.size(), size - text.size()));
    text.resize(std::min(text.size(), size));
    // Cut at a line start so no character is split.
    text.resize(text.rfind('\n') + 1);
    return text;
}

}
