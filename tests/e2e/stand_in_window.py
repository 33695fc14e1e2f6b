"""A plain X window of another program for the desktop scenarios: no toolkit, and by choice no
`_NET_WM_PID` (as many toolkits leave it) or a full-screen request to the window manager.

Usage: stand_in_window.py [--pid] [--fullscreen] [--geometry WxH+X+Y]
Prints "window 0x..." once mapped, then "press X Y" (root coordinates) for each button press it
receives, and ends when its standard input closes."""

import argparse
import ctypes
import os
import select
import struct
import sys

from xwindow import (BUTTON_PRESS, BUTTON_PRESS_MASK, MAP_NOTIFY, STRUCTURE_NOTIFY_MASK, XA_ATOM, XA_CARDINAL, XEVENT_SIZE, _atom, _open,
                     _set_longs, _x11)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", action="store_true", help="name this process in _NET_WM_PID")
    parser.add_argument("--fullscreen", action="store_true", help="ask the window manager for full screen")
    parser.add_argument("--geometry", default="400x300+200+200")
    args = parser.parse_args()
    size, _, place = args.geometry.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))

    d = _open()
    root = _x11.XDefaultRootWindow(d)
    w = _x11.XCreateSimpleWindow(d, root, x, y, width, height, 0, 0, 0x2B5F8A)
    _x11.XStoreName(d, w, b"e2e stand-in")
    if args.pid:
        _set_longs(d, w, "_NET_WM_PID", XA_CARDINAL, [os.getpid()])
    if args.fullscreen:
        _set_longs(d, w, "_NET_WM_STATE", XA_ATOM, [_atom(d, "_NET_WM_STATE_FULLSCREEN")])
    _x11.XSelectInput(d, w, BUTTON_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
    _x11.XMapWindow(d, w)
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
                # XButtonEvent: type, serial, send_event, display, window, root, subwindow, time,
                # x, y, x_root, y_root.
                x_root, y_root = struct.unpack_from("ii", event.raw, 72)
                print(f"press {x_root} {y_root}", flush=True)
        readable, _, _ = select.select([fd, sys.stdin], [], [])
        if sys.stdin in readable and not os.read(sys.stdin.fileno(), 4096):
            return


if __name__ == "__main__":
    main()
