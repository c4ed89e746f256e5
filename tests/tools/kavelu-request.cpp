// Runs the engine without windows over a data folder: one JSON request line in on
// standard input, one JSON reply line out on standard output, flushed at once so a
// reader sees every reply the moment its request is done. A line
// {"window": W, "command": "search", "id": ID, "query": {…}} runs a workspace search:
// each channel message comes out as {"channel": <message>}, then the reply line.
//
// With `--desktop` first, the GTK main loop runs on the main thread and the desktop's
// page capturer and printer are installed, as the program does at set-up, so pages are
// drawn off screen (under Xvfb in tests); the requests are read on a thread of their
// own, and the tool ends when its input does.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "history/upkeep.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"

#ifdef KAVELU_REQUEST_DESKTOP
#include <gtk/gtk.h>

#include "platform/linux/main_loop.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/linux/offscreen_print.h"
#include "webui/capture_pages.h"
#endif
#ifdef KAVELU_REQUEST_KEYRING
#include "platform/linux/secret_store.h"
#endif

namespace {

void answer_lines(kavelu::Engine& engine)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        auto searched = kavelu::requests::answer_search_line(engine, line, [](const std::string& message) {
            std::string out = "{\"channel\":" + message + "}\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        });
        auto reply = searched ? std::move(*searched) : kavelu::requests::answer_request_line(engine, line);
        std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

}

int main(int argc, char** argv)
{
    bool desktop = false;
    bool keyring = false;
    int next = 1;
    for (; next < argc - 1; ++next) {
        if (std::strcmp(argv[next], "--desktop") == 0)
            desktop = true;
        else if (std::strcmp(argv[next], "--keyring") == 0)
            keyring = true;
        else
            break;
    }
    if (next != argc - 1) {
        std::fprintf(stderr, "usage: kavelu-request [--desktop] [--keyring] DATA_FOLDER\n");
        return 2;
    }
    const char* folder = argv[next];
#ifndef KAVELU_REQUEST_DESKTOP
    if (desktop) {
        std::fprintf(stderr, "kavelu-request was built without the desktop\n");
        return 2;
    }
#else
    if (desktop && !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "kavelu-request --desktop: no display\n");
        return 1;
    }
#endif
#ifndef KAVELU_REQUEST_KEYRING
    if (keyring) {
        std::fprintf(stderr, "kavelu-request was built without the Secret Service\n");
        return 2;
    }
#endif
    auto engine = kavelu::startup::create_engine(folder, nullptr);
    if (!engine) {
        std::fprintf(stderr, "%s\n", kavelu::display_error(engine.error()).c_str());
        return 1;
    }
#ifdef KAVELU_REQUEST_KEYRING
    if (keyring)
        (*engine)->credential_store = std::make_shared<kavelu::platform::SecretServiceStore>();
#endif
    // The daily upkeep runs here as in the program.
    kavelu::history::spawn_history_maintenance(*engine);
    if (!desktop) {
        answer_lines(**engine);
        return 0;
    }
#ifdef KAVELU_REQUEST_DESKTOP
    auto pages = std::make_shared<kavelu::platform::OffscreenPages>(
        [](const kavelu::platform::SchemeRequest& request, kavelu::platform::SchemeResponder respond) {
            respond(kavelu::webui::serve_capture_page(request));
        });
    (*engine)->pages.install(std::make_shared<kavelu::platform::DesktopPageCapturer>(pages),
                             std::make_shared<kavelu::platform::DesktopPagePrinter>(pages, nullptr));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread reader([&] {
        answer_lines(**engine);
        kavelu::platform::post_to_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    reader.join();
    g_main_loop_unref(loop);
    // The capturer's views close on the main loop.
    (*engine)->pages.install(nullptr, nullptr);
    pages.reset();
    while (g_main_context_iteration(nullptr, FALSE)) { }
#endif
    return 0;
}
