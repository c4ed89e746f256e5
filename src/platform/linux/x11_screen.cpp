/*
 * Takes pictures of the X11 screen, lists its monitors and windows, reads its scale, and turns
 * accelerator text into key grabs on the root window. The capture object keeps just a display
 * name: each query opens a connection of its own and closes it on return, so two calls share no
 * connection. The hot key functions work on a display the caller passes in; text is first parsed
 * into a keycode and modifiers, and that result is then grabbed, matched against events and
 * released. Requests that may fail run under one error trap, whose lock and error code are
 * process-wide, so trapped sections run one at a time and must not nest.
 */
#include "platform/linux/x11_screen.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

namespace kavelu::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Without a name, XOpenDisplay gets null and falls back to the DISPLAY environment variable.
Result<DisplayHandle> open_display(const std::optional<std::string>& name)
{
    // Xlib wants XInitThreads before its other calls when several threads use it, so it runs once,
    // ahead of the first connection opened here.
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (!display)
        return fail(Error::io("cannot open the X display"));
    return DisplayHandle(display);
}

// Errors of requests that may fail (a window gone meanwhile, a grab held elsewhere)
// are noted instead of ending the process.
std::mutex g_error_lock;
// The code of the latest error since the trap reset it, 0 for none. When several requests fail in
// one trap, the last one wins.
int g_last_error = 0;
int note_error(Display*, XErrorEvent* event)
{
    g_last_error = event->error_code;
    return 0;
}

// Runs `work` and returns the last X error it caused, or 0. Xlib's error handler belongs to the
// whole process, hence the lock; it is not recursive, so `work` must not open another trap.
template<typename F>
int with_error_trap(Display* display, F&& work)
{
    std::lock_guard lock(g_error_lock);
    // Errors arrive asynchronously. This sync delivers those of earlier requests to the previous
    // handler, so they are not blamed on `work`.
    XSync(display, False);
    g_last_error = 0;
    auto previous = XSetErrorHandler(note_error);
    work();
    // Waits for the server to answer everything `work` sent; without it a late error would reach
    // the restored handler instead of this one.
    XSync(display, False);
    XSetErrorHandler(previous);
    return g_last_error;
}

// A window property copied out of Xlib's memory. `count` is in items of `format` bits, not in
// bytes.
struct Property {
    std::vector<unsigned char> data;
    Atom type { None };
    int format { 0 };
    unsigned long count { 0 };
};

// Gives none when the request fails or the window lacks the property. The length limit counts
// 32-bit units, so at most 4 MiB is read and the rest is ignored.
std::optional<Property> read_property(Display* display, Window window, const char* name, Atom type)
{
    Atom atom = XInternAtom(display, name, False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data)
            != Success
        || actual == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property property;
    property.type = actual;
    property.format = format;
    property.count = count;
    // Xlib hands 32-bit items over as C longs, whatever their size on the wire: with 8-byte longs,
    // 4 items take 32 bytes, not 16.
    std::size_t unit = format == 32 ? sizeof(long) : format / 8;
    property.data.assign(data, data + count * unit);
    XFree(data);
    return property;
}

// The items of a 32-bit property such as a list of atoms or windows. For another format the result
// still has `count` entries, all zero.
std::vector<unsigned long> longs(const Property& property)
{
    std::vector<unsigned long> values(property.count);
    if (property.format == 32)
        std::memcpy(values.data(), property.data.data(), property.count * sizeof(long));
    return values;
}

// Prefers the UTF-8 name and falls back to the older WM_NAME, converted to UTF-8. An empty string
// means that neither gave a title.
std::string window_title(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (auto name = read_property(display, window, "_NET_WM_NAME", utf8); name && name->format == 8)
        return std::string(name->data.begin(), name->data.end());
    XTextProperty text;
    std::string title;
    if (XGetWMName(display, window, &text) && text.value) {
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted; the text is still
        // usable, so only negative results are refused.
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && count > 0 && list) {
            title = list[0];
            XFreeStringList(list);
        }
        XFree(text.value);
    }
    return title;
}

