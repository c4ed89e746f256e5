// A 1 MiB Markdown corpus (README files of the front end's npm packages) exported as a
// PDF through a conversion job, from `convert` to the finished file (printed by the web
// engine off screen, then drawn again with its outline and links), against
// `chromium --headless --print-to-pdf` of the same exported page in the same run.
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
    double peer = best_seconds(2, [&] {
        auto profile = folder / ("chromium-" + std::to_string(std::rand()));
        std::string command = "chromium --headless" + sandbox + " --disable-gpu --no-first-run --disable-background-networking"
            " --disable-component-update --disable-sync --user-data-dir=" + profile.string() + " --no-pdf-header-footer"
            " --print-to-pdf=" + (folder / "chromium.pdf").string() + " file://" + page.string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "pdf-export: chromium failed\n");
        fs::remove_all(profile);
    });
    std::printf("pdf-export: ours %.2f s, chromium %.2f s, ratio %.2f\n", ours, peer, ours / peer);
    corpus.reset();
    pages.reset();
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return failed ? 1 : 0;
}
