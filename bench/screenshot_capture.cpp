// Capture and encode the whole screen of a private Xvfb at 1920×1080 and 3840×2160,
// against ImageMagick's `import -window root png:-` on the same screen in the same run.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/x11_screen.h"
#include "assets/png_writer.h"

namespace {

// Starts a private Xvfb and returns its display name, such as ":1", or an empty string when no
// number arrives. The child's pid goes to `server`, for the caller to end and wait for.
std::string start_xvfb(const std::string& size, pid_t& server)
{
    int report[2];
    if (::pipe(report) != 0)
        return "";
    server = ::fork();
    if (server == 0) {
        ::close(report[0]);
        // The pipe is made without close-on-exec, so its write end survives the exec and Xvfb can
        // report the display number it picked there, ended by a newline.
        std::string fd = std::to_string(report[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", size.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    std::string number;
    char c;
    // Waits until the server has reported. The parent's write end is closed first, so a failed
    // exec ends the loop at end of file instead of blocking forever.
    while (::read(report[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(report[0]);
    return number.empty() ? "" : ":" + number;
}

// The shortest round counts, as other load on the machine can only lengthen one.
double best_ms(int rounds, auto&& work)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}

int main()
{
    struct Case {
        const char* name;
        const char* screen;
    };
    for (auto c : { Case { "1080p", "1920x1080x24" }, Case { "4K", "3840x2160x24" } }) {
        pid_t server = -1;
        std::string display = start_xvfb(c.screen, server);
        if (display.empty()) {
            std::fprintf(stderr, "screenshot_capture: no Xvfb\n");
            return 1;
        }
        // Cutting at the last 'x' drops the depth: "1920x1080x24" gives "1920x1080", and the "!"
        // makes convert stretch to exactly that size.
        std::string paint = "DISPLAY=" + display + " sh -c 'convert -size 640x360 plasma:fractal -resize " + std::string(c.screen).substr(0, std::string(c.screen).rfind('x'))
            + "! /tmp/kavelu-bench-shot.png && display -window root /tmp/kavelu-bench-shot.png' >/dev/null 2>&1";
        std::system(paint.c_str());
        auto capture = kavelu::platform::create_x11_screen_capture(display);
        std::size_t bytes = 0;
        // Listing the monitors is timed too, but the connection made above is not.
        double ours = best_ms(5, [&] {
            auto monitors = capture->monitors().value();
            const auto& m = monitors.front();
            auto picture = capture->picture(m.x, m.y, m.width, m.height).value();
            bytes = kavelu::assets::encode_rgba_png(picture.width, picture.height, picture.rgba, kavelu::assets::RowFilter::Sub).value().size();
        });
        std::string peer = "DISPLAY=" + display + " import -window root png:- > /dev/null 2>&1";
        // Each round includes starting a shell and import itself.
        double theirs = best_ms(5, [&] { std::system(peer.c_str()); });
        std::printf("screenshot_capture %s: ours %.1f ms, import %.1f ms, ratio %.2f (%zu bytes)\n", c.name, ours, theirs,
                    ours / theirs, bytes);
        std::fflush(stdout);
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    std::remove("/tmp/kavelu-bench-shot.png");
    return 0;
}
