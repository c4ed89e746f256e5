/*
 * Takes screenshots on an X11 desktop, runs the overlay windows laid over the monitors, and
 * handles what follows: copying or saving a picture, and the global hot keys. A capture grabs each
 * monitor on its own worker thread; overlays are then prepared, one per monitor and tied to the
 * capture's generation, revealed one at a time, and hidden again for reuse. Work on windows, the
 * clipboard and the keys goes through on_main, which hands it to the thread that built the object
 * and waits for the answer. Preparing also starts a timer thread that reveals overlays still
 * hidden after 1.5 seconds, provided that capture is still the current one.
 */
#include "platform/linux/screenshot_desktop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <X11/Xlib.h>

#include "assets/png_writer.h"
#include "platform/desktop_shell.h"
#include "platform/linux/x11_screen.h"
#include "screenshots/saving.h"
#include "screenshots/window_filter.h"

namespace kavelu::platform {

namespace {

using screenshots::Monitor;

// hide_overlays recognises overlays by this prefix alone, so a window with another purpose must
// not have a label that starts with it.
constexpr std::string_view OverlayPrefix = "shot-";

std::string overlay_label(std::uint64_t index)
{
    return std::string(OverlayPrefix) + std::to_string(index);
}

// Gives the fewest significant digits that read back as the same double, by trying one precision
// after another. For 1.25 the tries are "1", "1.2" and "1.25", and the third one matches.
// Seventeen digits are enough for any finite double; NaN never equals itself, so it runs through
// all the tries and keeps the last text.
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    double back = 0;
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        back = std::strtod(text, nullptr);
        if (back == value)
            break;
    }
    return text;
}

