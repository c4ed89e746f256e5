// Quick open over a generated workspace of 200,000 documents (the requests of a language
// project and a community's command pages in four languages, copied as a writer's
// workspace holds them, and one path longer than all): the engine's `rankFiles` for the
// first keys of a name as a writer types it, against `fzf --filter` ranking the same
// paths for the same query (a separate process, given the list on its input, started and
// waited for in the same run). The first line is the blank query the palette asks as
// it opens, when the engine reads the index and folds it; the keys after it reuse the
// folded list. The last line gives the long path's place in both answers. Each line:
// ours ÷ fzf.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/workspace_rows.h"
#include "engine.h"
#include "peer_timing.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

namespace {

using kavelu::bench::Clock;
using kavelu::bench::median;
using kavelu::bench::since;

constexpr std::size_t Documents = 200000;
constexpr int Runs = 7;
const char* const Words[] = { "async", "await", "borrow", "closure", "const", "generic", "lifetime", "macro",
                              "trait", "project", "group", "policy", "unsafe", "match", "pattern", "module" };
const char* const Commands[] = { "tar", "git", "ls", "grep", "docker", "npm", "ssh", "rsync", "curl", "find", "sed", "awk" };
const char* const Languages[] = { "pages", "pages.zh", "pages.ko", "pages.es" };
const char* const Platforms[] = { "common", "linux", "osx", "windows" };

std::vector<std::string> generated_paths(const std::string& root, std::string& longest)
{
    std::mt19937 random(11);
    std::vector<std::string> paths;
    for (int copy = 0; paths.size() < Documents; ++copy) {
        std::string base = root + "/copy-" + std::to_string(copy);
        for (int n = 1; n <= 3500 && paths.size() < Documents; ++n)
            paths.push_back(base + "/rfcs/text/" + std::to_string(n) + "-" + Words[random() % 16] + "-" + Words[random() % 16] + ".md");
        for (int page = 0; page < 10000 && paths.size() < Documents; ++page)
            paths.push_back(base + "/tldr/" + Languages[page % 4] + "/" + Platforms[page / 4 % 4] + "/"
                            + Commands[random() % 12] + "-" + std::to_string(page / 16) + ".md");
    }
    longest = root + "/copy-9/rfcs/text/accepted/2024/governance/3935-project-group-policy-and-its-teams.md";
    paths.back() = longest;
    return paths;
}

// The milliseconds fzf takes to rank the list for the query, and the lines it gives.
std::vector<std::string> fzf_lines(const std::string& list, const std::string& query)
{
    std::vector<std::string> lines;
    std::string command = "fzf --filter '" + query + "' < '" + list + "'";
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines.push_back(std::move(text));
        }
        ::pclose(out);
    }
    return lines;
}

double fzf_time(const std::string& list, const std::string& query)
{
    return kavelu::bench::time_peer({ "sh", "-c", "exec fzf --filter \"$0\" < \"$1\"", query, list });
}

nlohmann::json rank(kavelu::Engine& engine, const std::string& query)
{
    return kavelu::requests::answer_request(engine, "main",
                                            { { "type", "rankFiles" }, { "query", query }, { "limit", 50 }, { "language", "en" } });
}

}

int main()
{
    auto scratch = std::filesystem::temp_directory_path() / "kavelu-bench-quick-open-XXXXXX";
    std::string pattern = scratch.string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::filesystem::path root = pattern;
    const std::string workspace = (root / "workspace").string();
    std::string longest;
    auto paths = generated_paths(workspace, longest);

    auto engine = kavelu::startup::create_engine(root / "data", nullptr);
    if (!engine) {
        std::fprintf(stderr, "quick-open: %s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    (*engine)->workspaces.with([&](auto& map) { map["main"] = workspace; });
    std::vector<kavelu::database::IndexedFile> batch;
    for (const auto& path : paths) {
        batch.push_back({ path, 100 });
        if (batch.size() == 4096 || &path == &paths.back()) {
            if (!kavelu::database::store_workspace_files(*(*engine)->database, workspace, batch)) {
                std::fprintf(stderr, "quick-open: the index could not be stored\n");
                return 1;
            }
            batch.clear();
        }
    }
    const std::string list = (root / "paths.txt").string();
    {
        std::ofstream out(list);
        for (const auto& path : paths)
            out << path << '\n';
    }
    std::printf("quick-open: %zu documents\n", paths.size());

    // The opening: the index read and folded.
    {
        auto start = Clock::now();
        auto reply = rank(**engine, "");
        double ours = since(start);
        if (!reply.contains("paths")) {
            std::fprintf(stderr, "quick-open: %s\n", reply.dump().c_str());
            return 1;
        }
        double peer = fzf_time(list, "");
        std::printf("quick-open-opening: ours %.1f ms, fzf %.1f ms, ratio %.2f (the index read and folded)\n", ours, peer,
                    ours / peer);
    }
    for (std::string query : { "3", "39", "393", "3935", "3935-", "3935-p", "3935-project", "p", "gr", "tar" }) {
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int run = 0; run < Runs; ++run) {
            auto start = Clock::now();
            auto reply = rank(**engine, query);
            ours.push_back(since(start));
            theirs.push_back(fzf_time(list, query));
        }
        double a = median(ours);
        double b = median(theirs);
        std::printf("quick-open-key-%s: ours %.2f ms, fzf %.1f ms, ratio %.3f\n", query.c_str(), a, b, a / b);
    }

    // The long path's place, found by its name.
    {
        const std::string query = "3935-project";
        auto reply = rank(**engine, query);
        std::size_t ours = 0;
        for (std::size_t i = 0; i < reply["paths"].size(); ++i)
            if (reply["paths"][i] == longest)
                ours = i + 1;
        auto lines = fzf_lines(list, query);
        std::size_t theirs = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == longest)
                theirs = i + 1;
        std::printf("quick-open-long-path: ours place %zu of %zu, fzf place %zu of %zu, ratio %.2f\n", ours,
                    reply["paths"].size(), theirs, lines.size(), theirs ? double(ours) / double(theirs) : 0.0);
    }

    engine->reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
