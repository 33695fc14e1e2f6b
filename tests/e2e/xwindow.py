"""X11 pieces for the companion scenarios, through ctypes: the e2e display has no window manager,
so the scenarios do the little a window manager would (publish the active window) and listen for
what the program asks of one (keep-above requests).

Run as a program, it is the stand-in game: one window covering the screen, lowered below the
program's windows the way a window manager stacks an always-on-top companion over a game. It
prints "window 0x..." once mapped, then "press X Y" for each button press it receives, and ends
when its standard input closes."""

import ctypes
import ctypes.util
import os
import select
import struct
import sys
import threading

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetAtomName.restype = ctypes.c_void_p
_x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
_x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

XA_ATOM, XA_CARDINAL, XA_WINDOW = 4, 6, 33
BUTTON_PRESS, MAP_NOTIFY, CONFIGURE_NOTIFY, CLIENT_MESSAGE = 4, 19, 22, 33
BUTTON_PRESS_MASK, STRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_NOTIFY_MASK = 1 << 2, 1 << 17, 1 << 19
XEVENT_SIZE = 192  # sizeof(XEvent) on a 64-bit system


def _open():
    d = _x11.XOpenDisplay(None)
    if not d:
        raise RuntimeError("cannot open the display")
    return d


def _atom(d, name):
    return _x11.XInternAtom(d, name.encode(), 0)


def _atom_name(d, atom):
    if not atom:
        return None
    p = _x11.XGetAtomName(d, atom)
    if not p:
        return None
    try:
        return ctypes.string_at(p).decode()
    finally:
        _x11.XFree(p)


def _set_longs(d, window, name, kind, values):
    data = (ctypes.c_ulong * len(values))(*values)
    _x11.XChangeProperty(d, window, _atom(d, name), kind, 32, 0, data, len(values))


def set_active_window(window):
    """Publishes `window` as the active one on the root window, as a window manager would."""
    d = _open()
    try:
        _set_longs(d, _x11.XDefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW, [window])
        _x11.XSync(d, 0)
    finally:
        _x11.XCloseDisplay(d)


class _Watcher:
    """A thread with its own X connection that reads events until `close()`. A subclass's `_run`
    sets its watch up, then calls `_pump` with what to do with each event."""

    def __init__(self):
        self._lock = threading.Lock()
        self._stop = os.pipe()
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        self._ready.wait(10)

    def _pump(self, d, on_event):
        self._ready.set()
        event = ctypes.create_string_buffer(XEVENT_SIZE)
        fd = _x11.XConnectionNumber(d)
        while True:
            while _x11.XPending(d) > 0:
                _x11.XNextEvent(d, event)
                on_event(event.raw)
            readable, _, _ = select.select([fd, self._stop[0]], [], [], 1.0)
            if self._stop[0] in readable:
                return

    def close(self):
        os.write(self._stop[1], b"x")
        self._thread.join(5)
        os.close(self._stop[0])
        os.close(self._stop[1])


