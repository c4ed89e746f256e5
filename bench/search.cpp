// The workspace search over 20,000 generated Markdown files and over ui/node_modules,
// for a word, a case-insensitive word and an expression, reading on one thread against
// `rg -j1 --no-config` on the same folder and pattern (a separate process, started and
// waited for in the same run); over the documentation of this machine, copied at run
// time as some 12,000 Markdown files, for an expression that opens with a Unicode
// class (dates, `\b\d{4}-\d{2}-\d{2}\b`), on one thread and on every thread a search
// takes, against rg's own engine with as many; over a real tree of 1 GiB, the text
// files of /usr/share copied at run time, reading on as many threads as `rg -jN` is
// given; `files` read from the workspace index of the generated files, and the index
// itself, against `rg --files`. Each line: ours ÷ rg.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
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

// A real tree of about `want` bytes: the text files of /usr/share (no NUL in their
// first block, at most 1 MiB each) copied as Markdown, as many times over as it takes.
std::uint64_t copy_real_tree(const std::filesystem::path& into, std::uint64_t want, std::size_t& files)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::path, std::uint64_t>> found;
    std::uint64_t one_copy = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it("/usr/share", fs::directory_options::skip_permission_denied, error), end;
         it != end && one_copy < want / 16; it.increment(error)) {
        if (error)
            break;
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        std::uint64_t size = it->file_size(error);
        if (error || size == 0 || size > (1u << 20))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        char head[4096];
        in.read(head, sizeof head);
        if (std::memchr(head, '\0', static_cast<std::size_t>(in.gcount())))
            continue;
        found.emplace_back(it->path(), size);
        one_copy += size;
    }
    std::uint64_t total = 0;
    files = 0;
    for (int copy = 0; total < want && one_copy > 0; ++copy) {
        for (const auto& [path, size] : found) {
            fs::path target = into / ("copy" + std::to_string(copy)) / (path.lexically_relative("/usr/share").string() + ".md");
            fs::create_directories(target.parent_path(), error);
            if (fs::copy_file(path, target, error)) {
                total += size;
                ++files;
            }
        }
    }
    return total;
}

// The documentation of the installed packages and the documents the tests read: each
// plain file of at most 64 KiB that is UTF-8 text, copied as Markdown. Change logs and
// release notes are left out, which hold dates on nearly every line: the dates of the
// rest stay under the hits a search keeps, so both sides count every matching line.
std::size_t copy_documentation(const std::filesystem::path& into)
{
    namespace fs = std::filesystem;
    std::size_t files = 0;
    const fs::path sources[] = { "/usr/share/doc", fs::path(KAVELU_SOURCE_DIR) / "build" / "documents" };
    for (const auto& source : sources) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error), end;
             it != end; it.increment(error)) {
            if (error)
                break;
            if (!it->is_regular_file(error) || it->is_symlink(error) || it->file_size(error) > (64u << 10))
                continue;
            std::string name = it->path().filename().string();
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower.ends_with(".gz") || lower.find("changelog") != std::string::npos || lower.find("news") != std::string::npos
                || lower.find("changes") != std::string::npos || lower.find("history") != std::string::npos)
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.empty() || text.find('\0') != std::string::npos || !kavelu::text::is_valid_utf8(text))
                continue;
            fs::path target = into / (it->path().lexically_relative(source.parent_path()).string() + ".md");
            fs::create_directories(target.parent_path(), error);
            std::ofstream(target, std::ios::binary) << text;
            ++files;
        }
    }
    return files;
}

// The lines rg finds, counted from its own output.
std::uint64_t peer_lines(std::vector<std::string> words)
{
    std::string command;
    for (const auto& word : words)
        command += "'" + word + "' ";
    std::uint64_t lines = 0;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0)
            lines += static_cast<std::uint64_t>(std::count(buffer, buffer + got, '\n'));
        ::pclose(out);
    }
    return lines;
}

struct Case {
    std::string name;
    kavelu::records::Query query;
    std::vector<std::string> flags;
};

void compare_search(const std::string& corpus, const std::string& folder, const Case& c, std::size_t threads = 1,
                    bool count_peer = false)
{
    std::vector<double> ours;
    std::vector<double> theirs;
    std::uint64_t hits = 0;
    // Turn about, so that a machine busier at one moment weighs on both alike.
    for (int run = 0; run < Runs; ++run) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        hits = 0;
        auto start = Clock::now();
        auto done = kavelu::search::search_workspace(folder, c.query, false, cancel, [&](const std::string& message) {
            if (message.starts_with(R"({"type":"done")"))
                hits = nlohmann::json::parse(message)["count"];
            return true;
        }, threads);
        ours.push_back(since(start));
        if (!done) {
            std::fprintf(stderr, "search: %s\n", kavelu::display_error(done.error()).c_str());
            std::exit(1);
        }
        std::vector<std::string> words { "rg", "-j" + std::to_string(threads), "--no-config" };
        words.insert(words.end(), DocumentType.begin(), DocumentType.end());
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        words.insert(words.end(), { "-e", c.query.pattern, folder });
        theirs.push_back(run_peer(words));
    }
    double a = median(ours);
    double b = median(theirs);
    std::string peer_count;
    if (count_peer) {
        std::vector<std::string> words { "rg", "-j1", "--no-config" };
        words.insert(words.end(), DocumentType.begin(), DocumentType.end());
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        words.insert(words.end(), { "-e", c.query.pattern, folder });
        peer_count = ", rg " + std::to_string(peer_lines(words));
    }
    std::printf("search-%s-%s: ours %.1f ms, rg -j%zu %.1f ms, ratio %.2f (%llu lines%s)\n", corpus.c_str(),
                c.name.c_str(), a, threads, b, a / b, static_cast<unsigned long long>(hits), peer_count.c_str());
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

    // Dates over the machine's documentation, by an expression that opens with "\b\d"
    // (Unicode's word characters and digits); rg with its own engine, Unicode's too.
    {
        std::filesystem::path docs = root / "docs";
        std::size_t files = copy_documentation(docs);
        std::printf("search-docs: %zu files of this machine's documentation\n", files);
        const Case dates { "regex-dates", { .pattern = "\\b\\d{4}-\\d{2}-\\d{2}\\b", .regex = true, .case_sensitive = true },
                           { "-s" } };
        compare_search("docs", docs.string(), dates, 1, true);
        compare_search("docs", docs.string(), dates, kavelu::search::search_threads(), true);
        std::filesystem::remove_all(docs);
    }

    // A real tree read on every thread a search takes, rg given as many.
    {
        std::size_t files = 0;
        std::filesystem::path real = root / "real";
        std::uint64_t size = copy_real_tree(real, std::uint64_t(1) << 30, files);
        std::printf("search-real-tree: %zu files, %.0f MiB of text from /usr/share\n", files,
                    static_cast<double>(size) / (1 << 20));
        compare_search("real-tree", real.string(), { "word", { .pattern = "penguin", .case_sensitive = true }, { "-F", "-s" } },
                       kavelu::search::search_threads());
        std::filesystem::remove_all(real);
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
