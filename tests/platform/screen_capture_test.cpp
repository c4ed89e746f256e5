// Capture, monitors, the window list and the hot-key grab against a private X server
// with two monitors side by side, compared with what ImageMagick reads from it.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/x11_screen.h"
#include "screenshots/picture_codec.h"
#include "support/scratch.h"

using namespace kavelu;

namespace {

class TwoMonitorDisplay : public ::testing::Test {
protected:
    static inline pid_t server = -1;
    static inline std::string name;
    static inline std::filesystem::path folder;

    static void SetUpTestSuite()
    {
        int report[2];
        if (::pipe(report) != 0)
            return;
        server = ::fork();
        if (server == 0) {
            ::close(report[0]);
            std::string fd = std::to_string(report[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1440x600x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        std::string number;
        char c;
        while (::read(report[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(report[0]);
        if (!number.empty()) {
            name = ":" + number;
            split_into_two_monitors();
        }
        folder = kavelu::testing::make_temporary_folder("screen-capture");
    }
    // The screen's one output becomes two monitors side by side, as a desktop with an
    // 800×600 and a 640×480 screen lays them out.
    static void split_into_two_monitors()
    {
        Display* display = XOpenDisplay(name.c_str());
        if (!display)
            return;
        Window root = DefaultRootWindow(display);
        // The output's own monitor cannot be deleted; a monitor naming the output
        // takes its place.
        int count = 0;
        RROutput output = None;
        if (XRRMonitorInfo* existing = XRRGetMonitors(display, root, False, &count)) {
            if (count > 0 && existing[0].noutput > 0)
                output = existing[0].outputs[0];
            XRRFreeMonitors(existing);
        }
        auto add = [&](const char* monitor_name, int x, int width, int height, bool primary) {
            bool owns_output = primary && output != None;
            XRRMonitorInfo* monitor = XRRAllocateMonitor(display, owns_output ? 1 : 0);
            if (owns_output)
                monitor->outputs[0] = output;
            monitor->name = XInternAtom(display, monitor_name, False);
            monitor->x = x;
            monitor->width = width;
            monitor->height = height;
            monitor->mwidth = width / 4;
            monitor->mheight = height / 4;
            monitor->primary = primary;
            XRRSetMonitor(display, root, monitor);
            XRRFreeMonitors(monitor);
        };
        add("left", 0, 800, 600, true);
        add("right", 800, 640, 480, false);
        XSync(display, False);
        XCloseDisplay(display);
    }
    static void TearDownTestSuite()
    {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        std::filesystem::remove_all(folder);
    }
    void SetUp() override
    {
        if (name.empty())
            GTEST_SKIP() << "no Xvfb to start";
    }
    std::string on_display(const std::string& command) const
    {
        return kavelu::testing::run_command("DISPLAY=" + name + " " + command + " 2>&1");
    }
};

TEST_F(TwoMonitorDisplay, MonitorsAndPicturesMatchWhatImageMagickReads)
{
    auto capture = platform::create_x11_screen_capture(name);
    auto monitors = capture->monitors().value();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].width, 800u);
    EXPECT_EQ(monitors[1].x, 800);
    EXPECT_EQ(monitors[1].width, 640u);
    EXPECT_EQ(monitors[1].height, 480u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(capture->scale(), 1.0);

    // A picture with something different in every part of the desktop as background.
    auto background = folder / "background.png";
    on_display("convert -size 1440x600 gradient:red-blue -swirl 200 " + background.string());
    on_display("display -window root " + background.string());
    for (const auto& monitor : monitors) {
        auto picture = capture->picture(monitor.x, monitor.y, monitor.width, monitor.height).value();
        ASSERT_EQ(picture.rgba.size(), std::size_t(monitor.width) * monitor.height * 4);
        auto ours = folder / ("ours-" + std::to_string(monitor.x) + ".png");
        auto theirs = folder / ("theirs-" + std::to_string(monitor.x) + ".png");
        std::ofstream(ours, std::ios::binary) << screenshots::encode_capture_png(picture.rgba, picture.width, picture.height).value();
        std::string crop = std::to_string(monitor.width) + "x" + std::to_string(monitor.height) + "+"
            + std::to_string(monitor.x) + "+" + std::to_string(monitor.y);
        on_display("import -window root -crop " + crop + " +repage " + theirs.string());
        auto differing = kavelu::testing::run_command("compare -metric AE " + ours.string() + " " + theirs.string()
                                                      + " null: 2>&1");
        EXPECT_EQ(differing, "0") << crop;
    }
}

TEST_F(TwoMonitorDisplay, WithoutAWindowManagerNoWindowIsListed)
{
    EXPECT_TRUE(platform::create_x11_screen_capture(name)->windows().empty());
}

TEST_F(TwoMonitorDisplay, HotKeyGrabsConflictAndPressesArrive)
{
    Display* ours = XOpenDisplay(name.c_str());
    Display* other = XOpenDisplay(name.c_str());
    ASSERT_TRUE(ours && other);
    struct Case {
        const char* accelerator;
        bool parses;
    };
    for (auto c : { Case { "Control+Alt+S", true }, Case { "Super+F12", true }, Case { "Alt+Shift+BracketLeft", true },
                    Case { "Control+NoSuchKey", false }, Case { "Hyper+S", false } })
        EXPECT_EQ(platform::parse_x11_hot_key(ours, c.accelerator).has_value(), c.parses) << c.accelerator;

    auto key = platform::parse_x11_hot_key(ours, "Control+Alt+S").value();
    auto taken = platform::parse_x11_hot_key(other, "Control+Alt+T").value();
    ASSERT_TRUE(platform::grab_x11_hot_key(other, taken));
    auto refused = platform::grab_x11_hot_key(ours, taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_error(refused.error()), "the key combination is held by another program");
    ASSERT_TRUE(platform::grab_x11_hot_key(ours, key));

    // The writer's hands: Control, Alt, S pressed and let go through XTest.
    auto press = [&](const char* symbol, bool down) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, XStringToKeysym(symbol)), down, CurrentTime);
    };
    for (const char* symbol : { "Control_L", "Alt_L", "s" })
        press(symbol, true);
    for (const char* symbol : { "s", "Alt_L", "Control_L" })
        press(symbol, false);
    XSync(other, False);
    XSync(ours, False);
    int presses = 0;
    XEvent event;
    while (XPending(ours) > 0) {
        XNextEvent(ours, &event);
        presses += platform::is_x11_hot_key_press(&event, key);
    }
    EXPECT_EQ(presses, 1);
    platform::ungrab_x11_hot_key(ours, key);
    XCloseDisplay(ours);
    XCloseDisplay(other);
}

}
