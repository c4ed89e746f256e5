// A 1 MiB Markdown corpus (README files of the front end's npm packages) exported as a
// PDF through a conversion job, from `convert` to the finished file (printed by the web
// engine off screen, then drawn again with its outline and links), against
// `chromium --headless --print-to-pdf` of the same exported page in the same run: the
// time, and the files' sizes (the corpus and the repository's short README).
// Needs an X display; without one it starts a private Xvfb.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include "desktop_bench.h"
#include "export_job.h"
#include "page_views.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/linux/offscreen_print.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using kavelu::bench::start_bench_desktop;
using nlohmann::json;

int main()
{
    pid_t server = -1;
    if (!start_bench_desktop("pdf-export", server))
        return 1;
    auto corpus = kavelu::bench::open_export_corpus("pdf-export", 1u << 20);
    if (!corpus)
        return 1;
    auto& folder = corpus->folder;
    auto pages = kavelu::bench::capture_page_views();
    corpus->engine->pages.install(std::make_shared<kavelu::platform::DesktopPageCapturer>(pages),
                                  std::make_shared<kavelu::platform::DesktopPagePrinter>(pages, nullptr));
    // The job runs on its own thread; this one is the window thread it waits for.
    auto run_job = [&](const json& input) {
        return corpus->run_job(input, [] { while (g_main_context_iteration(nullptr, FALSE)) { } });
    };
    auto export_input = [&](const fs::path& path, const char* format) { return corpus->export_input(path, format); };
    auto page = folder / "out" / "corpus.html";
    if (run_job(export_input(page, "html")).value("state", "") != "done") {
        std::fprintf(stderr, "pdf-export: the page could not be exported\n");
        return 1;
    }
    bool failed = false;
    double ours = best_seconds(2, [&] {
        auto state = run_job(export_input(folder / "out" / "corpus.pdf", "pdf"));
        if (state.value("state", "") != "done") {
            std::fprintf(stderr, "pdf-export: %s\n", state.dump().c_str());
            failed = true;
        }
    });
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    auto chromium_print = [&](const fs::path& html, const fs::path& pdf) {
        auto profile = folder / ("chromium-" + std::to_string(std::rand()));
        std::string command = "chromium --headless" + sandbox + " --disable-gpu --no-first-run --disable-background-networking"
            " --disable-component-update --disable-sync --user-data-dir=" + profile.string() + " --no-pdf-header-footer"
            " --print-to-pdf=" + pdf.string() + " file://" + html.string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "pdf-export: chromium failed\n");
        fs::remove_all(profile);
    };
    double peer = best_seconds(2, [&] { chromium_print(page, folder / "chromium.pdf"); });
    std::printf("pdf-export: ours %.2f s, chromium %.2f s, ratio %.2f\n", ours, peer, ours / peer);

    // The files' sizes, the corpus and one short README, each against Chromium's print
    // of the same exported page: the fonts are where a PDF's bytes go.
    auto size_line = [&](const char* label, const fs::path& our_pdf, const fs::path& their_pdf) {
        std::error_code ec;
        double mine = double(fs::file_size(our_pdf, ec)) / 1024, theirs = double(fs::file_size(their_pdf, ec)) / 1024;
        std::printf("pdf-export size, %s: ours %.0f KB, chromium %.0f KB, ratio %.2f\n", label, mine, theirs,
                    theirs > 0 ? mine / theirs : 0.0);
    };
    size_line("1 MiB of READMEs", folder / "out" / "corpus.pdf", folder / "chromium.pdf");
    auto short_file = folder / "readme.md";
    fs::copy_file(fs::path(KAVELU_SOURCE_DIR) / "README.md", short_file, fs::copy_options::overwrite_existing);
    auto opened = corpus->ask({ { "type", "open" }, { "path", short_file.string() } });
    auto short_input = [&](const fs::path& path, const char* format) {
        return json { { "kind", "export" }, { "id", opened["id"] }, { "revision", opened["revision"] }, { "path", path.string() },
                      { "format", format } };
    };
    auto short_page = folder / "out" / "readme.html";
    if (run_job(short_input(short_page, "html")).value("state", "") != "done"
        || run_job(short_input(folder / "out" / "readme.pdf", "pdf")).value("state", "") != "done") {
        std::fprintf(stderr, "pdf-export: the README could not be exported\n");
        failed = true;
    } else {
        chromium_print(short_page, folder / "readme-chromium.pdf");
        size_line("the repository's README", folder / "out" / "readme.pdf", folder / "readme-chromium.pdf");
    }
    corpus.reset();
    pages.reset();
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return failed ? 1 : 0;
}
