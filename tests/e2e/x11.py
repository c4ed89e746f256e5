#!/usr/bin/python3
"""What a window manager and a writer's hands do to the program under Xvfb, for the
end-to-end suites: list the top-level windows, ask one to close as a title bar's
close button does (WM_DELETE_WINDOW), move the pointer and press keys (XTest).

  x11.py windows              JSON list of {id, name, mapped, override, x, y, width, height}
  x11.py close ID             asks the mapped window with this X id to close
  x11.py pointer X Y          moves the pointer to X, Y on the screen
  x11.py keys NAME...         presses and releases each key (X keysym names)
  x11.py chord NAME...        holds the keys down in order, then lets them go in reverse
  x11.py letters DELAY TEXT   types each letter of TEXT, DELAY ms apart, on keys that keep it
                              bound: a letter the keyboard map lacks is bound to a free key once
                              and stays there (see type_letters)
  x11.py background #RRGGBB [WxH+X+Y=#RRGGBB]...
                              paints the root window's background: one colour, then the
                              rectangles over it; it stays after this program ends as long
                              as another client holds the display (the last client leaving
                              resets the server, and the background with it)
  x11.py window NAME WxH+X+Y [TYPE]
                              maps a window of another program (its own process id),
                              of the _NET_WM_WINDOW_TYPE_TYPE when given, prints
                              "mapped" and keeps it until this program is ended
  x11.py wm                   the name of the window manager that announces itself on the
                              root window (EWMH), nothing until it has also listed what
                              it supports there (_NET_SUPPORTED)
  x11.py pixel X Y            RRGGBB of the screen at X, Y as the X server holds it
"""
import ctypes
import ctypes.util
import json
import os
import re
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", Window),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12),
    ]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XClientMessageEvent)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreatePixmap.restype = ctypes.c_ulong
x11.XCreatePixmap.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
x11.XCreateGC.restype = ctypes.c_void_p
x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
x11.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong]
x11.XClearWindow.argtypes = [ctypes.c_void_p, Window]
x11.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = Window
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XMapWindow.argtypes = [ctypes.c_void_p, Window]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                   ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")

# A window can go between the listing and the look at it; Xlib's default handler would
# end this program for that BadWindow. Such a window is left out instead.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XSetErrorHandler.argtypes = [ErrorHandler]
x11.XSetErrorHandler.restype = ctypes.c_void_p


@ErrorHandler
def ignore_errors(_display, _event):
    return 0


x11.XSetErrorHandler(ignore_errors)


def top_level_windows():
    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    found = []
    for i in range(count.value):
        window = children[i]
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
            continue
        name = ctypes.c_char_p()
        x11.XFetchName(display, window, ctypes.byref(name))
        found.append({
            "id": window,
            "name": name.value.decode("utf-8", "replace") if name.value else "",
            "mapped": attributes.map_state == 2,
            "override": bool(attributes.override_redirect),
            "x": attributes.x,
            "y": attributes.y,
            "width": attributes.width,
            "height": attributes.height,
        })
    if children:
        x11.XFree(children)
    return found


def close(wanted):
    for window in top_level_windows():
        if window["mapped"] and window["id"] == wanted:
            event = XClientMessageEvent()
            event.type = 33  # ClientMessage
            event.window = window["id"]
            event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            x11.XSendEvent(display, window["id"], 0, 0, ctypes.byref(event))
            x11.XSync(display, 0)
            return True
    return False


