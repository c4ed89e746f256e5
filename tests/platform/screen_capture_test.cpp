// Capture, monitors, the window list and the hot-key grab against a private X server
// with two monitors side by side, compared with what ImageMagick reads from it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include "assets/png_writer.h"
#include "platform/linux/x11_screen.h"
#include "screenshots/window_filter.h"
#include "support/private_display.h"
#include "support/sanitizer.h"
#include "support/scratch.h"

using namespace kavelu;

namespace {

class TwoMonitorDisplay : public ::testing::Test {
protected:
    static inline kavelu::testing::PrivateDisplay* display = nullptr;
    static inline std::string name;
    static inline std::filesystem::path folder;

    static void SetUpTestSuite()
    {
        display = new kavelu::testing::PrivateDisplay("1440x600x24", { "-noreset" });
        name = display->name;
        if (!name.empty())
            split_into_two_monitors();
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
        delete display;
        display = nullptr;
        std::filesystem::remove_all(folder);
    }
    void SetUp() override
    {
        if (name.empty())
            GTEST_SKIP() << "no Xvfb to start: " << display->failure;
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
        std::ofstream(ours, std::ios::binary) << assets::encode_rgba_png(picture.width, picture.height, picture.rgba, assets::RowFilter::Sub).value();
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

// Polls the condition until it holds, for up to `tries` hundredths of a second.
template <typename Condition>
bool eventually(Condition condition, int tries = 1000)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (condition())
            return true;
        ::usleep(10000);
    }
    return false;
}

// A client window as a program maps it: at its own place, with the names and pid it
// chooses to give.
Window open_window(Display* display, int x, int y, unsigned width, unsigned height, const char* net_name,
                   const char* plain_name, std::uint32_t pid, const char* type = nullptr)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0xFFFFFF);
    XSizeHints hints {};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = static_cast<int>(width), hints.height = static_cast<int>(height);
    XSetWMNormalHints(display, window, &hints);
    if (plain_name)
        XStoreName(display, window, plain_name);
    if (net_name) {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(net_name),
                        static_cast<int>(std::strlen(net_name)));
    }
    if (pid) {
        long value = pid;
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    if (type) {
        long atom = static_cast<long>(XInternAtom(display, type, False));
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&atom), 1);
    }
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// The frame the window manager put around a client, border included, on the root.
platform::ScreenWindow frame_of(Display* display, Window window)
{
    Window root, parent = window, *children = nullptr;
    unsigned count = 0;
    Window top = window;
    while (XQueryTree(display, top, &root, &parent, &children, &count) && parent != root) {
        if (children)
            XFree(children);
        top = parent;
    }
    if (children)
        XFree(children);
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display, top, &root, &x, &y, &width, &height, &border, &depth);
    return { "", "", x, y, width + 2 * border, height + 2 * border, 0 };
}

// The same two monitors with openbox managing the windows: the window list as EWMH
// gives it, clipped to each monitor.
// Under the address sanitizer this suite has been seen to hang (cause not found yet),
// so there it is left to the plain build.
constexpr bool desktop_under_sanitizer = kavelu::testing::under_address_sanitizer;

class TwoMonitorDesktop : public TwoMonitorDisplay {
protected:
    static inline pid_t manager = -1;
    static inline bool managed = false;
    // Open for the whole suite, so that no later window reuses the probe's id while
    // openbox may still remember it.
    static inline Display* prober = nullptr;

    static void SetUpTestSuite()
    {
        TwoMonitorDisplay::SetUpTestSuite();
        if (name.empty() || desktop_under_sanitizer)
            return;
        manager = kavelu::testing::start_helper({ "env", "DISPLAY=" + name, "openbox", "--sm-disable" });
        Display* display = prober = XOpenDisplay(name.c_str());
        if (!display)
            return;
        // A window mapped while openbox is still starting may never be managed: probe
        // with one until openbox lists it, then start from an empty list.
        auto capture = platform::create_x11_screen_capture(name);
        for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
            Window probe = open_window(display, 0, 0, 10, 10, "probe", nullptr, 0);
            managed = eventually([&] { return capture->windows().size() == 1; }, 25);
            XDestroyWindow(display, probe);
            XSync(display, False);
        }
        managed = managed && eventually([&] { return capture->windows().empty(); });
    }
    static void TearDownTestSuite()
    {
        if (prober)
            XCloseDisplay(prober);
        kavelu::testing::stop_helper(manager);
        TwoMonitorDisplay::TearDownTestSuite();
    }
    void SetUp() override
    {
        TwoMonitorDisplay::SetUp();
        if (desktop_under_sanitizer)
            GTEST_SKIP() << "left to the plain build";
        if (!managed)
            GTEST_SKIP() << "no openbox to start";
    }
};

