#pragma once

// What the export benchmarks share: a README corpus written to a file and opened in a
// headless engine, a conversion job driven from `convert` until it leaves "running",
// and the Markdown-to-document comparisons against pandoc on the same file.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "readme_corpus.h"
#include "timing.h"

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

namespace kavelu::bench {

struct ExportCorpus {
    std::string name;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::shared_ptr<Engine> engine;
    nlohmann::json opened;

    nlohmann::json ask(const nlohmann::json& request) const
    {
        return requests::answer_request(*engine, "main", request);
    }

    nlohmann::json export_input(const std::filesystem::path& path, const char* format) const
    {
        return { { "kind", "export" }, { "id", opened["id"] }, { "revision", opened["revision"] },
                 { "path", path.string() }, { "format", format } };
    }

    // Runs one job to its end and releases it. `between` runs before each poll: the
    // page exports give the window thread's main loop its turn there.
    nlohmann::json run_job(const nlohmann::json& input, const std::function<void()>& between = {}) const
    {
        auto id = ask({ { "type", "convert" }, { "input", input } });
        nlohmann::json state;
        do {
            if (between)
                between();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = ask({ { "type", "conversion" }, { "id", id } });
        } while (state.value("state", "") == "running");
        ask({ { "type", "releaseConversion" }, { "id", id } });
        return state;
    }

    ~ExportCorpus()
    {
        engine.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

// A corpus of `bytes` in a fresh temporary folder, opened; nothing (and a line on
// standard error) when the engine cannot start or open it.
inline std::unique_ptr<ExportCorpus> open_export_corpus(const std::string& name, std::size_t bytes)
{
    auto corpus = std::make_unique<ExportCorpus>();
    corpus->name = name;
    corpus->folder = std::filesystem::temp_directory_path() / ("kavelu-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(corpus->folder / "out");
    corpus->file = corpus->folder / "corpus.md";
    std::ofstream(corpus->file, std::ios::binary) << readme_corpus(bytes);
    auto created = startup::create_engine(corpus->folder / "data", nullptr);
    if (!created) {
        std::fprintf(stderr, "%s: no engine\n", name.c_str());
        return nullptr;
    }
    corpus->engine = *created;
    corpus->opened = corpus->ask({ { "type", "open" }, { "path", corpus->file.string() } });
    if (!corpus->opened.contains("id")) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), corpus->opened.dump().c_str());
        return nullptr;
    }
    return corpus;
}

// Exports a corpus of `bytes` to `format` three times (best time) and converts the same
// file with `pandoc -f gfm -t <pandoc_to>` once; prints ours, pandoc and their ratio
// with `ratio_digits` decimals. Exit status 1 when an export failed.
inline int export_against_pandoc(const std::string& name, std::size_t bytes, const char* format,
                                 const std::string& pandoc_to, const std::string& pandoc_extension, int ratio_digits = 2)
{
    auto corpus = open_export_corpus(name, bytes);
    if (!corpus)
        return 1;
    auto input = corpus->export_input(corpus->folder / "out" / (std::string("corpus.") + format), format);
    bool failed = false;
    double ours = best_seconds(3, [&] {
        auto state = corpus->run_job(input);
        if (state.value("state", "") != "done") {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), state.dump().c_str());
            failed = true;
        }
    });
    if (std::system("command -v pandoc > /dev/null 2>&1") != 0) {
        std::printf("%s: ours %.2f s, pandoc not installed\n", name.c_str(), ours);
        return failed ? 1 : 0;
    }
    std::string command = "pandoc -f gfm -t " + pandoc_to + " '" + corpus->file.string() + "' -o '"
        + (corpus->folder / ("pandoc." + pandoc_extension)).string() + "' 2>/dev/null";
    double peer = best_seconds(1, [&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "%s: pandoc failed\n", name.c_str());
    });
    std::printf("%s: ours %.2f s, pandoc %.2f s, ratio %.*f\n", name.c_str(), ours, peer, ratio_digits, ours / peer);
    return failed ? 1 : 0;
}

}
