"""A reparenting window manager for the desktop scenarios, of the kind whose frames never copy
their client's input shape: each top-level window, shown before it starts or mapped later, is put
in a frame of its own (of the client's visual, `--inset` pixels wider on every side) that takes
every click its client lets through. No EWMH; it honours a window's requested place (the frame's
top left, as for north-west gravity), size and raise, and tells the client of its place with a
synthetic ConfigureNotify, as ICCCM asks.

Usage: stand_in_window_manager.py [--inset N]
Prints "managing" once it manages the screen, "framed 0xCLIENT 0xFRAME" for each window it frames
and "frame press X Y" (root coordinates) for each click a frame takes; ends when its standard
input closes, putting every client back on the root where it is."""

import argparse
import ctypes
import os
import select
import struct
import sys

from xwindow import XEVENT_SIZE, _open, _x11

BUTTON_PRESS, DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_REQUEST, CONFIGURE_REQUEST = 4, 17, 18, 20, 23
BUTTON_PRESS_MASK = 1 << 2
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_REDIRECT_MASK = 1 << 19, 1 << 20
CW_BACK_PIXEL, CW_BORDER_PIXEL, CW_EVENT_MASK, CW_COLORMAP = 1 << 1, 1 << 3, 1 << 11, 1 << 13
CW_X, CW_Y, CW_WIDTH, CW_HEIGHT, CW_STACK_MODE = 1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 6
ABOVE = 0
INPUT_OUTPUT = 1
IS_VIEWABLE = 2

_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
_x11.XCreateWindow.restype = ctypes.c_ulong
_x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                               ctypes.c_ulong, ctypes.c_void_p]
_x11.XReparentWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
_x11.XAddToSaveSet.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XRemoveFromSaveSet.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint]
_x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
_x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_void_p]

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_errors = []


@_ERROR_HANDLER
def _on_error(_display, event):
    # XErrorEvent: type, display, resourceid, serial, error_code (a byte at 32). A window that went
    # away between an event and the answer to it is no fault of ours; another manager's is.
    _errors.append(ctypes.string_at(event, 33)[32])
    return 0


def attributes(d, w):
    """x, y, width, height, depth, visual, colormap, map_state, override_redirect of a window (64-bit
    XWindowAttributes), or None once it is gone."""
    raw = ctypes.create_string_buffer(256)
    if not _x11.XGetWindowAttributes(d, w, raw):
        return None
    b = raw.raw
    x, y, width, height, _, depth = struct.unpack_from("6i", b, 0)
    visual = struct.unpack_from("P", b, 24)[0]
    colormap = struct.unpack_from("L", b, 80)[0]
    map_state, = struct.unpack_from("i", b, 92)
    override, = struct.unpack_from("i", b, 120)
    return x, y, width, height, depth, visual, colormap, map_state, override


