// A 10 MiB Markdown corpus (README files of the front end's npm packages,
// concatenated) exported as a standalone HTML page through a conversion job, from
// `convert` to the finished file, against `pandoc -f gfm -t html5 -s` on the same file
// in the same run. Prints seconds and ours ÷ pandoc.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "timing.h"

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using kavelu::bench::read_file;
using nlohmann::json;

namespace {

std::string corpus(std::size_t size)
{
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

int main()
{
    auto folder = fs::temp_directory_path() / ("kavelu-bench-html-export-" + std::to_string(::getpid()));
    fs::create_directories(folder / "out");
    auto file = folder / "corpus.md";
    std::ofstream(file, std::ios::binary) << corpus(10u << 20);
    auto created = kavelu::startup::create_engine(folder / "data", nullptr);
    if (!created) {
        std::fprintf(stderr, "html-export: no engine\n");
        return 1;
    }
    auto engine = *created;
    auto ask = [&](const json& request) { return kavelu::requests::answer_request(*engine, "main", request); };
    auto opened = ask({ { "type", "open" }, { "path", file.string() } });
    if (!opened.contains("id")) {
        std::fprintf(stderr, "html-export: %s\n", opened.dump().c_str());
        return 1;
    }
    json input = { { "kind", "export" }, { "id", opened["id"] }, { "revision", opened["revision"] },
                   { "path", (folder / "out" / "corpus.html").string() }, { "format", "html" } };
    double ours = best_seconds(3, [&] {
        auto id = ask({ { "type", "convert" }, { "input", input } });
        json state;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = ask({ { "type", "conversion" }, { "id", id } });
        } while (state.value("state", "") == "running");
        if (state.value("state", "") != "done")
            std::fprintf(stderr, "html-export: %s\n", state.dump().c_str());
        ask({ { "type", "releaseConversion" }, { "id", id } });
    });
    std::string command = "pandoc -f gfm -t html5 -s '" + file.string() + "' -o '" + (folder / "pandoc.html").string() + "' 2>/dev/null";
    if (std::system("command -v pandoc > /dev/null 2>&1") != 0) {
        std::printf("html-export: ours %.2f s, pandoc not installed\n", ours);
    } else {
        double peer = best_seconds(1, [&] {
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "html-export: pandoc failed\n");
        });
        std::printf("html-export: ours %.2f s, pandoc %.2f s, ratio %.2f\n", ours, peer, ours / peer);
    }
    engine.reset();
    fs::remove_all(folder);
    return 0;
}
