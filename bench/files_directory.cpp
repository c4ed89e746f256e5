// The `directory` request over a folder of 10,000 Markdown files: its first page, and
// the whole folder read page by page, against `ls -f` listing the same folder once
// (a separate process, started and waited for in the same run).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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
constexpr int Entries = 10000;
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

double list_with_ls(const std::string& folder)
{
    return kavelu::bench::time_peer({ "ls", "-f", folder });
}

void print(const char* name, double ours, double peer)
{
    std::printf("%s: ours %.3f ms, ls -f %.3f ms, ratio %.2f\n", name, ours, peer, ours / peer);
}

}

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::filesystem::path root = pattern;
    std::filesystem::path folder = root / "workspace";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < Entries; ++i)
        std::ofstream(folder / ("note " + std::to_string(i) + ".md")) << "# note\n";

    auto created = kavelu::startup::create_engine(root / "data", nullptr);
    if (!created)
        return 1;
    auto& engine = **created;
    ask(engine, { { "type", "workspace" }, { "path", folder.string() } });

    std::vector<double> first_page, all_pages, peer;
    for (int run = 0; run < Runs; ++run) {
        auto start = Clock::now();
        ask(engine, { { "type", "directory" }, { "path", folder.string() }, { "offset", 0 } });
        first_page.push_back(since(start));

        start = Clock::now();
        std::size_t listed = 0;
        nlohmann::json next = 0;
        while (!next.is_null()) {
            auto page = ask(engine, { { "type", "directory" }, { "path", folder.string() }, { "offset", next } });
            listed += page["entries"].size();
            next = page["next"];
        }
        all_pages.push_back(since(start));
        if (listed != Entries) {
            std::fprintf(stderr, "files_directory: listed %zu of %d entries\n", listed, Entries);
            return 1;
        }
        peer.push_back(list_with_ls(folder.string()));
    }
    print("files_directory", median(first_page), median(peer));
    print("files_directory_whole_folder", median(all_pages), median(peer));
    created->reset();
    std::filesystem::remove_all(root);
    return 0;
}
