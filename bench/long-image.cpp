// A 300 KB Markdown corpus (README files of the front end's npm packages) drawn as a
// long image of "3:4" pages at 1080 pixels and scale 3 through `publishLongImage`
// (rendered, captured off screen stretch by stretch, cut and encoded), against
// `chromium --headless --screenshot` of the same capture page at the same size
// (360 CSS pixels wide, scale 3, the whole page height) in the same run. Chromium
// draws at most about 16,000 pixels in one screenshot, so it takes the page in as
// many screenshots as that needs, the page moved up for each. Ratio = ours ÷ chromium.
// A second line gives where the best run's time went and its pages per second.
// Needs an X display; without one it starts a private Xvfb.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>

#include "desktop_bench.h"
#include "export_job.h"
#include "page_views.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/linux/offscreen_print.h"
#include "publish/long_image.h"
#include "text/base64.h"

namespace fs = std::filesystem;
using kavelu::bench::best_seconds;
using kavelu::bench::start_bench_desktop;
using nlohmann::json;

namespace {

// The desktop capturer, noting the first page it is asked for and that page's height.
class NotingCapturer : public kavelu::platform::PageCapturer {
public:
    explicit NotingCapturer(std::shared_ptr<kavelu::platform::PageCapturer> inner) : m_inner(std::move(inner)) { }
    kavelu::Result<kavelu::platform::PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                                         const std::optional<kavelu::platform::CaptureClip>& clip) override
    {
        return note(html, m_inner->capture(html, width, scale, clip));
    }
    kavelu::Result<kavelu::platform::PageCapture> capture_pixels(const std::string& html, std::uint32_t width, float scale,
                                                                const std::optional<kavelu::platform::CaptureClip>& clip) override
    {
        return note(html, m_inner->capture_pixels(html, width, scale, clip));
    }
    std::uint32_t max_capture_height() const override { return m_inner->max_capture_height(); }
    void release() override { m_inner->release(); }

    kavelu::Result<kavelu::platform::PageCapture> note(const std::string& html, kavelu::Result<kavelu::platform::PageCapture> captured)
    {
        std::lock_guard lock(m_mutex);
        if (captured && page.empty()) {
            page = html;
            height = captured->layout.height;
        }
        return captured;
    }

    std::mutex m_mutex;
    std::string page;
    std::uint32_t height { 0 };

private:
    std::shared_ptr<kavelu::platform::PageCapturer> m_inner;
};

}

int main()
{
    pid_t server = -1;
    if (!start_bench_desktop("long-image", server))
        return 1;
    auto corpus = kavelu::bench::open_export_corpus("long-image", 300u << 10);
    if (!corpus)
        return 1;
    auto& folder = corpus->folder;
    auto pages = kavelu::bench::capture_page_views();
    auto noting = std::make_shared<NotingCapturer>(std::make_shared<kavelu::platform::DesktopPageCapturer>(pages));
    corpus->engine->pages.install(noting, std::make_shared<kavelu::platform::DesktopPagePrinter>(pages, nullptr));

    bool failed = false;
    int run = 0;
    std::size_t page_count = 0;
    kavelu::publish::LongImageStages last {};
    kavelu::publish::LongImageStages best {};
    double best_run = 1e30;
    kavelu::publish::set_long_image_stage_hook([&](const kavelu::publish::LongImageStages& stages) { last = stages; });
    double ours = best_seconds(2, [&] {
        auto started = std::chrono::steady_clock::now();
        // A watermark of its own for each run, so that no run is answered from the cache.
        json request = { { "type", "publishLongImage" }, { "id", corpus->opened["id"] },
                         { "revision", corpus->opened["revision"] }, { "preset", "long-image" },
                         { "long", { { "ratio", "3:4" }, { "width", 1080 }, { "scale", 3 }, { "pageNumbers", true },
                                     { "watermark", "run " + std::to_string(++run) } } } };
        std::atomic<bool> done { false };
        json reply;
        std::thread worker([&] {
            reply = corpus->ask(request);
            done = true;
        });
        while (!done) {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        if (!reply.contains("pages")) {
            std::fprintf(stderr, "long-image: %s\n", reply.dump().substr(0, 300).c_str());
            failed = true;
            return;
        }
        page_count = reply["pages"].size();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (took < best_run) {
            best_run = took;
            best = last;
        }
        // KAVELU_BENCH_PAGES names a folder that keeps the first run's pages, so that two
        // builds' drawings of the corpus can be compared.
        const char* keep = std::getenv("KAVELU_BENCH_PAGES");
        if (keep && run == 1) {
            fs::create_directories(keep);
            for (std::size_t k = 0; k < page_count; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "page-%03zu.png", k + 1);
                auto png = kavelu::text::base64_decode(reply["pages"][k]["png"].get<std::string>());
                std::ofstream(fs::path(keep) / name, std::ios::binary) << png.value_or("");
            }
        }
    });
    if (failed || noting->page.empty())
        return 1;

    // Chromium's pieces: at most 5,400 CSS pixels (16,200 pixels at scale 3) each.
    constexpr std::uint32_t Piece = 5400;
    std::uint32_t height = std::max<std::uint32_t>(noting->height, 1);
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    std::vector<fs::path> piece_pages;
    for (std::uint32_t top = 0; top < height; top += Piece) {
        std::string page = noting->page;
        auto head = page.find("</head>");
        page.insert(head, "<style>html{margin-top:-" + std::to_string(top) + "px!important}</style>");
        auto path = folder / ("piece-" + std::to_string(top) + ".html");
        std::ofstream(path, std::ios::binary) << page;
        piece_pages.push_back(path);
    }
    double peer = best_seconds(1, [&] {
        for (std::size_t i = 0; i < piece_pages.size(); ++i) {
            std::uint32_t tall = std::min(Piece, height - std::uint32_t(i) * Piece);
            auto profile = folder / ("chromium-" + std::to_string(i));
            std::string command = "chromium --headless" + sandbox + " --disable-gpu --no-first-run --disable-background-networking"
                " --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=3"
                " --user-data-dir=" + profile.string() + " --window-size=360," + std::to_string(tall) +
                " --screenshot=" + (folder / ("chromium-" + std::to_string(i) + ".png")).string() + " file://" +
                piece_pages[i].string() + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "long-image: chromium failed\n");
            fs::remove_all(profile);
        }
    });
    std::fprintf(stderr, "long-image: %zu pages of a page %u CSS pixels tall; chromium took %zu screenshots\n",
                 page_count, height, piece_pages.size());
    std::printf("long-image: ours %.2f s, chromium %.2f s, ratio %.2f\n", ours, peer, ours / peer);
    std::printf("long-image stages: render %.2f s, capture %.2f s, cut %.2f s, encode %.2f s on %zu threads, "
                "%.1f pages/s (%zu pages)\n",
                best.render, best.capture, best.cut, best.encode, best.encoders,
                ours > 0 ? double(page_count) / ours : 0.0, page_count);
    kavelu::publish::set_long_image_stage_hook({});
    corpus.reset();
    noting.reset();
    pages.reset();
    while (g_main_context_iteration(nullptr, FALSE)) { }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return 0;
}