// Reads the kernel's short name of the process, which Linux cuts to 15 characters. Pid 0 stands
// for an unknown process; it and a process already gone give an empty name.
std::string program_name(std::uint32_t pid)
{
    if (pid == 0)
        return "";
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A window without the state property counts as shown.
bool is_hidden(Display* display, Window window)
{
    auto state = read_property(display, window, "_NET_WM_STATE", XA_ATOM);
    if (!state)
        return false;
    Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    for (auto atom : longs(*state)) {
        if (atom == hidden)
            return true;
    }
    return false;
}

// The desktop's background and the panels and docks around it are no window a writer
// picks as a region.
bool is_desktop_or_dock(Display* display, Window window)
{
    auto types = read_property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (!types)
        return false;
    Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    for (auto atom : longs(*types)) {
        if (atom == desktop || atom == dock)
            return true;
    }
    return false;
}

// Holds no connection between calls, so a wrong display name shows up only when a query is made.
class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(std::optional<std::string> name) : m_name(std::move(name)) { }

    // Asks RandR first, then Xinerama, and last takes the whole root window as a single monitor.
    // The id comes from whichever source answered (a name atom, a screen number or the root
    // window's id), so ids from different sources cannot be compared.
    Result<std::vector<ScreenMonitor>> monitors() override
    {
        auto display = TRY(open_display(m_name));
        Display* d = display.get();
        Window root = DefaultRootWindow(d);
        std::vector<ScreenMonitor> found;
        int event_base, error_base;
        if (XRRQueryExtension(d, &event_base, &error_base)) {
            int count = 0;
            if (XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &count)) {
                for (int i = 0; i < count; ++i) {
                    const auto& m = list[i];
                    found.push_back({ static_cast<std::uint32_t>(m.name), m.x, m.y, static_cast<std::uint32_t>(m.width),
                                      static_cast<std::uint32_t>(m.height), m.primary != 0 });
                }
                XRRFreeMonitors(list);
            }
        }
        if (found.empty() && XineramaIsActive(d)) {
            int count = 0;
            if (XineramaScreenInfo* list = XineramaQueryScreens(d, &count)) {
                {
                    for (int i = 0; i < count; ++i) {
                        const auto& s = list[i];
                        // Xinerama names no primary monitor, so the first one listed is taken for
                        // it.
                        found.push_back({ static_cast<std::uint32_t>(s.screen_number), s.x_org, s.y_org,
                                          static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height), i == 0 });
                    }
                }
                XFree(list);
            }
        }
        if (!found.empty())
            return found;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, root, &attributes))
            return fail(Error::io("cannot read the root window"));
        found.push_back({ static_cast<std::uint32_t>(root), 0, 0, static_cast<std::uint32_t>(attributes.width),
                          static_cast<std::uint32_t>(attributes.height), true });
        return found;
    }

    // Reads the given rectangle of the root window as tightly packed RGBA. Shared memory is tried
    // first because it spares sending the pixels through the connection; if any step of it fails,
    // a plain XGetImage follows.
    Result<ScreenPicture> picture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override
    {
        auto display = TRY(open_display(m_name));
        Display* d = display.get();
        Window root = DefaultRootWindow(d);
        XImage* image = nullptr;
        XShmSegmentInfo segment {};
        bool shared = false;
        if (XShmQueryExtension(d)) {
            image = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))),
                                    ZPixmap, nullptr, &segment, width, height);
            if (image) {
                // Sized by the image's own line length, since rows may be padded beyond the width.
                segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
                segment.shmaddr = image->data = segment.shmid >= 0 ? static_cast<char*>(shmat(segment.shmid, nullptr, 0)) : nullptr;
                segment.readOnly = False;
                bool got = false;
                if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) {
                    int error = with_error_trap(d, [&] {
                        if (XShmAttach(d, &segment))
                            got = XShmGetImage(d, root, image, x, y, AllPlanes);
                    });
                    // XShmAttach reports success before the server has tried to attach; a refusal
                    // shows only in the trapped error, so both must agree.
                    got = got && error == 0;
                }
                // Marks the segment for removal now, so that it goes away with the last detach
                // even if the process dies early. The trap's closing sync ensures that the server
                // has already handled the attach.
                if (segment.shmid >= 0)
                    shmctl(segment.shmid, IPC_RMID, nullptr);
                if (got) {
                    shared = true;
                } else {
                    if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) {
                        XShmDetach(d, &segment);
                        shmdt(segment.shmaddr);
                    }
                    // XDestroyImage would call free on the data pointer, which is not heap memory
                    // here, so it is cleared first.
                    image->data = nullptr;
                    XDestroyImage(image);
                    image = nullptr;
                }
            }
        }
        if (!image) {
            // The trap matters here: a rectangle reaching outside the screen makes the server
            // answer with an error, which then ends as a null image.
            with_error_trap(d, [&] { image = XGetImage(d, root, x, y, width, height, AllPlanes, ZPixmap); });
            if (!image)
                return fail(Error::io("cannot read the screen"));
        }
        ScreenPicture picture { width, height, std::string(std::size_t(width) * height * 4, '\0') };
        // In this common layout each pixel lies in memory as blue, green, red and a spare byte, so
        // bytes can be copied without XGetPixel. For example, pixel 0x112233 is stored as 33 22 11
        // 00 and comes out as 11 22 33 FF.
        bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00
            && image->blue_mask == 0xFF && image->byte_order == LSBFirst;
        auto* out = reinterpret_cast<unsigned char*>(picture.rgba.data());
        for (std::uint32_t row = 0; row < height; ++row) {
            const auto* in = reinterpret_cast<const unsigned char*>(image->data) + std::size_t(row) * image->bytes_per_line;
            for (std::uint32_t column = 0; column < width; ++column, out += 4) {
                if (direct) {
                    out[0] = in[column * 4 + 2];
                    out[1] = in[column * 4 + 1];
                    out[2] = in[column * 4];
                } else {
                    unsigned long pixel = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
                    // Scales a channel of any width to 0..255. With the 5-bit mask 0xF800 the
                    // shift is 11 and the maximum 31, so 31 becomes 255 and 16 becomes 16 * 255 /
                    // 31 = 131. A zero mask must return early, as counting its trailing zeros is
                    // undefined.
                    auto channel = [&](unsigned long mask) {
                        if (!mask)
                            return static_cast<unsigned char>(0);
                        int shift = __builtin_ctzl(mask);
                        unsigned long value = (pixel & mask) >> shift;
                        unsigned long max = mask >> shift;
                        return static_cast<unsigned char>(value * 255 / max);
                    };
                    out[0] = channel(image->red_mask);
                    out[1] = channel(image->green_mask);
                    out[2] = channel(image->blue_mask);
                }
                // The screen has no transparency to carry over, so each pixel is made opaque.
                out[3] = 255;
            }
        }
        if (shared) {
            XShmDetach(d, &segment);
            // Lets the server finish its detach before this side unmaps the memory.
            XSync(d, False);
            shmdt(segment.shmaddr);
            image->data = nullptr;
        }
        XDestroyImage(image);
        return picture;
    }

    // Lists the viewable windows, topmost first. It has no error to report: without a display, or
    // without a window manager that publishes the stacking list, the list is empty.
    std::vector<ScreenWindow> windows() override
    {
        std::vector<ScreenWindow> listed;
        auto display = open_display(m_name);
        if (!display)
            return listed;
        Display* d = display->get();
        Window root = DefaultRootWindow(d);
        auto stacking = read_property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        if (!stacking)
            return listed;
        auto order = longs(*stacking);
        auto const own_pid = static_cast<std::uint32_t>(::getpid());
        // The property runs from bottom to top, so it is walked backwards.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Window window = *it;
            // A window may close between the listing and these requests. The trap absorbs the
            // resulting errors, and a `return` inside skips just this window.
            with_error_trap(d, [&] {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable
                    || is_hidden(d, window) || is_desktop_or_dock(d, window))
                    return;
                int x, y;
                Window child;
                if (!XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child))
                    return;
                // The client area is widened by the window manager's frame, given in the order
                // left, right, top, bottom. A client of 800x600 at (100, 130) with extents 2, 2,
                // 30, 2 is listed at (98, 100) with size 804x632. Without extents the client area
                // stands alone.
                long left = 0, right = 0, top = 0, bottom = 0;
                if (auto extents = read_property(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents && extents->count == 4) {
                    auto e = longs(*extents);
                    left = static_cast<long>(e[0]), right = static_cast<long>(e[1]);
                    top = static_cast<long>(e[2]), bottom = static_cast<long>(e[3]);
                }
                std::uint32_t pid = 0;
                if (auto p = read_property(d, window, "_NET_WM_PID", XA_CARDINAL); p && p->count == 1)
                    pid = static_cast<std::uint32_t>(longs(*p)[0]);
                // The program's own windows, its documents and its overlays alike, are
                // never a region of its own screenshot.
                if (pid == own_pid)
                    return;
                listed.push_back({ window_title(d, window), program_name(pid), static_cast<std::int32_t>(x - left),
                                   static_cast<std::int32_t>(y - top),
                                   static_cast<std::uint32_t>(attributes.width + left + right),
                                   static_cast<std::uint32_t>(attributes.height + top + bottom), pid });
            });
        }
        return listed;
    }

    // Derives the scale from the Xft.dpi resource, with 96 as 1.0; 144 gives 1.5. A missing, zero
    // or unparsable value leaves 1.0.
    double scale() override
    {
        auto display = open_display(m_name);
        if (!display)
            return 1.0;
        // This string belongs to the display and must not be freed here.
        char* resources = XResourceManagerString(display->get());
        if (!resources)
            return 1.0;
        XrmInitialize();
        XrmDatabase database = XrmGetStringDatabase(resources);
        double scale = 1.0;
        char* type = nullptr;
        XrmValue value;
        if (database && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
            // The value points into the database, so it is converted before the database is
            // destroyed.
            double dpi = std::atof(value.addr);
            if (dpi > 0)
                scale = dpi / 96.0;
        }
        if (database)
            XrmDestroyDatabase(database);
        return scale;
    }