def paint_background(base, rectangles):
    """The root's background as a pixmap of plain colours (24-bit TrueColor: the pixel is 0xRRGGBB)."""
    screen = x11.XDefaultScreen(display)
    root = x11.XDefaultRootWindow(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    pixmap = x11.XCreatePixmap(display, root, width, height, x11.XDefaultDepth(display, screen))
    gc = x11.XCreateGC(display, pixmap, 0, None)
    x11.XSetForeground(display, gc, int(base.lstrip("#"), 16))
    x11.XFillRectangle(display, pixmap, gc, 0, 0, width, height)
    for rectangle in rectangles:
        place, colour = rectangle.split("=")
        size, x, y = place.split("+")
        w, h = size.split("x")
        x11.XSetForeground(display, gc, int(colour.lstrip("#"), 16))
        x11.XFillRectangle(display, pixmap, gc, int(x), int(y), int(w), int(h))
    x11.XSetWindowBackgroundPixmap(display, root, pixmap)
    x11.XClearWindow(display, root)
    x11.XFreeGC(display, gc)
    x11.XFreePixmap(display, pixmap)
    x11.XSync(display, 0)


def open_window(name, geometry, kind):
    width, height, x, y = (int(n) for n in re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", geometry).groups())
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, width, height, 0, 0, 0xFFFFFF)
    x11.XStoreName(display, window, name.encode())
    utf8 = name.encode()
    x11.XChangeProperty(display, window, x11.XInternAtom(display, b"_NET_WM_NAME", 0),
                        x11.XInternAtom(display, b"UTF8_STRING", 0), 8, 0, utf8, len(utf8))
    pid = ctypes.c_long(os.getpid())
    x11.XChangeProperty(display, window, x11.XInternAtom(display, b"_NET_WM_PID", 0), 6, 32, 0, ctypes.byref(pid), 1)
    if kind:
        atom = ctypes.c_long(x11.XInternAtom(display, ("_NET_WM_WINDOW_TYPE_" + kind).encode(), 0))
        x11.XChangeProperty(display, window, x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE", 0), 4, 32, 0,
                            ctypes.byref(atom), 1)
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    print("mapped", flush=True)
    time.sleep(120)
def keysym_of(letter):
    """The keysym X names a letter by: Latin-1 as its code, the rest of Unicode above 0x01000000."""
    code = ord(letter)
    return code if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF else 0x01000000 | code


def type_letters(delay_ms, text):
    """Presses the key of each letter of `text`, `delay_ms` apart.

    xdotool types a letter the keyboard map lacks by binding it to a spare key, pressing
    that and unbinding it at once; a toolkit that reads the map again only when the next
    key comes can then meet the press after the unbinding and find no letter on that key,
    and a letter is lost. Here each such letter is bound once, on a key nothing else holds,
    and stays bound for the life of the display, as a writer's own layout keeps its letters;
    the clients are given a moment to take the new map before the first press. When the
    free keys run out, letters bound so by an earlier call and not wanted now make room."""
    low, high = ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
    per = ctypes.c_int()
    count = high.value - low.value + 1
    table = x11.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per))
    bound = {}
    free = []
    for index in range(count):
        syms = [table[index * per.value + level] for level in range(per.value)]
        code = low.value + index
        if not any(syms):
            # The lowest key is left alone: clients that map it at start ignore it.
            if code > low.value:
                free.append(code)
            continue
        for level, sym in enumerate(syms[:2]):
            bound.setdefault(sym, (code, level))
    x11.XFree(table)
    wanted = {keysym_of(letter) for letter in text if letter not in "\n\t"}
    missing = [sym for sym in sorted(wanted) if sym not in bound]
    if len(missing) > len(free):
        # Keys an earlier call bound to a letter of its own (both levels one Unicode letter).
        for sym, (code, level) in sorted(bound.items()):
            if sym >= 0x01000100 and sym not in wanted and level == 0:
                free.append(code)
    if len(missing) > len(free):
        sys.exit("no free keys for %d letters" % len(missing))
    free.sort(reverse=True)
    for sym in missing:
        code = free.pop(0)
        pair = (ctypes.c_ulong * 2)(sym, sym)
        x11.XChangeKeyboardMapping(display, code, 2, pair, 1)
        bound[sym] = (code, 0)
    if missing:
        x11.XSync(display, 0)
        time.sleep(0.3)
    shift = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Shift_L"))
    special = {"\n": b"Return", "\t": b"Tab"}
    for letter in text:
        if letter in special:
            code, level = x11.XKeysymToKeycode(display, x11.XStringToKeysym(special[letter])), 0
        else:
            code, level = bound[keysym_of(letter)]
        if level == 1:
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XSync(display, 0)
        time.sleep(delay_ms / 2000)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        if level == 1:
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
        x11.XSync(display, 0)
        time.sleep(delay_ms / 2000)


def window_manager():
    """The _NET_WM_NAME of the window the root's _NET_SUPPORTING_WM_CHECK names; "" while there is
    none, or while the root has no _NET_SUPPORTED yet: a manager names itself before it lists what
    it supports, and tools such as xdotool refuse what that list does not name."""
    def window_property(window, name, kind):
        actual, format_, count, after = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = x11.XGetWindowProperty(display, window, x11.XInternAtom(display, name, 0), 0, 1024, 0, kind,
                                        ctypes.byref(actual), ctypes.byref(format_), ctypes.byref(count),
                                        ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        value = (ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if format_.value == 32
                 else ctypes.string_at(data, count.value).decode("utf-8", "replace"))
        x11.XFree(data)
        return value if count.value else None

    root = x11.XDefaultRootWindow(display)
    check = window_property(root, b"_NET_SUPPORTING_WM_CHECK", 33)  # XA_WINDOW
    if not check or not window_property(root, b"_NET_SUPPORTED", 4):  # XA_ATOM
        return ""
    return window_property(check, b"_NET_WM_NAME", x11.XInternAtom(display, b"UTF8_STRING", 0)) or ""


def root_pixel(x, y):
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        sys.exit("cannot read the screen")
    value = x11.XGetPixel(image, 0, 0)
    x11.XDestroyImage(image)
    return "%06X" % (value & 0xFFFFFF)


def main(arguments):
    command = arguments[0]
    if command == "windows":
        print(json.dumps(top_level_windows()))
    elif command == "close":
        if not close(int(arguments[1])):
            sys.exit("no window " + arguments[1])
    elif command == "pointer":
        xtst.XTestFakeMotionEvent(display, -1, int(arguments[1]), int(arguments[2]), 0)
        x11.XSync(display, 0)
    elif command == "keys":
        for name in arguments[1:]:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XSync(display, 0)
    elif command == "chord":
        codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode())) for name in arguments[1:]]
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XSync(display, 0)
    elif command == "letters":
        type_letters(int(arguments[1]), arguments[2])
    elif command == "background":
        paint_background(arguments[1], arguments[2:])
    elif command == "window":
        open_window(arguments[1], arguments[2], arguments[3] if len(arguments) > 3 else None)
    elif command == "wm":
        print(window_manager())
    elif command == "pixel":
        print(root_pixel(int(arguments[1]), int(arguments[2])))
    else:
        sys.exit("unknown command " + command)


main(sys.argv[1:])
