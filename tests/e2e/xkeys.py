"""Synthetic pointer and key input for the e2e scenarios (XTest through ctypes): enough to press
a start-up warning box's OK button without a window manager or extra packages."""

import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

XK_Return = 0xFF0D
XK_Escape = 0xFF1B
RevertToParent = 2


def press_return_at_centre():
    """Moves the pointer to the screen's centre (where the box sits, and so its keyboard focus
    without a window manager) and presses Return, which activates the box's OK button."""
    dpy = _x11.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        w, h = _x11.XDisplayWidth(dpy, 0), _x11.XDisplayHeight(dpy, 0)
        _xtst.XTestFakeMotionEvent(dpy, 0, w // 2, h // 2, 0)
        code = _x11.XKeysymToKeycode(dpy, XK_Return)
        _xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        _xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
        _x11.XFlush(dpy)
    finally:
        _x11.XCloseDisplay(dpy)


def press_return_in(window_id):
    """Gives one top-level window the keyboard focus (there is no window manager to do it) and
    presses Return there: a warning box's OK button is its default."""
    dpy = _x11.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        _x11.XSetInputFocus(dpy, window_id, RevertToParent, 0)
        _x11.XSync(dpy, 0)
        code = _x11.XKeysymToKeycode(dpy, XK_Return)
        _xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        _xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
        _x11.XFlush(dpy)
    finally:
        _x11.XCloseDisplay(dpy)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
ClientMessage = 33


def request_close(window_id):
    """Asks a top-level window to close the way a window manager does (Alt+F4, the close
    button): a WM_DELETE_WINDOW message."""
    def act(dpy):
        ev = _XEvent()
        ev.xclient.type = ClientMessage
        ev.xclient.window = window_id
        ev.xclient.message_type = _x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = _x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        _x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(ev))
    _with_display(act)


def _with_display(act):
    dpy = _x11.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        act(dpy)
        _x11.XFlush(dpy)
    finally:
        _x11.XCloseDisplay(dpy)


def move_to(x, y):
    _with_display(lambda dpy: _xtst.XTestFakeMotionEvent(dpy, 0, x, y, 0))


def click_at(x, y, button=1):
    def act(dpy):
        _xtst.XTestFakeMotionEvent(dpy, 0, x, y, 0)
        _xtst.XTestFakeButtonEvent(dpy, button, 1, 0)
        _xtst.XTestFakeButtonEvent(dpy, button, 0, 0)
    _with_display(act)


def press(keysym):
    def act(dpy):
        code = _x11.XKeysymToKeycode(dpy, keysym)
        _xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        _xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    _with_display(act)


if __name__ == "__main__":
    press_return_at_centre()
