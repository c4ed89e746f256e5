// The workspace search over 20,000 generated Markdown files and over ui/node_modules,
// for a word, a case-insensitive word and an expression, against `rg -j1 --no-config`
// on the same folder and pattern (a separate process, started and waited for in the
// same run); `files` read from the workspace index of the generated files, and the
// index itself, against `rg --files`. Each line: ours ÷ rg.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "requests/headless_requests.h"
#include "search/workspace_index.h"
#include "search/workspace_search.h"
#include "startup/create_engine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Files = 20000;
constexpr int Runs = 5;
// Only the files the search reads: rg is told the same.
const std::vector<std::string> DocumentType { "--type-add", "doc:*.{md,MD,mkd,mdown,markdown}", "-t", "doc" };

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the program with its output thrown away; the time until it ended.
double run_peer(std::vector<std::string> words)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t child;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "search: cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double elapsed = since(start);
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

// Generated prose: a word from a small vocabulary at a time, and in one file of a
// hundred the rare word the searches look for.
void generate(const std::filesystem::path& folder)
{
    static const char* Words[] = { "the",   "river", "stone", "light", "writer", "page",  "margin", "letter",
                                   "north", "quiet", "table", "paper", "window", "house", "garden", "evening" };
    std::mt19937 random(7);
    for (int i = 0; i < Files; ++i) {
        auto sub = folder / ("part" + std::to_string(i / 100));
        if (i % 100 == 0)
            std::filesystem::create_directories(sub);
        std::string text = "# Note " + std::to_string(i) + "\n\n";
        for (int line = 0; line < 30; ++line) {
            for (int word = 0; word < 10; ++word) {
                text += Words[random() % 16];
                text += ' ';
            }
            if (i % 100 == 7 && line == 12)
                text += "Quillfeather ";
            text += '\n';
        }
        std::ofstream(sub / ("note" + std::to_string(i) + ".md"), std::ios::binary) << text;
    }
}

struct Case {
    std::string name;
    kavelu::records::Query query;
    std::vector<std::string> flags;
};

void compare_search(const std::string& corpus, const std::string& folder, const Case& c)
{
    std::vector<double> ours;
    std::size_t bytes = 0;
    for (int run = 0; run < Runs; ++run) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        bytes = 0;
        auto start = Clock::now();
        auto done = kavelu::search::search_workspace(folder, c.query, false, cancel, [&](const std::string& message) {
            bytes += message.size();
            return true;
        });
        ours.push_back(since(start));
        if (!done) {
            std::fprintf(stderr, "search: %s\n", kavelu::display_error(done.error()).c_str());
            std::exit(1);
        }
    }
    std::vector<double> theirs;
    for (int run = 0; run < Runs; ++run) {
        std::vector<std::string> words { "rg", "-j1", "--no-config" };
        words.insert(words.end(), DocumentType.begin(), DocumentType.end());
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        words.insert(words.end(), { "-e", c.query.pattern, folder });
        theirs.push_back(run_peer(words));
    }
    double a = median(ours);
    double b = median(theirs);
    std::printf("search-%s-%s: ours %.1f ms, rg %.1f ms, ratio %.2f\n", corpus.c_str(), c.name.c_str(), a, b, a / b);
}

}

int main()
{
    auto scratch = std::filesystem::temp_directory_path() / "kavelu-bench-search-XXXXXX";
    std::string pattern = scratch.string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::filesystem::path root = pattern;
    std::filesystem::path generated = root / "notes";
    generate(generated);

    const std::vector<Case> cases {
        { "word", { .pattern = "Quillfeather", .case_sensitive = true }, { "-F", "-s" } },
        { "caseless-word", { .pattern = "quillFEATHER" }, { "-F", "-i" } },
        { "regex", { .pattern = "\\bQu[a-z]+ther\\b", .regex = true, .case_sensitive = true }, { "-P", "-s" } },
    };
    for (const auto& c : cases)
        compare_search("generated", generated.string(), c);
    std::filesystem::path modules = std::filesystem::path(KAVELU_SOURCE_DIR) / "ui" / "node_modules";
    if (std::filesystem::is_directory(modules)) {
        const std::vector<Case> module_cases {
            { "word", { .pattern = "deprecated", .case_sensitive = true }, { "-F", "-s" } },
            { "caseless-word", { .pattern = "DEPRECATED" }, { "-F", "-i" } },
            { "regex", { .pattern = "\\bdeprecat[a-z]+\\b", .regex = true, .case_sensitive = true }, { "-P", "-s" } },
        };
        for (const auto& c : module_cases)
            compare_search("node_modules", modules.string(), c);
    }

    // The index of the generated files, then `files` read from it, each against rg
    // listing the files from the disk.
    auto engine = kavelu::startup::create_engine(root / "data", nullptr);
    if (!engine) {
        std::fprintf(stderr, "search: %s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
    (*engine)->workspaces.with([&](auto& map) { map["main"] = generated; });
    std::vector<double> built;
    for (int run = 0; run < Runs; ++run) {
        std::atomic<bool> stop { false };
        auto start = Clock::now();
        auto indexed = kavelu::search::index_workspace(generated.string(), *(*engine)->database, stop);
        built.push_back(since(start));
        if (!indexed) {
            std::fprintf(stderr, "search: %s\n", kavelu::display_error(indexed.error()).c_str());
            return 1;
        }
    }
    std::vector<double> listing;
    std::size_t listed = 0;
    for (int run = 0; run < Runs; ++run) {
        auto start = Clock::now();
        auto files = kavelu::requests::answer_request(**engine, "main", { { "type", "files" } });
        std::string reply = files.dump();
        listing.push_back(since(start));
        listed = files.size();
    }
    std::vector<double> theirs;
    for (int run = 0; run < Runs; ++run)
        theirs.push_back(run_peer({ "rg", "--files", "-j1", "--no-config", generated.string() }));
    double peer = median(theirs);
    double list = median(listing);
    double build = median(built);
    std::printf("index-list: ours %.1f ms (%zu files), rg --files %.1f ms, ratio %.2f\n", list, listed, peer, list / peer);
    // Not a race: the index stores every row in the database, 256 to a synced commit.
    std::printf("index-build: ours %.1f ms, rg --files %.1f ms, ratio %.2f\n", build, peer, build / peer);

    engine->reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
