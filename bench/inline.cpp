// Style inlining against juice: the article HTML of README renderings (cmark-gfm of
// the front end's package READMEs, concatenated) of 1 MiB and 10 MiB, with a look
// sheet and the Node.js API page style sheet, flattened and inlined by the engine and
// by juice (Node.js, bench/node_modules) on the same files in the same run.
// Then how the time grows with the length of one real page: the body of the Node.js
// API page that holds every module (all.html) cut at a paragraph end at 1, 2, 4 and
// 8 MiB (repeated where the installed page is shorter), with the page's own sheet in
// a style element of the article (so `#apicontent:has(> .api_stability) a` reaches
// the cascade as written) under the look sheet; the last line is the time a byte
// takes at 8 MiB over the time it takes at 1 MiB, which stays near 1 while the
// inlining grows in proportion to the length.
// KAVELU_BENCH_QUICK=1 measures the 1 MiB article only.
//   inline: ours X MB/s, juice Y MB/s, speed ratio Z
//   inline node page N MiB: ours X ms, juice Y ms, ratio Z
//   inline growth 8 MiB over 8 x 1 MiB: ours X, juice Y, ratio Z

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// The body of a page (what lies inside its body element), repeated up to `size`
// bytes and cut after the first paragraph that ends there.
std::string body_of(const std::string& page, std::size_t size)
{
    std::size_t open = page.find("<body");
    open = open == std::string::npos ? std::string::npos : page.find('>', open);
    std::size_t close = page.rfind("</body>");
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return {};
    std::string_view body(page.data() + open + 1, close - open - 1);
    if (body.empty())
        return {};
    std::string html;
    std::size_t cut = std::string::npos;
    while (cut == std::string::npos && html.size() <= 2 * size) {
        html += body;
        if (html.size() > size)
            cut = html.find("</p>", size);
    }
    if (cut != std::string::npos)
        html.resize(cut + 4);
    return html;
}

struct Timed {
    double ours = 0, juice = 0;
};

// The engine's median time over `runs` and juice's over `juice_runs` on one article.
std::optional<Timed> time_both(const std::string& css, const fs::path& sheet, const std::string& html, const fs::path& file,
                               int runs, int juice_runs)
{
    publish::Preset preset;
    preset.inline_styles = true;
    preset.theme.fonts = publish::Fonts::Inherit;
    std::ofstream(file, std::ios::binary) << html;
    std::vector<double> times;
    std::size_t written = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto flat = publish::flatten_stylesheet(css, "en", html);
        auto nodes = publish::inline_stylesheet(html, flat.css, "en", preset);
        if (!nodes) {
            std::fprintf(stderr, "inline: %s\n", nodes.error().text().c_str());
            return std::nullopt;
        }
        written = publish::nodes_html(*nodes).size();
        times.push_back(since(start));
    }
    if (written < html.size()) {
        std::fprintf(stderr, "inline: the inlined article is shorter than the article\n");
        return std::nullopt;
    }
    std::string peer = run_output("node '" KAVELU_SOURCE_DIR "/bench/inline-juice.mjs' " + std::to_string(juice_runs) + " '"
                                  + sheet.string() + "' '" + file.string() + "'");
    double theirs = 0;
    if (std::sscanf(peer.c_str() + std::min(peer.size(), peer.find(' ') + 1), "%lf", &theirs) != 1 || theirs <= 0) {
        std::fprintf(stderr, "inline: juice gave no time: %s\n", peer.c_str());
        return std::nullopt;
    }
    return Timed { median(times), theirs };
}

}

int main()
{
    bool quick = std::getenv("KAVELU_BENCH_QUICK") != nullptr;
    fs::path folder = fs::temp_directory_path() / ("kavelu-bench-inline-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct Remove {
        fs::path folder;
        ~Remove()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove { folder };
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
    double bytes = 0, ours_ms = 0, juice_ms = 0;
    for (std::size_t size : sizes) {
        std::string html = article_of(rendered, size);
        bool large = size > (1u << 20);
        auto timed = time_both(css, sheet, html, folder / ("article-" + std::to_string(size) + ".html"), large ? 3 : 5, large ? 1 : 3);
        if (!timed)
            return 1;
        std::fprintf(stderr, "inline %zu bytes: ours %.1f ms, juice %.1f ms\n", html.size(), timed->ours, timed->juice);
        bytes += double(html.size());
        ours_ms += timed->ours;
        juice_ms += timed->juice;
    }
    double ours = bytes / 1e6 / (ours_ms / 1000), juice = bytes / 1e6 / (juice_ms / 1000);
    std::printf("inline: ours %.2f MB/s, juice %.2f MB/s, speed ratio %.2f\n", ours, juice, ours / juice);
    std::fflush(stdout);

    if (!quick) {
        // The page's sheet comes in the article's own style element, as a writer's
        // HTML brings one: it reaches the cascade as written, `:has()` and all.
        std::string page = read_file("/usr/share/doc/nodejs/api/all.html");
        std::string page_css = read_file("/usr/share/doc/nodejs/api/assets/style.css");
        if (page.empty() || page_css.empty()) {
            std::fprintf(stderr, "inline: the Node.js API page /usr/share/doc/nodejs/api/all.html or its sheet is missing\n");
            return 1;
        }
        std::string look = read_file(fs::path(KAVELU_SOURCE_DIR) / "bench/data/inline-look.css");
        fs::path look_sheet = folder / "look.css";
        std::ofstream(look_sheet, std::ios::binary) << look;
        // The time a byte takes at the first size and at the last.
        double first = 0, last = 0, juice_first = 0, juice_last = 0;
        for (std::size_t mib : { 1u, 2u, 4u, 8u }) {
            std::string body = body_of(page, mib << 20);
            if (body.empty()) {
                std::fprintf(stderr, "inline: the Node.js API page has no body\n");
                return 1;
            }
            std::string html = "<style>" + page_css + "</style>" + body;
            auto timed = time_both(look, look_sheet, html, folder / ("node-" + std::to_string(mib) + ".html"), 3, 1);
            if (!timed)
                return 1;
            std::printf("inline node page %zu MiB: ours %.0f ms, juice %.0f ms, ratio %.2f\n", mib, timed->ours, timed->juice,
                        timed->ours / timed->juice);
            std::fflush(stdout);
            double per_byte = timed->ours / double(html.size()), juice_per_byte = timed->juice / double(html.size());
            if (mib == 1) {
                first = per_byte;
                juice_first = juice_per_byte;
            }
            last = per_byte;
            juice_last = juice_per_byte;
        }
        std::printf("inline growth 8 MiB over 8 x 1 MiB: ours %.2f, juice %.2f, ratio %.2f\n", last / first, juice_last / juice_first,
                    (last / first) / (juice_last / juice_first));
    }
    return 0;
}
