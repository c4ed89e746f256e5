// Parse and render to HTML against cmark-gfm and md4c, on the same files in the same
// run: a corpus of real texts (the CommonMark specification and the README files of
// the front end's npm packages) at 10 MiB and 100 MiB, inline-dense texts (a GFM
// table, a quoted e-mail thread) and pathological inputs at 1 MiB and 4 MiB, whose
// speed should not fall as they grow. Ours is timed like cmark-gfm: read the file,
// parse, render, write the HTML to /dev/null. md4c's command-line program is not
// packaged, so its HTML renderer is linked and timed in this process the same way,
// with tables, strikethrough and task lists on, its runs and ours taking turns; of
// three rounds of turns, the one whose ratio is the median is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "timing.h"

#if KAVELU_HAVE_MD4C
#include <md4c-html.h>
#include <md4c.h>
#endif

#include "markdown/html_renderer.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using kavelu::bench::read_file;
using namespace kavelu::markdown;

namespace {

constexpr Option gfm = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists;
constexpr const char* peer_command = "cmark-gfm --unsafe -e table -e strikethrough -e tasklist -e footnotes";


std::string real_texts()
{
    fs::path root = KAVELU_SOURCE_DIR;
    std::string text = read_file(root / "ui/node_modules/commonmark-spec/spec.txt");
    std::vector<fs::path> readmes;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "ui/node_modules", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (it->is_regular_file() && name.starts_with("readme") && name.ends_with(".md"))
            readmes.push_back(it->path());
    }
    std::sort(readmes.begin(), readmes.end());
    for (const auto& p : readmes)
        text += "\n\n" + read_file(p);
    return text;
}

std::string repeat_to(const std::string& unit, size_t size)
{
    std::string out;
    out.reserve(size);
    while (out.size() < size)
        out.append(unit, 0, std::min(unit.size(), size - out.size()));
    return out;
}


void ours_once(const fs::path& file)
{
    auto text = read_file(file);
    auto html = render_html(text, gfm);
    FILE* out = std::fopen("/dev/null", "wb");
    std::fwrite(html.data(), 1, html.size(), out);
    std::fclose(out);
}

double peer(const fs::path& file, int runs)
{
    std::string command = std::string(peer_command) + " '" + file.string() + "' > /dev/null";
    return best_seconds(runs, [&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "markdown: cmark-gfm failed on %s\n", file.c_str());
    });
}

#if KAVELU_HAVE_MD4C
void md4c_out(const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    static_cast<std::string*>(userdata)->append(text, size);
}

void md4c_once(const fs::path& file)
{
    constexpr unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    auto text = read_file(file);
    std::string html;
    html.reserve(text.size() + text.size() / 4);
    if (md_html(text.data(), MD_SIZE(text.size()), md4c_out, &html, flags, 0) != 0)
        std::fprintf(stderr, "markdown: md4c failed on %s\n", file.c_str());
    FILE* out = std::fopen("/dev/null", "wb");
    std::fwrite(html.data(), 1, html.size(), out);
    std::fclose(out);
}
#endif

// The best time of each, ours and md4c taking turns run by run, so that a change in
// the machine's load falls on both alike. Each run starts from a trimmed heap, as in
// a fresh process: otherwise one run finds the pages the other's last run left
// behind, or pays for those it gave back, and that swings the ratio by a third.
// A case done in a few milliseconds takes more turns (up to a quarter of a second of
// each side's time), so that its best is as sure as a long case's.
std::pair<double, double> ours_and_md4c(const fs::path& file, int runs)
{
    constexpr int MostRuns = 30;
    constexpr double EnoughSeconds = 0.25;
    double best_ours = 1e30, best_md4c = 1e30, total_ours = 0, total_md4c = 0;
    for (int i = 0; i < runs || (i < MostRuns && std::min(total_ours, total_md4c) < EnoughSeconds); ++i) {
        malloc_trim(0);
        double ours = best_seconds(1, [&] { ours_once(file); });
        best_ours = std::min(best_ours, ours);
        total_ours += ours;
#if KAVELU_HAVE_MD4C
        malloc_trim(0);
        double md4c = best_seconds(1, [&] { md4c_once(file); });
        best_md4c = std::min(best_md4c, md4c);
        total_md4c += md4c;
#else
        total_md4c = total_ours;
#endif
    }
    return {best_ours, best_md4c};
}

// On a busy machine one round's best can still fall on a lucky run of one side (a
// long text's pages came without the system compacting memory first) and swing the
// ratio by a fifth from one run of the benchmark to the next: the round whose ratio is
// the median of three is the one printed.
std::pair<double, double> median_round(const fs::path& file, int runs)
{
    constexpr int Rounds = 3;
    std::pair<double, double> rounds[Rounds];
    for (auto& round : rounds)
        round = ours_and_md4c(file, runs);
    std::sort(std::begin(rounds), std::end(rounds),
              [](const auto& a, const auto& b) { return a.second / a.first < b.second / b.first; });
    return rounds[Rounds / 2];
}

// Words given on the command line pick the cases whose names hold one of them (for a
// profile of a few); without any, every case runs.
std::vector<std::string> chosen_cases;

bool chosen(const std::string& name)
{
    if (chosen_cases.empty())
        return true;
    return std::any_of(chosen_cases.begin(), chosen_cases.end(),
                       [&](const std::string& word) { return name.find(word) != std::string::npos; });
}