class StateRequests(_Watcher):
    """Records the `_NET_WM_STATE` requests clients send to the (absent) window manager: a list of
    (window, "add" | "remove" | "toggle", [state names]). With `answer`, it also plays the window
    manager's part for that one property, announced on the root window as a window manager does:
    it writes the asked states into the window's `_NET_WM_STATE`, some time after the request."""

    def __init__(self, answer=False):
        self.requests = []
        self.answer = answer
        self.states = {}
        super().__init__()

    def _run(self):
        d = _open()
        try:
            root = _x11.XDefaultRootWindow(d)
            wm_state = _atom(d, "_NET_WM_STATE")
            _x11.XSelectInput(d, root, SUBSTRUCTURE_NOTIFY_MASK)
            check = None
            if self.answer:
                check = _x11.XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0)
                _set_longs(d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [check])
                _set_longs(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [check])
                _set_longs(d, root, "_NET_SUPPORTED", XA_ATOM, [wm_state, _atom(d, "_NET_WM_STATE_ABOVE")])
            _x11.XSync(d, 0)

            def on_event(raw):
                if struct.unpack_from("i", raw, 0)[0] != CLIENT_MESSAGE:
                    return
                window, message_type = struct.unpack_from("LL", raw, 32)
                if message_type != wm_state:
                    return
                action, first, second = struct.unpack_from("lLL", raw, 56)
                names = [n for n in (_atom_name(d, first), _atom_name(d, second)) if n]
                verb = ("remove", "add", "toggle")[action % 3]
                with self._lock:
                    self.requests.append((window, verb, names))
                    if self.answer:
                        held = self.states.setdefault(window, [])
                        for name in names:
                            if name in held and verb != "add":
                                held.remove(name)
                            elif name not in held and verb != "remove":
                                held.append(name)
                        _set_longs(d, window, "_NET_WM_STATE", XA_ATOM, [_atom(d, n) for n in held])
                        _x11.XFlush(d)

            self._pump(d, on_event)
            if check is not None:
                _x11.XDeleteProperty(d, root, _atom(d, "_NET_SUPPORTING_WM_CHECK"))
                _x11.XDeleteProperty(d, root, _atom(d, "_NET_SUPPORTED"))
                _x11.XDestroyWindow(d, check)
                _x11.XSync(d, 0)
        finally:
            _x11.XCloseDisplay(d)

    def held(self, window):
        """The states the stand-in window manager shows on the window."""
        with self._lock:
            return list(self.states.get(window, []))

    def drop(self, window, name):
        """Takes a state off a window, as a user would through the window manager's menu."""
        d = _open()
        try:
            with self._lock:
                held = self.states.setdefault(window, [])
                if name in held:
                    held.remove(name)
                _set_longs(d, window, "_NET_WM_STATE", XA_ATOM, [_atom(d, n) for n in held])
            _x11.XSync(d, 0)
        finally:
            _x11.XCloseDisplay(d)

    def snapshot(self):
        with self._lock:
            return list(self.requests)


class Moves(_Watcher):
    """Records where a window is configured to, as (x, y, width, height) relative to its parent
    (the root window here, with no window manager to reparent it)."""

    def __init__(self, window):
        self.places = []
        self._window = window
        super().__init__()

    def _run(self):
        d = _open()
        try:
            _x11.XSelectInput(d, self._window, STRUCTURE_NOTIFY_MASK)
            _x11.XSync(d, 0)

            def on_event(raw):
                if struct.unpack_from("i", raw, 0)[0] == CONFIGURE_NOTIFY:
                    with self._lock:
                        self.places.append(struct.unpack_from("iiii", raw, 48))

            self._pump(d, on_event)
        finally:
            _x11.XCloseDisplay(d)

    def snapshot(self):
        with self._lock:
            return list(self.places)


def _game_window():
    d = _open()
    root = _x11.XDefaultRootWindow(d)
    width, height = _x11.XDisplayWidth(d, 0), _x11.XDisplayHeight(d, 0)
    w = _x11.XCreateSimpleWindow(d, root, 0, 0, width, height, 0, 0, 0x1E6B3A)
    _x11.XStoreName(d, w, b"e2e game")
    _set_longs(d, w, "_NET_WM_PID", XA_CARDINAL, [os.getpid()])
    _set_longs(d, w, "_NET_WM_STATE", XA_ATOM, [_atom(d, "_NET_WM_STATE_FULLSCREEN")])
    _x11.XSelectInput(d, w, BUTTON_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
    _x11.XMapWindow(d, w)
    _x11.XLowerWindow(d, w)
    _x11.XFlush(d)
    event = ctypes.create_string_buffer(XEVENT_SIZE)
    fd = _x11.XConnectionNumber(d)
    while True:
        while _x11.XPending(d) > 0:
            _x11.XNextEvent(d, event)
            kind = struct.unpack_from("i", event.raw, 0)[0]
            if kind == MAP_NOTIFY:
                print(f"window {w:#x}", flush=True)
            elif kind == BUTTON_PRESS:
                x, y = struct.unpack_from("ii", event.raw, 72)
                print(f"press {x} {y}", flush=True)
        readable, _, _ = select.select([fd, sys.stdin], [], [])
        if sys.stdin in readable and not os.read(sys.stdin.fileno(), 4096):
            return


if __name__ == "__main__":
    _game_window()