// Rounds to a whole pixel, halves away from zero (2.5 gives 3, -2.5 gives -3), and keeps the
// result within a signed 32-bit range so that the later casts to gint cannot overflow.
long clamp_position(double value)
{
    // NaN would pass through round and clamp unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<long>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

// Must be owned by a shared_ptr, because prepare_overlays hands its timer thread a weak reference
// to the object. The capture methods do their work on threads of their own, while window,
// clipboard and key work is moved to the main loop.
class X11ScreenshotDesktop final : public screenshots::ScreenshotDesktop,
                                   public std::enable_shared_from_this<X11ScreenshotDesktop> {
public:
    // The thread that runs this becomes the one on_main regards as the main loop's, through
    // m_main_thread.
    X11ScreenshotDesktop(DesktopShell& shell, std::function<void(std::string_view)> log,
                         std::function<void(const std::string&)> on_hot_key,
                         std::function<std::optional<std::uint64_t>()> capture_generation)
        : m_shell(shell)
        , m_log(std::move(log))
        , m_on_hot_key(std::move(on_hot_key))
        , m_capture_generation(std::move(capture_generation))
        , m_screen(create_x11_screen_capture())
    {
        // Made by the shell's set-up step, on the main loop's thread.
        GdkDisplay* display = gdk_display_get_default();
        // GDK may be running on another backend, such as Wayland, where the Xlib calls below have
        // no display to work on.
        m_have_display = display && GDK_IS_X11_DISPLAY(display);
    }

    // The answer is settled at construction by whether GDK runs on X11; nothing is asked of the
    // user here.
    screenshots::Permission permission() override
    {
        return m_have_display ? screenshots::Permission::Granted : screenshots::Permission::Denied;
    }

    // Errors that capture_all returns pass through unchanged. Only exceptions become the general
    // error, for instance the std::system_error that std::async throws when no thread can be
    // started.
    Result<screenshots::CaptureResult> capture() override
    {
        // A worker that cannot start or ends abnormally fails the capture; the futures
        // wait for every started worker before this returns.
        try {
            return capture_all();
        } catch (const std::exception&) {
            return fail(Error::io("capture failed"));
        }
    }

    Result<screenshots::CaptureResult> capture_all()
    {
        // Only the number of monitors is used from this list; each worker lists them again for
        // itself in capture_monitor.
        auto monitors = TRY(m_screen->monitors());
        double scale = m_screen->scale();
        // Runs beside the monitor workers, so that the window list is taken at about the same time
        // as the pictures.
        auto listing = std::async(std::launch::async, [this] { return m_screen->windows(); });
        std::vector<std::future<Result<screenshots::MonitorFrame>>> workers;
        for (std::size_t i = 0; i < monitors.size(); ++i)
            workers.push_back(std::async(std::launch::async, [this, i, scale] { return capture_monitor(i, scale); }));
        screenshots::CaptureResult result;
        std::optional<Error> failed;
        // Futures are collected in monitor order, so the frames keep that order whichever worker
        // finishes first. One failed monitor fails the whole capture, and if several fail, the
        // error of the lowest index is the one reported. The loop goes on after a failure to
        // collect the remaining workers, but drops their frames.
        for (auto& worker : workers) {
            auto frame = worker.get();
            if (!frame && !failed)
                failed = std::move(frame).error();
            else if (frame && !failed)
                result.frames.push_back(std::move(*frame));
        }
        std::vector<ScreenWindow> windows;
        try {
            windows = listing.get();
        } catch (const std::exception&) {
            // A window list that could not be made is an empty one.
        }
        if (failed)
            return fail(std::move(*failed));
        for (const auto& window : windows) {
            result.windows.push_back({ window.title, window.app, double(window.x), double(window.y), double(window.width),
                                       double(window.height), window.pid });
        }
        return result;
    }

    // Opens or reuses one overlay per monitor, tells each page which capture to show, and starts
    // the timer that reveals silent ones. An empty list means that nothing was captured; an
    // overlay is then placed on the first monitor the screen lists.
    Result<void> prepare_overlays(const std::vector<Monitor>& monitors, std::uint64_t generation) override
    {
        {
            // What is stored is the list as given, even when it is empty and a substitute is used
            // below. With an empty list reveal_overlay falls back to index 0, which is the
            // substitute's overlay.
            std::lock_guard lock(m_monitors_lock);
            m_overlay_monitors = monitors;
        }
        std::vector<Monitor> used = monitors;
        if (used.empty()) {
            if (auto listed = m_screen->monitors(); listed && !listed->empty()) {
                const auto& primary = listed->front();
                double scale = m_screen->scale();
                used.push_back({ 0, double(primary.x), double(primary.y), double(primary.width), double(primary.height),
                                 scale, scale, true });
            }
            std::string shown;
            for (const auto& m : used)
                shown += "(" + number(m.x) + ", " + number(m.y) + ") " + number(m.width) + "\u00D7" + number(m.height);
            log("prepare " + std::to_string(generation) + ": nothing captured, main monitor [" + shown + "]");
        }
        for (std::size_t n = 0; n < used.size(); ++n) {
            // The window has to exist before the event is sent, since the event is addressed by
            // its label. An overlay that cannot be opened ends the call with its error.
            TRY(open_shot_window(n, used[n]));
            std::string label = overlay_label(n);
            m_shell.send_event(label, "kavelu:shot", nlohmann::json(generation));
            log("prepare " + std::to_string(generation) + ": " + label + " told of the frame: ok");
        }
        // The weak reference lets the desktop be destroyed during the wait; the thread then finds
        // nothing to lock and ends. Once locked, the object stays alive until the watchdog
        // returns.
        std::weak_ptr<X11ScreenshotDesktop> self = weak_from_this();
        std::thread([self, generation, count = used.size()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (auto desktop = self.lock())
                desktop->watchdog(generation, count);
        }).detach();
        return {};
    }

    // Shows overlay n and gives it the keyboard focus only if the pointer is on its monitor, so
    // that several overlays revealed one after another do not take the focus from each other.
    void reveal_overlay(std::uint64_t n) override
    {
        std::string label = overlay_label(n);
        std::vector<Monitor> monitors;
        {
            // The list is copied so that the lock is not held while this thread waits for the main
            // loop.
            std::lock_guard lock(m_monitors_lock);
            monitors = m_overlay_monitors;
        }
        auto line = on_main([&]() -> std::optional<std::string> {
            auto* window = static_cast<GtkWindow*>(m_shell.native_window(label));
            if (!window)
                return std::nullopt;
            gtk_widget_show(GTK_WIDGET(window));
            gint px = 0, py = 0;
            bool have_pointer = false;
            if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default())) {
                if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
                    gdk_device_get_position(pointer, nullptr, &px, &py);
                    have_pointer = true;
                }
            }
            // Stays 0 when there is no pointer or it lies on none of the monitors, so the first
            // overlay gets the focus in those cases.
            std::size_t under = 0;
            for (std::size_t m = 0; have_pointer && m < monitors.size(); ++m) {
                const auto& r = monitors[m];
                // The right and bottom edges are exclusive, so neighbouring monitors never both
                // match. With one monitor at x 0 and width 1920 and the next at x 1920, a pointer
                // at 1920 fails the first test and selects the second monitor.
                if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height) {
                    under = m;
                    break;
                }
            }
            std::string focus = "none";
            if (under == n) {
                gtk_window_present(window);
                focus = "ok";
            }
            std::string cursor = have_pointer ? "(" + std::to_string(px) + ", " + std::to_string(py) + ")" : "none";
            return "reveal " + label + ": show ok, cursor " + cursor + " over monitor " + std::to_string(under)
                + ", set_focus " + focus + ", now visible "
                + (gtk_widget_get_visible(GTK_WIDGET(window)) ? "true" : "false") + " focused "
                + (gtk_window_is_active(window) ? "true" : "false");
        });
        // Two layers can be empty: the outer one when the main loop dropped the job, the inner one
        // when no window has this label.
        if (!line || !*line)
            log("reveal " + label + ": no such window");
        else
            log(**line);
    }

    // Goes by the labels of the windows that exist rather than by the last monitor list, so
    // overlays left from a capture with more monitors are hidden too. They are hidden and not
    // destroyed, which lets open_shot_window reuse them.
    void hide_overlays(bool return_focus) override
    {
        auto count = on_main([&] {
            std::size_t hidden = 0;
            for (const auto& label : m_shell.labels()) {
                if (!label.starts_with(OverlayPrefix))
                    continue;
                if (auto* window = static_cast<GtkWidget*>(m_shell.native_window(label))) {
                    gtk_widget_hide(window);
                    ++hidden;
                }
            }
            return hidden;
        });
        log("hide " + std::to_string(count.value_or(0)) + " overlay(s), returning to the previous application "
            + (return_focus ? "true" : "false"));
    }

    Result<void> copy_image(const std::string& png) override
    {
        // Decoded on the calling thread: a whole screen's picture would stall every
        // window if the main loop decoded it. Only the clipboard is touched there.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        GError* error = nullptr;
        // Closing is part of decoding: a picture that breaks off early may be reported only when
        // the loader is closed, so both calls must succeed.
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error)
            && gdk_pixbuf_loader_close(loader, &error);
        if (!ok) {
            std::string text = error ? error->message : "the picture cannot be read";
            g_clear_error(&error);
            g_object_unref(loader);
            return fail(Error::invalid(text));
        }
        GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
        auto copied = on_main([&]() -> Result<void> {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!clipboard)
                return fail(Error::io("The selected clipboard is not supported with the current system configuration."));
            gtk_clipboard_set_image(clipboard, picture);
            // Asks the desktop's clipboard manager, if there is one, to keep the picture after
            // this program has ended.
            gtk_clipboard_store(clipboard);
            return {};
        });
        // The loader owns the decoded picture, so it may be released only after on_main has
        // returned and the clipboard call is done.
        g_object_unref(loader);
        if (!copied)
            return fail(Error::io("the main loop is gone"));
        return *copied;
    }

    // Blocks the calling thread until the dialog is answered. A cancelled dialog is a success
    // without a path; an error means that writing the chosen file failed.
    Result<std::optional<std::string>> save_image(const std::string& png, const std::string& name) override
    {
        std::promise<std::optional<std::string>> chosen;
        auto answer = chosen.get_future();
        PathDialog dialog;
        dialog.save = true;
        // The page proposes a file name, never a place: no folder part survives.
        std::string proposed = name;
        // A name such as "a/b.png" becomes "a_b.png". A NUL would cut the path short once it is
        // passed on as a C string, and the names "." and ".." stand for folders, so these are
        // replaced as well.
        std::ranges::replace(proposed, '/', '_');
        std::ranges::replace(proposed, '\0', '_');
        if (proposed == "." || proposed == "..")
            proposed = "_";
        dialog.suggested = proposed;
        dialog.filters = { FileFilter { "PNG", { "png" } } };
        // The job passed to post is a std::function-style callable that may be copied, and a
        // promise can only be moved, so it is shared.
        auto shared = std::make_shared<std::promise<std::optional<std::string>>>(std::move(chosen));
        m_shell.post([this, dialog, shared]() mutable {
            // The dialog opens in the Desktop folder when there is one.
            if (const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
                desktop && g_file_test(desktop, G_FILE_TEST_IS_DIR) && dialog.suggested)
                dialog.suggested = std::string(desktop) + "/" + *dialog.suggested;
            m_shell.dialogs().choose_path("", dialog, [shared](std::optional<std::string> path) { shared->set_value(std::move(path)); });
        });
        std::optional<std::string> path;
        try {
            path = answer.get();
        } catch (const std::future_error&) {
            // The loop ended before the dialog answered: nothing was chosen.
        }
        if (!path)
            return std::optional<std::string>();
        if (auto saved = screenshots::save_picture_file(*path, png); !saved)
            return fail(std::move(saved).error());
        return path;
    }

    void notify_window(const std::string& label) override
    {
        m_shell.present(label);
        m_shell.send_event(label, "kavelu:screenshot", nullptr);
    }

    // Grabs the key on the X server and records it for the event filter. An accelerator that
    // cannot be parsed or grabbed leaves m_keys unchanged.
    Result<void> register_shortcut(const std::string& accelerator) override
    {
        if (!m_have_display)
            return fail(Error::io("there is no X11 display to grab the key on"));
        auto registered = on_main([&]() -> Result<void> {
            Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
            auto key = TRY(parse_x11_hot_key(display, accelerator));
            // X reports a refused request as an asynchronous error, and GDK's default handler ends
            // the program on one, so the grab runs inside an error trap. The result is checked
            // only after the trap is popped, because TRY returns early and would otherwise leave
            // the trap in place.
            gdk_x11_display_error_trap_push(gdk_display_get_default());
            auto grabbed = grab_x11_hot_key(display, key);
            gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
            TRY(std::move(grabbed));
            m_keys[accelerator] = key;
            install_filter();
            return {};
        });
        if (!registered)
            return fail(Error::io("the main loop is gone"));
        return *registered;
    }

    // An accelerator that was never registered is ignored. The event filter stays installed and
    // simply no longer finds the key in the map.
    void unregister_shortcut(const std::string& accelerator) override
    {
        if (!m_have_display)
            return;
        on_main([&] {
            auto entry = m_keys.find(accelerator);
            if (entry == m_keys.end())
                return;
            ungrab_x11_hot_key(gdk_x11_display_get_xdisplay(gdk_display_get_default()), entry->second);
            m_keys.erase(entry);
        });
    }

    // Also false when the main loop dropped the question without running it.
    bool has_window(const std::string& label) override
    {
        return on_main([&] { return m_shell.native_window(label) != nullptr; }).value_or(false);
    }