private:
    std::optional<std::string> m_name;
};

// A key grab matches the modifier state exactly, so Caps Lock or Num Lock (usually Mod2) would
// defeat a single grab. Each hot key is therefore grabbed once per lock combination: Control (4)
// becomes 4, 6, 20 and 22.
constexpr unsigned LockVariants[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

}

std::unique_ptr<ScreenCapture> create_x11_screen_capture(std::optional<std::string> display_name)
{
    return std::make_unique<X11ScreenCapture>(std::move(display_name));
}

// Splits the text at each plus sign: every part but the last must be a modifier, and the last is
// the key. "Control+Shift+A" collects ControlMask and ShiftMask, then looks up "a". The keycode
// holds for this display's keyboard mapping. An empty last part, as in "Control+", fails as an
// unknown key.
Result<X11HotKey> parse_x11_hot_key(void* display, const std::string& accelerator)
{
    auto* d = static_cast<Display*>(display);
    X11HotKey key;
    std::size_t start = 0;
    for (;;) {
        auto plus = accelerator.find('+', start);
        std::string part = accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (plus == std::string::npos) {
            std::string name = part;
            // Letters are looked up by their lower-case keysym; Shift counts only when named as a
            // modifier.
            if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
                name[0] = static_cast<char>(name[0] - 'A' + 'a');
            static const std::pair<const char*, const char*> Names[] = {
                { "Space", "space" }, { "Minus", "minus" }, { "Equal", "equal" }, { "Comma", "comma" },
                { "Period", "period" }, { "Slash", "slash" }, { "Semicolon", "semicolon" }, { "Quote", "apostrophe" },
                { "BracketLeft", "bracketleft" }, { "BracketRight", "bracketright" }, { "Backquote", "grave" },
                { "Backslash", "backslash" }, { "ArrowUp", "Up" }, { "ArrowDown", "Down" }, { "ArrowLeft", "Left" },
                { "ArrowRight", "Right" }, { "PageUp", "Prior" }, { "PageDown", "Next" },
            };
            // Names not in the table, such as "F5", pass unchanged and must already be X keysym
            // names.
            for (const auto& [from, to] : Names) {
                if (name == from)
                    name = to;
            }
            KeySym symbol = XStringToKeysym(name.c_str());
            // Zero is no valid keycode; it covers both an unknown name and a key that this
            // keyboard lacks.
            unsigned code = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
            if (code == 0)
                return fail(Error::io("unknown key " + part));
            key.keycode = code;
            return key;
        }
        if (part == "Control")
            key.modifiers |= ControlMask;
        else if (part == "Alt")
            key.modifiers |= Mod1Mask;
        else if (part == "Shift")
            key.modifiers |= ShiftMask;
        else if (part == "Super")
            key.modifiers |= Mod4Mask;
        else
            return fail(Error::io("unknown modifier " + part));
        start = plus + 1;
    }
}