class Manager:
    def __init__(self, d, inset):
        self.d, self.inset = d, inset
        self.root = _x11.XDefaultRootWindow(d)
        self.frames = {}  # client -> frame
        self.clients = {}  # frame -> client

    def frame(self, client):
        a = attributes(self.d, client)
        if a is None or a[8] or client in self.frames or client in self.clients:
            return
        x, y, width, height, depth, visual, colormap, _, _ = a
        # XSetWindowAttributes (64-bit): background_pixel at 8, border_pixel at 24, event_mask at
        # 72, colormap at 96. Clear pixels: a see-through client stays see-through in it.
        attrs = ctypes.create_string_buffer(112)
        struct.pack_into("L", attrs, 8, 0)
        struct.pack_into("L", attrs, 24, 0)
        struct.pack_into("l", attrs, 72, BUTTON_PRESS_MASK | SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        struct.pack_into("L", attrs, 96, colormap)
        i = self.inset
        frame = _x11.XCreateWindow(self.d, self.root, x, y, width + 2 * i, height + 2 * i, 0, depth, INPUT_OUTPUT,
                                   visual, CW_BACK_PIXEL | CW_BORDER_PIXEL | CW_EVENT_MASK | CW_COLORMAP, attrs)
        self.frames[client], self.clients[frame] = frame, client
        _x11.XAddToSaveSet(self.d, client)
        _x11.XReparentWindow(self.d, client, frame, i, i)
        print(f"framed {client:#x} {frame:#x}", flush=True)

    def tell_place(self, client):
        """The synthetic ConfigureNotify of ICCCM 4.2.3: where the client is on the root."""
        frame = self.frames[client]
        f, c = attributes(self.d, frame), attributes(self.d, client)
        if f is None or c is None:
            return
        # XConfigureEvent (64-bit): type, serial, send_event, display, event, window, x, y, width,
        # height, border_width, above, override_redirect.
        ev = ctypes.create_string_buffer(XEVENT_SIZE)
        struct.pack_into("i", ev, 0, 22)
        struct.pack_into("i", ev, 16, 1)
        struct.pack_into("LL", ev, 32, client, client)
        struct.pack_into("5i", ev, 48, f[0] + self.inset, f[1] + self.inset, c[2], c[3], 0)
        _x11.XSendEvent(self.d, client, 0, STRUCTURE_NOTIFY_MASK, ev)

    def map(self, client):
        if client not in self.frames:
            self.frame(client)
        _x11.XMapWindow(self.d, client)
        if client in self.frames:
            _x11.XMapWindow(self.d, self.frames[client])
            _x11.XRaiseWindow(self.d, self.frames[client])
            self.tell_place(client)

    def configure(self, ev):
        # XConfigureRequestEvent (64-bit): parent at 32, window at 40, x, y, width, height,
        # border_width at 48, above at 72, detail at 80, value_mask at 88.
        client, = struct.unpack_from("L", ev, 40)
        x, y, width, height, border = struct.unpack_from("5i", ev, 48)
        above, = struct.unpack_from("L", ev, 72)
        detail, = struct.unpack_from("i", ev, 80)
        mask, = struct.unpack_from("L", ev, 88)
        frame = self.frames.get(client)
        if frame is None:
            # XWindowChanges: x, y, width, height, border_width, sibling (at 24), stack_mode.
            changes = ctypes.create_string_buffer(40)
            struct.pack_into("5i", changes, 0, x, y, width, height, border)
            struct.pack_into("L", changes, 24, above)
            struct.pack_into("i", changes, 32, detail)
            _x11.XConfigureWindow(self.d, client, mask & 0x7F, changes)
            return
        f, c = attributes(self.d, frame), attributes(self.d, client)
        if f is None or c is None:
            return
        fx = x if mask & CW_X else f[0]
        fy = y if mask & CW_Y else f[1]
        cw = width if mask & CW_WIDTH else c[2]
        ch = height if mask & CW_HEIGHT else c[3]
        _x11.XMoveResizeWindow(self.d, frame, fx, fy, cw + 2 * self.inset, ch + 2 * self.inset)
        _x11.XResizeWindow(self.d, client, cw, ch)
        if mask & CW_STACK_MODE and detail == ABOVE:
            _x11.XRaiseWindow(self.d, frame)
        self.tell_place(client)

    def withdrawn(self, frame, client):
        _x11.XUnmapWindow(self.d, frame)

    def destroyed(self, client):
        frame = self.frames.pop(client, None)
        if frame is not None:
            self.clients.pop(frame, None)
            _x11.XDestroyWindow(self.d, frame)

    def release_all(self):
        for client, frame in list(self.frames.items()):
            f = attributes(self.d, frame)
            if f is not None:
                _x11.XReparentWindow(self.d, client, self.root, f[0] + self.inset, f[1] + self.inset)
                _x11.XRemoveFromSaveSet(self.d, client)
            _x11.XDestroyWindow(self.d, frame)
        self.frames.clear()
        self.clients.clear()
        _x11.XSync(self.d, 0)

    def handle(self, ev):
        kind = struct.unpack_from("i", ev, 0)[0]
        event_window, window = struct.unpack_from("LL", ev, 32)
        if kind == MAP_REQUEST:
            self.map(window)
        elif kind == CONFIGURE_REQUEST:
            self.configure(ev)
        elif kind == UNMAP_NOTIFY and event_window in self.clients and self.clients[event_window] == window:
            # Seen through its frame: the client withdrew (the unmap of a reparent is seen on the
            # root, where the client was).
            self.withdrawn(event_window, window)
        elif kind == DESTROY_NOTIFY and window in self.frames:
            self.destroyed(window)
        elif kind == BUTTON_PRESS and event_window in self.clients:
            x_root, y_root = struct.unpack_from("ii", ev, 72)
            print(f"frame press {x_root} {y_root}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inset", type=int, default=4)
    args = parser.parse_args()
    d = _open()
    _x11.XSetErrorHandler(_on_error)
    root = _x11.XDefaultRootWindow(d)
    _x11.XSelectInput(d, root, SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK)
    _x11.XSync(d, 0)
    if _errors:
        print("another window manager runs", file=sys.stderr, flush=True)
        return 1
    wm = Manager(d, args.inset)
    # The windows shown before it started, bottom to top: framed where they are, in that order.
    root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    if _x11.XQueryTree(d, root, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(children),
                       ctypes.byref(count)):
        shown = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        for w in shown:
            a = attributes(d, w)
            if a is not None and not a[8] and a[7] == IS_VIEWABLE:
                wm.frame(w)
                wm.map(w)
    _x11.XSync(d, 0)
    print("managing", flush=True)
    ev = ctypes.create_string_buffer(XEVENT_SIZE)
    fd = _x11.XConnectionNumber(d)
    try:
        while True:
            while _x11.XPending(d) > 0:
                _x11.XNextEvent(d, ev)
                wm.handle(ev.raw)
            _x11.XFlush(d)
            readable, _, _ = select.select([fd, sys.stdin], [], [])
            if sys.stdin in readable and not os.read(sys.stdin.fileno(), 4096):
                return 0
    finally:
        wm.release_all()
        _x11.XCloseDisplay(d)


if __name__ == "__main__":
    sys.exit(main())