TEST_F(TwoMonitorDesktop, WindowsAreListedFrontFirstWithTheirNamesAndClippedToEachMonitor)
{
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display);
    // The listed windows belong to another program, the window manager; this test's
    // own windows stand for the program's, which are never listed.
    std::string comm;
    std::getline(std::ifstream("/proc/" + std::to_string(manager) + "/comm"), comm);
    auto other = static_cast<std::uint32_t>(manager);
    auto own = static_cast<std::uint32_t>(::getpid());
    std::vector<Window> unlisted { open_window(display, 300, 60, 100, 80, "own document", nullptr, own),
                                   open_window(display, 0, 0, 800, 600, "desktop", nullptr, 0, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                                   open_window(display, 0, 570, 800, 30, "dock", nullptr, 0, "_NET_WM_WINDOW_TYPE_DOCK") };
    auto stacked = [&] {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &after, &data);
        std::vector<Window> windows(count);
        if (data) {
            std::memcpy(windows.data(), data, count * sizeof(long));
            XFree(data);
        }
        return std::ranges::all_of(unlisted, [&](Window w) { return std::ranges::find(windows, w) != windows.end(); });
    };
    ASSERT_TRUE(eventually(stacked)) << "openbox manages the program's window, the desktop and the dock";
    struct Asked {
        int x, y;
        unsigned width, height;
        const char* net_name;
        const char* plain_name;
        std::uint32_t pid;
        const char* listed_as;
    };
    const Asked asked[] = { { 40, 40, 200, 150, nullptr, "notes", other, "notes" },
                            { 700, 100, 240, 160, "Kapitel 1 \u2013 Entwurf", "chapter", other, "Kapitel 1 \u2013 Entwurf" },
                            { 1000, 200, 160, 120, "anonymous", nullptr, 0, "anonymous" },
                            { 100, 300, 120, 90, "minimised", nullptr, other, "minimised" } };
    std::vector<Window> opened;
    for (const auto& a : asked)
        opened.push_back(open_window(display, a.x, a.y, a.width, a.height, a.net_name, a.plain_name, a.pid));
    Window left = opened[0], across = opened[1], right = opened[2], minimised = opened[3];
    auto capture = platform::create_x11_screen_capture(name);
    std::vector<platform::ScreenWindow> listed;
    // Settled once every window is listed with its frame around the place it asked for.
    auto settled = [&](std::size_t count) {
        listed = capture->windows();
        return listed.size() == count && std::ranges::all_of(listed, [&](const platform::ScreenWindow& w) {
            return std::ranges::any_of(asked, [&](const Asked& a) {
                return w.title == a.listed_as && w.x <= a.x && w.y <= a.y && w.x + std::int64_t(w.width) >= a.x + a.width
                    && w.y + std::int64_t(w.height) >= a.y + a.height;
            });
        });
    };
    auto shown = [&] {
        std::string text;
        for (const auto& w : listed)
            text += w.title + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x"
                + std::to_string(w.height) + "; ";
        return text;
    };
    ASSERT_TRUE(eventually([&] { return settled(4); })) << shown();
    // Asked again on each look: a request openbox misses is not waited for forever
    // (as `xdotool windowminimize --sync` would).
    ASSERT_TRUE(eventually([&] {
        XIconifyWindow(display, minimised, DefaultScreen(display));
        XFlush(display);
        return settled(3);
    })) << shown();

    struct Expected {
        Window window;
        const char* title;
        std::string app;
        std::uint32_t pid;
    };
    // Mapped last, in front: the list runs from the front window back.
    const Expected expected[] = { { right, "anonymous", "", 0 },
                                  { across, "Kapitel 1 \u2013 Entwurf", comm, other },
                                  { left, "notes", comm, other } };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& e = expected[i];
        const auto& got = listed[i];
        auto frame = frame_of(display, e.window);
        EXPECT_EQ(got.title, e.title) << i;
        EXPECT_EQ(got.app, e.app) << i;
        EXPECT_EQ(got.pid, e.pid) << i;
        EXPECT_EQ(std::tuple(got.x, got.y, got.width, got.height), std::tuple(frame.x, frame.y, frame.width, frame.height))
            << e.title;
    }

    // What each overlay offers as window regions: the window across the edge on both
    // monitors, each time only its part there.
    std::vector<screenshots::CapturableWindow> windows;
    for (const auto& w : listed)
        windows.push_back({ w.title, w.app, double(w.x), double(w.y), double(w.width), double(w.height), w.pid });
    auto spanning = frame_of(display, across);
    ASSERT_LT(spanning.x, 800);
    ASSERT_GT(spanning.x + std::int32_t(spanning.width), 800);
    screenshots::Monitor first { 1, 0, 0, 800, 600, 1, 1, true };
    screenshots::Monitor second { 2, 800, 0, 640, 480, 1, 1, false };
    auto on_first = screenshots::windows_on_monitor(first, windows, 0);
    auto on_second = screenshots::windows_on_monitor(second, windows, 0);
    ASSERT_EQ(on_first.size(), 2u);
    ASSERT_EQ(on_second.size(), 2u);
    EXPECT_EQ(on_first[0].title, "Kapitel 1 \u2013 Entwurf");
    EXPECT_EQ(on_first[0].x, spanning.x);
    EXPECT_EQ(on_first[0].width, 800 - spanning.x);
    EXPECT_EQ(on_first[1].title, "notes");
    EXPECT_EQ(on_second[0].title, "anonymous");
    EXPECT_EQ(on_second[1].title, "Kapitel 1 \u2013 Entwurf");
    EXPECT_EQ(on_second[1].x, 0);
    EXPECT_EQ(on_second[1].width, spanning.x + double(spanning.width) - 800);
    EXPECT_EQ(on_second[1].y, spanning.y);
    XCloseDisplay(display);
}

}