private:
    void log(std::string_view line) { m_log(line); }

    // Runs the work on the main loop and waits for its answer; on the main loop itself
    // it runs at once. Nothing when the loop dropped the job without running it.
    template<typename F>
    using MainAnswer = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool, std::invoke_result_t<F&>>;

    // The answer is wrapped in an optional whose empty state means that the job was dropped unrun.
    // Work that returns nothing answers true, so callers can tell the two cases apart in the same
    // way.
    template<typename F>
    auto on_main(F&& work) -> std::optional<MainAnswer<F>>
    {
        using Answer = MainAnswer<F>;
        auto run = [&work]() -> Answer {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                return true;
            } else {
                return work();
            }
        };
        // Posting from the main loop and then waiting would block the very loop that has to run
        // the job.
        if (std::this_thread::get_id() == m_main_thread)
            return std::optional<Answer>(run());
        // The job's channel answers nothing when the job is dropped unrun.
        struct Channel {
            std::promise<std::optional<Answer>> promise;
            bool answered { false };
            ~Channel()
            {
                // A promise may be set only once; without this check the destructor would throw
                // after a normal answer and end the program.
                if (!answered)
                    promise.set_value(std::nullopt);
            }
        };
        auto channel = std::make_shared<Channel>();
        auto answer = channel->promise.get_future();
        // The job refers to run and, through it, to the caller's local variables. That holds
        // because the caller stays blocked until the answer is set; after set_value the job may
        // touch only the channel, which it shares ownership of.
        m_shell.post([&run, channel] {
            channel->promise.set_value(std::optional<Answer>(run()));
            channel->answered = true;
        });
        // Leaves the job as the channel's only owner. If this thread kept its reference, a dropped
        // job would not destroy the channel, and the wait below would never end.
        channel.reset();
        return answer.get();
    }

    // Lists the monitors afresh, so one unplugged since capture_all counted them gives an error
    // instead of a read past the end: with two counted and one left, index 1 is not below 1. The
    // scale comes from the caller, so all frames of one capture carry the same value.
    Result<screenshots::MonitorFrame> capture_monitor(std::size_t index, double scale)
    {
        auto monitors = TRY(m_screen->monitors());
        if (index >= monitors.size())
            return fail(Error::io("monitor gone"));
        const auto& m = monitors[index];
        auto picture = TRY(m_screen->picture(m.x, m.y, m.width, m.height));
        auto png = assets::encode_rgba_png(picture.width, picture.height, picture.rgba, assets::RowFilter::Sub);
        if (!png)
            return fail(Error::io(display_error(png.error())));
        screenshots::MonitorFrame frame;
        frame.monitor = { m.id, double(m.x), double(m.y), double(m.width), double(m.height), scale, scale, m.primary };
        frame.png = std::move(*png);
        frame.pixel_width = picture.width;
        frame.pixel_height = picture.height;
        return frame;
    }

    // Places the overlay on its monitor, creating the window only when its label is not in use
    // yet. The log line is put together on the main loop, next to the readings it reports, and
    // written after the wait.
    Result<void> open_shot_window(std::size_t n, const Monitor& monitor)
    {
        std::string label = overlay_label(n);
        auto placed = on_main([&]() -> Result<std::string> {
            if (m_shell.native_window(label)) {
                log("prepare: " + label + " reused");
            } else if (auto made = m_shell.create_overlay_window(label, std::string(screenshots::OverlayTitle)); !made) {
                log("prepare: " + label + " could not be made: " + display_error(made.error()));
                return fail(std::move(made).error());
            } else {
                log("prepare: " + label + " created");
            }
            auto* window = static_cast<GtkWindow*>(m_shell.native_window(label));
            // GTK places in logical pixels: the physical rectangle over the window's scale.
            gint factor = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
            long x = clamp_position(monitor.x), y = clamp_position(monitor.y);
            long width = std::max(0L, clamp_position(monitor.width)), height = std::max(0L, clamp_position(monitor.height));
            // With a factor of 2, a monitor of 3840 by 2160 at x 1920 gives a window of 1920 by
            // 1080 at x 960. The division drops any remainder.
            gtk_window_resize(window, static_cast<gint>(width / factor), static_cast<gint>(height / factor));
            gtk_window_move(window, static_cast<gint>(x / factor), static_cast<gint>(y / factor));
            gint at_x = 0, at_y = 0, size_w = 0, size_h = 0;
            // Position and size are read back and multiplied by the factor, so the log sets what
            // GTK reports beside what was asked for, both in physical pixels.
            gtk_window_get_position(window, &at_x, &at_y);
            gtk_window_get_size(window, &size_w, &size_h);
            return "prepare: " + label + " placed at (" + number(monitor.x) + ", " + number(monitor.y) + ") "
                + number(monitor.width) + "\u00D7" + number(monitor.height) + ": ok, now at (" + std::to_string(at_x * factor)
                + ", " + std::to_string(at_y * factor) + ") size " + std::to_string(size_w * factor) + "\u00D7"
                + std::to_string(size_h * factor) + " scale " + std::to_string(factor);
        });
        // An empty optional means that the job never ran; the Result inside it tells whether the
        // window could be made.
        if (!placed)
            return fail(Error::io("the main loop is gone"));
        if (!*placed)
            return fail(std::move(*placed).error());
        log(**placed);
        return {};
    }

    // Runs on the timer thread once the delay is over and reveals each overlay that is still
    // hidden.
    void watchdog(std::uint64_t generation, std::size_t count)
    {
        // A newer capture, or none at all, makes this differ, since an empty optional never equals
        // a number. Without the check an old timer could bring back overlays that are no longer
        // wanted.
        if (m_capture_generation() != generation)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            std::string label = overlay_label(i);
            auto visible = on_main([&]() -> std::optional<bool> {
                auto* window = static_cast<GtkWidget*>(m_shell.native_window(label));
                if (!window)
                    return std::nullopt;
                return gtk_widget_get_visible(window) != FALSE;
            });
            // Skips the overlay when the main loop dropped the question, when the window does not
            // exist, and when it is already visible.
            if (!visible || !*visible || **visible)
                continue;
            log("prepare " + std::to_string(generation) + ": " + label + " said nothing in 1.5 s, shown anyway");
            reveal_overlay(i);
        }
    }

    // One filter serves all hot keys because it looks through m_keys at each event, so later
    // registrations only need to add to the map.
    void install_filter()
    {
        if (m_filtering)
            return;
        m_filtering = true;
        // A null window makes GDK pass the filter the X events of all windows, including presses
        // that belong to none of the program's own. A matching press is taken out of GDK's further
        // handling, everything else goes on as usual.
        gdk_window_add_filter(nullptr, +[](GdkXEvent* xevent, GdkEvent*, gpointer data) -> GdkFilterReturn {
            auto* self = static_cast<X11ScreenshotDesktop*>(data);
            for (const auto& [accelerator, key] : self->m_keys) {
                if (is_x11_hot_key_press(xevent, key)) {
                    self->m_on_hot_key(accelerator);
                    return GDK_FILTER_REMOVE;
                }
            }
            return GDK_FILTER_CONTINUE;
        }, this);
    }

    // Held by reference, so the shell has to outlive this object.
    DesktopShell& m_shell;
    std::function<void(std::string_view)> m_log;
    std::function<void(const std::string&)> m_on_hot_key;
    // Gives the generation of the capture now in progress, or nothing when there is none; the
    // watchdog compares it with the generation it was started for.
    std::function<std::optional<std::uint64_t>()> m_capture_generation;
    std::unique_ptr<ScreenCapture> m_screen;
    bool m_have_display { false };
    std::thread::id m_main_thread { std::this_thread::get_id() };
    std::mutex m_monitors_lock;
    // Guarded by m_monitors_lock, since prepare_overlays and reveal_overlay may run on different
    // threads. The index in this list is the number in the overlay's label.
    std::vector<Monitor> m_overlay_monitors;
    /// Main loop only.
    std::map<std::string, X11HotKey> m_keys;
    // Read and set only within register_shortcut's job on the main loop, so it needs no lock.
    bool m_filtering { false };
};

}

// Call this on the main loop's thread, because the constructor records the calling thread as such.
// make_shared also sets up the weak reference that prepare_overlays relies on.
std::shared_ptr<screenshots::ScreenshotDesktop> create_x11_screenshot_desktop(
    DesktopShell& shell, std::function<void(std::string_view)> log, std::function<void(const std::string&)> on_hot_key,
    std::function<std::optional<std::uint64_t>()> capture_generation)
{
    return std::make_shared<X11ScreenshotDesktop>(shell, std::move(log), std::move(on_hot_key), std::move(capture_generation));
}

}
