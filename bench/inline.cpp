// Style inlining against juice: the article HTML of README renderings (cmark-gfm of
// the front end's package READMEs, concatenated) of 1 MiB and 10 MiB, with a look
// sheet and the Node.js API page style sheet, flattened and inlined by the engine and
// by juice (Node.js, bench/node_modules) on the same files in the same run.
// KAVELU_BENCH_QUICK=1 measures the 1 MiB article only.
//   inline: ours X MB/s, juice Y MB/s, speed ratio Z

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "peer_timing.h"
#include "publish/dom.h"
#include "publish/inline/flatten.h"
#include "publish/inline/inliner.h"
#include "readme_corpus.h"
#include "timing.h"

using namespace kavelu;
using namespace kavelu::bench;

namespace {

namespace fs = std::filesystem;

std::string run_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// README renderings repeated up to `size` bytes, cut before a heading.
std::string article_of(const std::string& rendered, std::size_t size)
{
    std::string html;
    while (html.size() < size)
        html += rendered;
    std::size_t cut = html.rfind("\n<h", size);
    html.resize(cut == std::string::npos ? size : cut + 1);
    return html;
}

}

int main()
{
    bool quick = std::getenv("KAVELU_BENCH_QUICK") != nullptr;
    fs::path folder = fs::temp_directory_path() / ("kavelu-bench-inline-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path markdown = folder / "corpus.md";
    std::ofstream(markdown, std::ios::binary) << readme_corpus(4u << 20);
    std::string rendered = run_output("cmark-gfm -e table -e strikethrough -e autolink -e tasklist '" + markdown.string() + "'");
    if (rendered.empty()) {
        std::fprintf(stderr, "inline: cmark-gfm gave no HTML\n");
        return 1;
    }
    std::string css = read_file(fs::path(KAVELU_SOURCE_DIR) / "bench/data/inline-look.css")
        + read_file("/usr/share/doc/nodejs/api/assets/style.css");
    fs::path sheet = folder / "sheet.css";
    std::ofstream(sheet, std::ios::binary) << css;

    std::vector<std::size_t> sizes { 1u << 20 };
    if (!quick)
        sizes.push_back(10u << 20);
    publish::Preset preset;
    preset.inline_styles = true;
    preset.theme.fonts = publish::Fonts::Inherit;

    double bytes = 0, ours_ms = 0, juice_ms = 0;
    for (std::size_t size : sizes) {
        std::string html = article_of(rendered, size);
        fs::path file = folder / ("article-" + std::to_string(size) + ".html");
        std::ofstream(file, std::ios::binary) << html;
        int runs = size > (1u << 20) ? 3 : 5;
        std::vector<double> times;
        std::size_t written = 0;
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            auto flat = publish::flatten_stylesheet(css, "en", html);
            auto nodes = publish::inline_stylesheet(html, flat.css, "en", preset);
            if (!nodes) {
                std::fprintf(stderr, "inline: %s\n", nodes.error().text().c_str());
                return 1;
            }
            written = publish::nodes_html(*nodes).size();
            times.push_back(since(start));
        }
        if (written < html.size()) {
            std::fprintf(stderr, "inline: the inlined article is shorter than the article\n");
            return 1;
        }
        std::string peer = run_output("node '" KAVELU_SOURCE_DIR "/bench/inline-juice.mjs' " + std::to_string(size > (1u << 20) ? 1 : 3)
                                      + " '" + sheet.string() + "' '" + file.string() + "'");
        double theirs = 0;
        if (std::sscanf(peer.c_str() + std::min(peer.size(), peer.find(' ') + 1), "%lf", &theirs) != 1 || theirs <= 0) {
            std::fprintf(stderr, "inline: juice gave no time: %s\n", peer.c_str());
            return 1;
        }
        std::fprintf(stderr, "inline %zu bytes: ours %.1f ms, juice %.1f ms\n", html.size(), median(times), theirs);
        bytes += double(html.size());
        ours_ms += median(times);
        juice_ms += theirs;
    }
    fs::remove_all(folder);
    double ours = bytes / 1e6 / (ours_ms / 1000), juice = bytes / 1e6 / (juice_ms / 1000);
    std::printf("inline: ours %.2f MB/s, juice %.2f MB/s, speed ratio %.2f\n", ours, juice, ours / juice);
    return 0;
}
