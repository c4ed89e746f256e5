// The `directory` request over folders of 2,000 and 10,000 Markdown files: the first
// page of a folder read afresh (enumerated and sorted in the reader's order), and the
// whole folder read page by page, against `ls -v` listing the same folder sorted by
// the numbers in its names (a separate process, started and waited for in the same
// run).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "peer_timing.h"

namespace {

using kavelu::bench::Clock;
using kavelu::bench::median;
using kavelu::bench::since;
constexpr int Runs = 15;

nlohmann::json ask(kavelu::Engine& engine, nlohmann::json request)
{
    auto reply = kavelu::requests::answer_request(engine, "main", std::move(request));
    if (reply.contains("error") || reply.contains("rejected")) {
        std::fprintf(stderr, "files_directory: %s\n", reply.dump().c_str());
        std::exit(1);
    }
    return reply;
}

nlohmann::json page(kavelu::Engine& engine, const std::filesystem::path& folder, const nlohmann::json& offset)
{
    return ask(engine, { { "type", "directory" }, { "path", folder.string() }, { "offset", offset }, { "language", "en" } });
}

// Gives the folder a modification time an hour and `run` seconds old: a stamp the
// engine has not seen, so the next page reads the folder afresh.
void restamp(const std::filesystem::path& folder, int run)
{
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600 + run;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
}

void print(const std::string& name, double ours, double peer)
{
    std::printf("%s: ours %.3f ms, ls -v %.3f ms, ratio %.2f\n", name.c_str(), ours, peer, ours / peer);
}

bool measure(kavelu::Engine& engine, const std::filesystem::path& root, int entries, const std::string& name)
{
    std::filesystem::path folder = root / "workspace" / std::to_string(entries);
    std::filesystem::create_directories(folder);
    for (int i = entries - 1; i >= 0; --i)
        std::ofstream(folder / ("note " + std::to_string(i) + ".md")) << "# note\n";
    std::vector<double> first_page, all_pages, peer;
    for (int run = 0; run < Runs; ++run) {
        restamp(folder, run);
        auto start = Clock::now();
        auto first = page(engine, folder, 0);
        first_page.push_back(since(start));
        if (first["entries"][0]["name"] != "note 0.md") {
            std::fprintf(stderr, "files_directory: the first page starts at %s\n", first["entries"][0].dump().c_str());
            return false;
        }

        restamp(folder, Runs + run);
        start = Clock::now();
        std::size_t listed = 0;
        nlohmann::json next = 0;
        while (!next.is_null()) {
            auto reply = page(engine, folder, next);
            listed += reply["entries"].size();
            next = reply["next"];
        }
        all_pages.push_back(since(start));
        if (listed != std::size_t(entries)) {
            std::fprintf(stderr, "files_directory: listed %zu of %d entries\n", listed, entries);
            return false;
        }
        peer.push_back(kavelu::bench::time_peer({ "ls", "-v", folder.string() }));
    }
    print(name, median(first_page), median(peer));
    print(name + "_whole_folder", median(all_pages), median(peer));
    return true;
}

}

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "workspace");

    auto created = kavelu::startup::create_engine(root / "data", nullptr);
    if (!created)
        return 1;
    auto& engine = **created;
    ask(engine, { { "type", "workspace" }, { "path", (root / "workspace").string() } });
    bool measured = measure(engine, root, 2000, "files_directory_2000") && measure(engine, root, 10000, "files_directory");
    created->reset();
    std::filesystem::remove_all(root);
    return measured ? 0 : 1;
}
