// A 20 MiB Word document taken in as Markdown through a conversion job, from
// `convert` to the finished Markdown with its pictures behind placeholders, against
// `pandoc -f docx -t markdown` on the same file in the same run. The document is what
// LibreOffice makes of the front end's concatenated README files (rendered to HTML by
// pandoc) with pictures among them, so that the package weighs 20 MiB while its text
// stays within what an import takes. Prints seconds and ours ÷ pandoc.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "readme_corpus.h"
#include "timing.h"

#include "assets/png_writer.h"
#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "text/base64.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using nlohmann::json;

namespace {

// LibreOffice takes time that grows faster than the text, so the text stays at 1 MiB.
constexpr std::size_t TextBytes = 1u << 20;
constexpr std::uint64_t PackageBytes = 20u << 20;
constexpr unsigned PictureSide = 420;

// A picture of noise, which no compression shrinks: its bytes weigh in the package
// as they stand.
std::string noise_picture(std::mt19937& random)
{
    std::string rgba(std::size_t(PictureSide) * PictureSide * 4, '\0');
    for (auto& byte : rgba)
        byte = char(random());
    return kavelu::assets::encode_rgba_png(PictureSide, PictureSide, rgba, kavelu::assets::RowFilter::Sub).value();
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

}

int main()
{
    auto folder = fs::temp_directory_path() / ("kavelu-bench-docx-import-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto markdown = folder / "corpus.md";
    auto page = folder / "corpus.html";
    auto docx = folder / "corpus.docx";
    std::ofstream(markdown, std::ios::binary) << kavelu::bench::readme_corpus(TextBytes);
    if (!run("pandoc -f gfm -t html -s --metadata title=corpus '" + markdown.string() + "' -o '" + page.string() + "' 2>/dev/null")) {
        std::printf("docx-import: pandoc not installed\n");
        return 0;
    }
    // Pictures after every so many paragraphs, until the package would weigh 20 MiB.
    std::string html = kavelu::bench::read_file(page);
    std::mt19937 random(7);
    std::string picture = noise_picture(random);
    std::size_t pictures = std::size_t((PackageBytes - TextBytes / 2) / picture.size()) + 1;
    std::size_t paragraphs = 0;
    for (auto at = html.find("</p>"); at != std::string::npos; at = html.find("</p>", at + 4))
        ++paragraphs;
    std::size_t every = std::max<std::size_t>(1, paragraphs / (pictures + 1)), seen = 0, placed = 0;
    for (auto at = html.find("</p>"); at != std::string::npos && placed < pictures; at = html.find("</p>", at + 4)) {
        if (++seen % every)
            continue;
        picture = noise_picture(random);
        std::string tag = "<img alt=\"noise " + std::to_string(placed) + "\" src=\"data:image/png;base64,"
            + kavelu::text::base64_encode(picture) + "\">";
        html.insert(at, tag);
        at += tag.size();
        ++placed;
    }
    std::ofstream(page, std::ios::binary | std::ios::trunc) << html;
    auto profile = folder / "profile";
    if (!run("soffice -env:UserInstallation=file://" + profile.string() + " --headless --infilter=\"HTML (StarWriter)\""
             " --convert-to docx:\"MS Word 2007 XML\" --outdir '" + folder.string() + "' '" + page.string() + "' >/dev/null 2>&1")
        || !fs::exists(docx)) {
        std::printf("docx-import: LibreOffice could not convert the corpus\n");
        fs::remove_all(folder);
        return 0;
    }

    auto created = kavelu::startup::create_engine(folder / "data", nullptr);
    if (!created) {
        std::fprintf(stderr, "docx-import: no engine\n");
        return 1;
    }
    auto engine = *created;
    auto ask = [&](const json& request) { return kavelu::requests::answer_request(*engine, "main", request); };
    json input = { { "kind", "import" }, { "path", docx.string() } };
    bool failed = false;
    std::size_t markdown_bytes = 0;
    double ours = best_seconds(3, [&] {
        auto id = ask({ { "type", "convert" }, { "input", input } });
        json state;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = ask({ { "type", "conversion" }, { "id", id } });
        } while (state.value("state", "") == "running");
        if (state.value("state", "") != "done") {
            std::fprintf(stderr, "docx-import: %s\n", state.dump().substr(0, 400).c_str());
            failed = true;
        } else {
            markdown_bytes = state["markdown"].get<std::string>().size();
        }
        ask({ { "type", "releaseConversion" }, { "id", id } });
    });
    double peer = best_seconds(1, [&] {
        if (!run("pandoc -f docx -t markdown '" + docx.string() + "' -o '" + (folder / "pandoc.md").string() + "' 2>/dev/null"))
            std::fprintf(stderr, "docx-import: pandoc failed\n");
    });
    std::fprintf(stderr, "docx-import: %.1f MiB package, %zu pictures, %.1f MiB of Markdown\n",
                 double(fs::file_size(docx)) / 1048576, placed, double(markdown_bytes) / 1048576);
    std::printf("docx-import: ours %.2f s, pandoc %.2f s, ratio %.2f\n", ours, peer, ours / peer);
    engine.reset();
    fs::remove_all(folder);
    return failed ? 1 : 0;
}
