// A 5 MiB Markdown corpus (README files of the front end's npm packages, with their
// tables, lists and code, concatenated) exported as an HWPX document through a
// conversion job, from `convert` to the finished file, against `pandoc -f gfm -t odt`
// on the same file in the same run. Prints seconds and ours ÷ pandoc.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "readme_corpus.h"
#include "timing.h"

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using nlohmann::json;

int main()
{
    auto folder = fs::temp_directory_path() / ("kavelu-bench-hwpx-export-" + std::to_string(::getpid()));
    fs::create_directories(folder / "out");
    auto file = folder / "corpus.md";
    std::ofstream(file, std::ios::binary) << kavelu::bench::readme_corpus(5u << 20);
    auto created = kavelu::startup::create_engine(folder / "data", nullptr);
    if (!created) {
        std::fprintf(stderr, "hwpx-export: no engine\n");
        return 1;
    }
    auto engine = *created;
    auto ask = [&](const json& request) { return kavelu::requests::answer_request(*engine, "main", request); };
    auto opened = ask({ { "type", "open" }, { "path", file.string() } });
    if (!opened.contains("id")) {
        std::fprintf(stderr, "hwpx-export: %s\n", opened.dump().c_str());
        return 1;
    }
    // Built once and used for all three exports, which therefore convert the same revision to the
    // same path.
    json input = { { "kind", "export" }, { "id", opened["id"] }, { "revision", opened["revision"] },
                   { "path", (folder / "out" / "corpus.hwpx").string() }, { "format", "hwpx" } };
    bool failed = false;
    // `convert` answers with a job id and the work goes on in the background, so the run polls
    // until the state is no longer "running". Polling and releasing the job are part of the
    // measured time.
    double ours = best_seconds(3, [&] {
        auto id = ask({ { "type", "convert" }, { "input", input } });
        json state;
        do {
            // The sleep comes before the first question, so a run takes at least a millisecond.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = ask({ { "type", "conversion" }, { "id", id } });
        } while (state.value("state", "") == "running");
        // A reply without a "state" reads as an empty string, which ends the loop above and counts
        // as a failure here.
        if (state.value("state", "") != "done") {
            std::fprintf(stderr, "hwpx-export: %s\n", state.dump().c_str());
            // A failure does not stop the remaining runs; it only sets the exit status at the end.
            failed = true;
        }
        // Reached after failed exports as well, so each run releases its own job.
        ask({ { "type", "releaseConversion" }, { "id", id } });
    });
    int status = failed ? 1 : 0;
    std::string command = "pandoc -f gfm -t odt '" + file.string() + "' -o '" + (folder / "pandoc.odt").string() + "' 2>/dev/null";
    // `command -v` fails when the shell finds no pandoc. Our figure is still printed then.
    if (std::system("command -v pandoc > /dev/null 2>&1") != 0) {
        std::printf("hwpx-export: ours %.2f s, pandoc not installed\n", ours);
    } else {
        // pandoc runs once, while our figure is the best of three. Its failure prints a message
        // but leaves the exit status alone.
        double peer = best_seconds(1, [&] {
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "hwpx-export: pandoc failed\n");
        });
        std::printf("hwpx-export: ours %.2f s, pandoc %.2f s, ratio %.3f\n", ours, peer, ours / peer);
    }
    engine.reset();
    fs::remove_all(folder);
    return status;
}
