#!/usr/bin/python3
"""Files dragged into another program's window as a file manager drags them, for the
end-to-end suites: a small GTK window in the screen's corner offers the files as a
"text/uri-list" drag; the pointer (XTest) presses on it, moves to the point given in
steps and lets go there. Exits 0 once GTK says the drag ended, 1 if it never does.

  drag_files.py X Y PATH...
"""
import ctypes
import ctypes.util
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

SOURCE = (1500, 900)
REST = (800, 500)
SIZE = 80
STEPS = 24

target = (int(sys.argv[1]), int(sys.argv[2]))
uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]
display = x11.XOpenDisplay(None)
ended = {"ok": False}


def move(x, y):
    xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    x11.XFlush(display)


def button(down):
    xtst.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
    x11.XFlush(display)


def script():
    start = (SOURCE[0] + SIZE // 2, SOURCE[1] + SIZE // 2)
    move(*start)
    yield 200
    button(True)
    yield 100
    for i in range(1, STEPS + 1):
        move(start[0] + (target[0] - start[0]) * i / STEPS, start[1] + (target[1] - start[1]) * i / STEPS)
        yield 40
    # A few more moves over the target, so the program has read the list before the drop.
    for i in range(6):
        move(target[0] + (i % 2), target[1])
        yield 120
    button(False)


steps = script()


def step():
    try:
        GLib.timeout_add(next(steps), step)
    except StopIteration:
        pass
    return False


def data_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)


def drag_end(*_):
    ended["ok"] = True
    # Once the drop is over, the pointer goes back to the screen's centre, where a fresh display has it for the next test.
    move(*REST)
    GLib.timeout_add(300, Gtk.main_quit)


window = Gtk.Window(title="drag source")
window.set_default_size(SIZE, SIZE)
window.move(*SOURCE)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", data_get)
box.connect("drag-end", drag_end)
window.add(box)
window.connect("map-event", lambda *_: GLib.timeout_add(300, step) and False)
window.show_all()
GLib.timeout_add(20000, Gtk.main_quit)
Gtk.main()
sys.exit(0 if ended["ok"] else 1)