// Takes the key in all lock variants or in none: one refused variant fails the whole grab.
Result<void> grab_x11_hot_key(void* display, const X11HotKey& key)
{
    auto* d = static_cast<Display*>(display);
    Window root = DefaultRootWindow(d);
    int error = with_error_trap(d, [&] {
        for (unsigned variant : LockVariants)
            XGrabKey(d, static_cast<int>(key.keycode), key.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
    });
    if (error != 0) {
        // Gives back the variants that did succeed. This has to come after the trap above has
        // ended, since ungrabbing opens its own and takes the same lock.
        ungrab_x11_hot_key(display, key);
        return fail(Error::io(error == BadAccess ? "the key combination is held by another program"
                                                 : "the key combination cannot be grabbed"));
    }
    return {};
}

// Releases the same variants that the grab takes; one that was not held does no harm.
void ungrab_x11_hot_key(void* display, const X11HotKey& key)
{
    auto* d = static_cast<Display*>(display);
    Window root = DefaultRootWindow(d);
    with_error_trap(d, [&] {
        for (unsigned variant : LockVariants)
            XUngrabKey(d, static_cast<int>(key.keycode), key.modifiers | variant, root);
    });
}

// `event` must point to an XEvent.
bool is_x11_hot_key_press(const void* event, const X11HotKey& key)
{
    const auto* e = static_cast<const XEvent*>(event);
    if (e->type != KeyPress)
        return false;
    // Lock bits and mouse buttons are masked out, so Control with Caps Lock on (state 6) still
    // compares as 4. An extra Shift, Alt or Super makes it a different combination.
    unsigned relevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
    return e->xkey.keycode == key.keycode && (e->xkey.state & relevant) == key.modifiers;
}

}