void compare(const std::string& name, const std::string& text, const fs::path& folder, int runs, bool have_peer)
{
    if (!chosen(name))
        return;
    auto file = folder / (name + ".md");
    std::ofstream(file, std::ios::binary) << text;
    double mb = double(text.size()) / 1e6;
    auto [our_seconds, md4c_seconds] = median_round(file, runs);
    double our_speed = mb / our_seconds;
    if (have_peer) {
        double peer_speed = mb / peer(file, runs);
        std::printf("%s: ours %.1f MB/s, cmark-gfm %.1f MB/s, speed ratio %.2f\n", name.c_str(), our_speed, peer_speed,
                    our_speed / peer_speed);
    } else {
        std::printf("%s: ours %.1f MB/s, cmark-gfm not installed\n", name.c_str(), our_speed);
    }
#if KAVELU_HAVE_MD4C
    double md4c_speed = mb / md4c_seconds;
    std::printf("%s vs md4c: ours %.1f MB/s, md4c %.1f MB/s, speed ratio %.2f\n", name.c_str(), our_speed, md4c_speed,
                our_speed / md4c_speed);
#else
    std::printf("%s vs md4c: md4c's library (libmd4c-html0-dev, libmd4c-dev) not installed\n", name.c_str());
#endif
    std::fflush(stdout);
    fs::remove(file);
}

// A GFM table of short cells holding emphasis, code and links.
std::string dense_table(size_t size)
{
    std::string out = "| name | kind | note | link |\n|---|:---|:---:|---:|\n";
    for (size_t row = 0; out.size() < size; ++row) {
        auto n = std::to_string(row);
        out += "| *item " + n + "* | `code_" + n + "` | **bold** and _em_ | [site](https://example.com/" + n +
               " \"t\") |\n";
    }
    out.resize(size);
    return out;
}

// A quoted e-mail thread: replies nest `> >` quotes whose lines carry emphasis, code
// and links.
std::string quoted_thread(size_t size)
{
    std::string out;
    for (size_t message = 0; out.size() < size; ++message) {
        auto n = std::to_string(message);
        out += "On day " + n + ", someone wrote:\n\n";
        for (int depth = 3; depth >= 1; --depth) {
            std::string prefix;
            for (int d = 0; d < depth; ++d)
                prefix += "> ";
            out += prefix + "I *think* the `build_" + n + "` step should **not** run twice;\n";
            out += prefix + "see [the log](https://example.com/log/" + n + ") and _the notes_.\n";
            out += prefix + "\n";
        }
        out += "Thanks, **agreed** — see `fix_" + n + "`.\n\n";
    }
    out.resize(size);
    return out;
}

std::string backtick_runs(size_t size)
{
    std::string out;
    for (size_t n = 1; out.size() < size; ++n)
        out += std::string(n, '`') + "a";
    out.resize(size);
    return out;
}

}

int main(int argc, char** argv)
{
    chosen_cases.assign(argv + 1, argv + argc);
    bool have_peer = std::system("command -v cmark-gfm > /dev/null 2>&1") == 0;
    auto folder = fs::temp_directory_path() / ("kavelu-bench-markdown-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto corpus = real_texts();
    std::printf("markdown: %u cores\n", std::thread::hardware_concurrency());
    compare("markdown 10 MiB corpus", repeat_to(corpus, 10u << 20), folder, 9, have_peer);
    compare("markdown 100 MiB corpus", repeat_to(corpus, 100u << 20), folder, 5, have_peer);
    for (size_t mib : {1, 4}) {
        compare("markdown table " + std::to_string(mib) + " MiB", dense_table(mib << 20), folder, 5, have_peer);
        compare("markdown quoted thread " + std::to_string(mib) + " MiB", quoted_thread(mib << 20), folder, 5,
                have_peer);
    }

    struct Case {
        const char* name;
        std::function<std::string(size_t)> make;
    };
    const Case cases[] = {
        {"nested quotes", [](size_t n) { return std::string(n, '>'); }},
        {"nested lists", [](size_t n) { return repeat_to("- ", n); }},
        {"quote lines", [](size_t n) { return repeat_to("> > > > > > > > a\n", n); }},
        {"star run", [](size_t n) { return std::string(n, '*'); }},
        {"star openers", [](size_t n) { return repeat_to("*a ", n); }},
        {"strong and emphasis", [](size_t n) { return repeat_to("**a *b ", n); }},
        {"open brackets", [](size_t n) { return std::string(n, '['); }},
        {"nested links", [](size_t n) { return repeat_to("[a", n / 2) + repeat_to("](b)", n / 2); }},
        {"unclosed links", [](size_t n) { return repeat_to("[a](", n); }},
        {"backtick runs", [](size_t n) { return backtick_runs(n); }},
        {"unclosed code", [](size_t n) { return repeat_to("`a", n); }},
        {"unclosed comments", [](size_t n) { return "a " + repeat_to("<!-- ", n); }},
    };
    for (const auto& c : cases) {
        for (size_t mib : {1, 4}) {
            auto name = "markdown " + std::string(c.name) + " " + std::to_string(mib) + " MiB";
            compare(name, c.make(mib << 20), folder, 5, have_peer);
        }
    }
    fs::remove_all(folder);
    return 0;
}
