"""End-to-end scenarios of what the shell takes over from the web engine, under openbox with real X
input (xdotool and XTest): no engine menu and no reload or history step by key, button or menu in
any window; clicks beside Nello's figure reach the window below him; a drag by the window
manager's own move loop leans him. Run by scenarios.py, which hands over its helpers.

Lesson learnt: a window is measured or clicked only once the window manager has framed it (its
`_NET_FRAME_EXTENTS` is set) and its place holds still, or the first clicks race the frame."""

import ctypes
import ctypes.util
import os
import select
import subprocess
import threading
import time

import behaviour_scenarios
import calendar_scenarios
import companion_scenarios
import desktop_scenarios as D
import focus_scenarios
import memo_scenarios
import page_input as P
import panel_scenarios
import render_scenarios
import timer_scenarios
import xkeys
import xscreen
from xwindow import _open, _x11

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, screen_shot, OUT

# ---- X windows --------------------------------------------------------------------------------

_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
_x11.XGetWindowAttributes.restype = ctypes.c_int
# XWindowAttributes on 64-bit X11: width, height at 8 and 12, map_state at 92, override_redirect
# at 120.
_ATTRIBUTES_SIZE = 256
IS_VIEWABLE = 2


def shown_override_redirect_windows(min_width=60, min_height=40):
    """The mapped override-redirect children of the root as big as a menu: what a popup menu is."""
    d = _open()
    try:
        root = _x11.XDefaultRootWindow(d)
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(d, root, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(children),
                               ctypes.byref(count)):
            return set()
        found = set()
        attrs = ctypes.create_string_buffer(_ATTRIBUTES_SIZE)
        for i in range(count.value):
            w = children[i]
            if not _x11.XGetWindowAttributes(d, w, attrs):
                continue
            width, height = (int.from_bytes(attrs.raw[o:o + 4], "little", signed=True) for o in (8, 12))
            map_state = int.from_bytes(attrs.raw[92:96], "little", signed=True)
            override = int.from_bytes(attrs.raw[120:124], "little", signed=True)
            if override and map_state == IS_VIEWABLE and width >= min_width and height >= min_height:
                found.add((w, width, height))
        if children:
            _x11.XFree(children)
        return found
    finally:
        _x11.XCloseDisplay(d)


_xext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
_xext.XShapeGetRectangles.restype = ctypes.POINTER(ctypes.c_short)
_xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int)]
SHAPE_INPUT = 2


def input_shape(window):
    """The window's input shape as (x, y, width, height) rectangles."""
    d = _open()
    try:
        count, ordering = ctypes.c_int(), ctypes.c_int()
        r = _xext.XShapeGetRectangles(d, window, SHAPE_INPUT, ctypes.byref(count), ctypes.byref(ordering))
        out = [(r[4 * i], r[4 * i + 1], r[4 * i + 2] & 0xFFFF, r[4 * i + 3] & 0xFFFF) for i in range(count.value)]
        if r:
            _x11.XFree(r)
        return out
    finally:
        _x11.XCloseDisplay(d)


_x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)]


def pointer_place():
    """Where the pointer is and the root's child that holds it (a frame under a window manager)."""
    d = _open()
    try:
        root_ret, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        _x11.XQueryPointer(d, _x11.XDefaultRootWindow(d), ctypes.byref(root_ret), ctypes.byref(child),
                           ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return (rx.value, ry.value), child.value
    finally:
        _x11.XCloseDisplay(d)


def xwininfo(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=10).stdout
    info = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return info


def frame_extents(window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], capture_output=True, text=True,
                         timeout=10).stdout
    if "=" not in out:
        return None
    return [int(v) for v in out.split("=", 1)[1].split(",")]


def quillet_windows():
    pid = H.quillet_pids()[0]
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True, timeout=15).stdout
    return [int(w) for w in out.split()]


def client_box(window):
    info = xwininfo(window)
    try:
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
                int(info["Height"]))
    except (KeyError, ValueError):
        return None


def framed(s, label):
    """The X window of `label` once the window manager has framed it and it holds still: its id and
    its client area on the screen (x, y, width, height)."""
    last = {}

    def settled():
        r = D.rect(s, label)
        for w in quillet_windows():
            box = client_box(w)
            extents = frame_extents(w)
            if box is None or extents is None or box[2:] != (r["width"], r["height"]):
                continue
            if (box[0] - extents[0], box[1] - extents[2]) != (r["x"], r["y"]):
                continue
            held = last.get(w) == box
            last[w] = box
            if held:
                return w, box
        time.sleep(0.15)
        return None
    return H.wait_until(settled, timeout=20, what=f"{label} framed by the window manager and still")


def no_menu_over(what, before, hold=1.0):
    """No popup menu shows for `hold` seconds (an absence held over a window of time)."""
    deadline = time.monotonic() + hold
    while time.monotonic() < deadline:
        menus = shown_override_redirect_windows() - before
        if menus:
            D.xdo("key", "Escape")
            raise H.Failure(f"{what}: a menu opened ({', '.join(f'{w:#x} {a}x{b}' for w, a, b in menus)})")
        time.sleep(0.05)


def mark_page(s):
    """A mark only this load of the page holds: a reload or a new document loses it."""
    H.ok(s, "window.__notReloaded = location.href; return null")


def page_kept(s):
    return s.execute("return window.__notReloaded === location.href ? location.href : null")


def empty_spots(s, box):
    """The points of the page (screen coordinates) on nothing that takes a click. The calendar's
    grid is not empty: a click on a free time or day there starts a new event."""
    spots = H.ok(s, """
        const busy = 'button, a, input, textarea, select, label, [contenteditable], [role=button], [tabindex],'
                     + ' .cal-month, .cal-time, .cal-agenda';
        const w = innerWidth, h = innerHeight, out = [];
        for (const [fx, fy] of [[0.5, 0.97], [0.03, 0.97], [0.97, 0.97], [0.5, 0.5], [0.97, 0.5], [0.03, 0.5]]) {
          const x = Math.round(w * fx), y = Math.round(h * fy);
          const e = document.elementFromPoint(x, y);
          if (e && !e.closest(busy)) out.push([x, y]);
        }
        return out""")
    H.check(spots, "an empty part of the page to press")
    return [(box[0] + x, box[1] + y) for x, y in spots]


def in_front(window, spots, what):
    """Activates the window as a task bar would, until one of `spots` (screen points) has it on
    top, and answers that spot: a window an earlier step left shown, or Nello kept above, may lie
    over the others."""
    frame = under_root(window)

    def uncovered():
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], timeout=15,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for at in spots:
            xkeys.move_to(*at)
            place, holder = pointer_place()
            if place == tuple(at) and holder == frame:
                return at
        time.sleep(0.1)
        return None
    return H.wait_until(uncovered, timeout=15, what=f"{what} in front at one of {spots} (its frame {frame:#x},"
                                                     f" under the pointer {pointer_place()[1]:#x})")


def assert_no_engine_menu(s, label, box, at):
    mark_page(s)
    before = shown_override_redirect_windows()
    xkeys.move_to(*at)
    D.xdo("click", 3)
    no_menu_over(f"a right-click on an empty part of {label} at {at}", before)
    H.check(page_kept(s), f"{label}: the page is the one it was")
    return at


def press_navigation_keys(s, label, at):
    """Each key and button a browser would reload or step back with, on the page's empty part."""
    before = shown_override_redirect_windows()
    # A left click there gives the window the keyboard, on nothing that takes it.
    xkeys.click_at(*at)
    for key in ("F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "alt+Right", "BackSpace"):
        D.xdo("key", key)
    for button in (8, 9):
        D.xdo("click", button)
    no_menu_over(f"the navigation keys on {label}", before, hold=0.6)
    H.wait_until(lambda: H.ok(s, "return await new Promise((r) => setTimeout(() => r(true), 50))"),
                 what=f"{label} answering after the keys")
    H.check(page_kept(s), f"{label}: no key or button reloaded the page or stepped its history")


# ---- scenarios --------------------------------------------------------------------------------

def element_centre(s, selector):
    return H.ok(s, """
        const e = document.querySelector(args[0]);
        if (!e) throw new Error('no element ' + args[0]);
        e.scrollIntoView({block: 'nearest', inline: 'nearest'});
        const r = e.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]""", selector)


def editor_state(s):
    """What the calendar page shows of its editor: for a failure's message."""
    return s.execute("const d = document.querySelector('dialog.calendar-dialog');"
                     "return {dialog: d ? d.open : null, editor: !!document.querySelector('.cal-editor'),"
                     " title: document.querySelector('.cal-editor__title')?.value ?? null,"
                     " active: document.activeElement ? document.activeElement.className : null}")


def settled_centre(s, selector, what):
    """The element's centre once it holds still (a dialog places itself after it opens)."""
    last = []

    def held():
        if not s.execute("return !!document.querySelector(arguments[0])", selector):
            last.clear()
            return None
        at = element_centre(s, selector)
        if last and last[-1] == at:
            return at
        last.append(at)
        time.sleep(0.1)
        return None
    return H.wait_until(held, what=f"{what} in place ({editor_state(s)})")


def open_other_windows(s, windows, opened):
    """A memo, a timer and the focus window, each opened from its dashboard tab with the pointer
    and placed at the top right; `opened` gets each label with what closes it."""
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    P.place(H, s, windows, "main", 0, 0)
    # A focus window an earlier scenario left open stays open after this one.
    left_open = "focus" in calendar_scenarios.labels(s)
    windows["focus"] = focus_scenarios.open_focus_window(s, windows)
    opened["focus"] = None if left_open else ("focus", None)
    memo_scenarios.memo_tab(s, windows)
    label, windows[label] = memo_scenarios.new_memo(s, windows)
    opened[label] = ("memo", label[len("memo-"):])
    timer_scenarios.open_timer_tab(s, windows)
    timer_id, label, windows[label] = timer_scenarios.new_timer_window(s, windows)
    opened[label] = ("timer", timer_id)


def close_other_windows(s, windows, opened):
    for label, record in opened.items():
        if record is None:
            continue
        kind, record_id = record
        s.switch(windows[label])
        H.run_js(s, "await window.__QUILLET__.shell('window.close')")
        s.switch(windows["main"])
        H.wait_until(lambda: label not in calendar_scenarios.labels(s), what=f"{label} closed")
        if kind != "focus":
            H.ok(s, f"await window.__QUILLET__.invoke('delete_{kind}', {{id: args[0]}})", record_id)
        windows.pop(label, None)


def scenario_no_engine_menu(s, windows):
    """A right-click on an empty part of each window opens no menu of the engine, and no key or
    mouse button reloads a page or steps back; the calendar editor keeps what was typed."""
    opened = {}
    try:
        open_other_windows(s, windows, opened)
        calendar_scenarios.open_calendar(s, windows)
        with D.window_manager(s, windows):
            for label in ("main", "calendar", *opened):
                s.switch(windows[label])
                H.ok(s, "await window.__QUILLET__.shell('window.show')")
                window, box = framed(s, label)
                at = in_front(window, empty_spots(s, box), label)
                assert_no_engine_menu(s, label, box, at=at)
                if label in ("main", "calendar"):
                    press_navigation_keys(s, label, at)

            # Nello's see-through box: a right-click in its corner reaches the window below him
            # now; it never opens the engine's menu.
            s.switch(windows["companion"])
            _, box = framed(s, "companion")
            below = Below(box)
            try:
                below.stand_in.activate()
                s.switch(windows["companion"])
                _, box = framed(s, "companion")
                assert_no_engine_menu(s, "companion", box, at=(box[0] + 5, box[1] + 5))
            finally:
                below.close()

            # The calendar editor: typed, right-clicked on its empty lower part, F5 and Ctrl+R.
            s.switch(windows["calendar"])
            window, box = framed(s, "calendar")
            screen = lambda x, y: (box[0] + x, box[1] + y)  # noqa: E731
            create = in_front(window, [screen(*element_centre(s, ".cal-sidebar__create"))], "the calendar")
            # Nothing before opened an editor, whose backdrop would take the click and close it.
            H.check(not s.execute("return !!document.querySelector('.cal-editor')"),
                    f"no editor open before New event is pressed ({editor_state(s)})")
            xkeys.click_at(*create)
            title = ".cal-editor__title"
            at = screen(*settled_centre(s, title, "the new event's title field"))
            xkeys.click_at(*at)
            H.wait_until(lambda: s.execute("return document.activeElement && document.activeElement.matches(arguments[0])",
                                           title), what=f"the title field focused ({editor_state(s)})")
            D.xdo("type", "--delay", "30", "Call the bank")
            H.wait_until(lambda: s.execute("return document.querySelector(arguments[0])?.value", title) == "Call the bank",
                         what=f"the typed title ({editor_state(s)})")
            lower = H.ok(s, """
                const r = document.querySelector('.cal-editor').getBoundingClientRect();
                const busy = 'button, a, input, textarea, select, label, [contenteditable]';
                for (let y = Math.round(r.bottom - 4); y > r.top + r.height / 2; y -= 6) {
                  for (const x of [r.left + 8, r.left + r.width / 2, r.right - 8]) {
                    const e = document.elementFromPoint(Math.round(x), y);
                    if (e && e.closest('.cal-editor') && !e.closest(busy)) return [Math.round(x), y];
                  }
                }
                return null""")
            H.check(lower is not None, "an empty part of the editor's lower half")
            assert_no_engine_menu(s, "the calendar editor", box, at=screen(*lower))
            xkeys.click_at(*at)
            H.wait_until(lambda: s.execute("return document.activeElement && document.activeElement.matches(arguments[0])",
                                           title), what=f"the title field focused again ({editor_state(s)})")
            before = shown_override_redirect_windows()
            for key in ("F5", "ctrl+r"):
                D.xdo("key", key)
            no_menu_over("F5 and Ctrl+R in the editor", before, hold=0.6)
            H.check(page_kept(s), "the calendar page was not reloaded")
            H.check(s.execute("return document.querySelector(arguments[0])?.value", title) == "Call the bank",
                    f"the typed title survives a right-click, F5 and Ctrl+R ({editor_state(s)})")
            H.screen_shot("desktop-app-editor-kept.png")
            # Put away unsaved, as the user would: Escape asks, and the discard closes it.
            D.xdo("key", "Escape")
            H.wait_until(lambda: s.execute("return !!document.querySelector('.cal-editor__discard')"),
                         what="the discard question")
            xkeys.click_at(*screen(*element_centre(s, ".cal-editor__discard-button")))
            H.wait_until(lambda: not s.execute("return !!document.querySelector('.cal-editor')"),
                         what="the editor closed")
    finally:
        if "calendar" in windows:
            calendar_scenarios.close_calendar(s, windows)
        close_other_windows(s, windows, opened)


class Below:
    """A window of another program under Nello's, which prints each press it receives."""

    def __init__(self, box):
        x, y, w, h = box
        self.stand_in = D.StandIn("--geometry", f"{w + 200}x{h + 200}+{x - 100}+{y - 100}")
        # The window manager places a new window by its own rules: put it under Nello, covering
        # his window with room to spare.
        want = (x - 100, y - 100)

        def placed():
            got = client_box(self.stand_in.window)
            if (got is not None and frame_extents(self.stand_in.window) is not None and got[0] <= x - 50
                    and got[1] <= y - 50 and got[0] + got[2] >= x + w + 50 and got[1] + got[3] >= y + h + 50):
                return True
            D.xdo("windowmove", self.stand_in.window, *want)
            time.sleep(0.2)
            return False
        H.wait_until(placed, timeout=15, what=f"the window below placed under {box}")

    def line(self, timeout):
        out = self.stand_in.proc.stdout
        ready, _, _ = select.select([out], [], [], timeout)
        return out.readline().strip() if ready else None

    def close(self):
        self.stand_in.close()


def count_companion_presses(s):
    H.ok(s, "window.__beside = 0; window.__countPresses = () => { window.__beside += 1; };"
            "document.addEventListener('mousedown', window.__countPresses, true); return null")


def stop_counting(s):
    H.ok(s, "document.removeEventListener('mousedown', window.__countPresses, true);"
            "delete window.__countPresses; delete window.__beside; return null")


def hit_area(s):
    return H.ok(s, "const r = document.querySelector('.companion-character__hit').getBoundingClientRect();"
                   "const p = document.querySelector('.companion-character__pet').getBoundingClientRect();"
                   "const f = document.querySelector('.nello-layered, .companion-character').getBoundingClientRect();"
                   "return {hit: [r.left, r.top, r.width, r.height], pet: [p.left, p.top, p.width, p.height],"
                   " figureTop: f.top}")


def beside_and_on(picture, width, height):
    """From his window's own picture: points 5 px beside his outline where his hit areas end with
    it (right of his tail, under his feet), and a point well inside his head."""
    points = render_scenarios.opaque_points(picture, width, height)
    H.check(len(points) > 4000, f"Nello drawn in his window ({len(points)} px)")
    right = max(x for x, _ in points)
    rows = sorted(y for x, y in points if x == right)
    bottom = max(y for _, y in points)
    columns = sorted(x for x, y in points if y == bottom)
    top = min(y for _, y in points)
    crown = [x for x, y in points if y < top + 10]
    head = (round(sum(crown) / len(crown)), top + 20)
    H.check(head in set(points), f"his head drawn at {head}")
    return [("5 px right of his tail", (right + 5, rows[len(rows) // 2])),
            ("5 px under his feet", (columns[len(columns) // 2], bottom + 5))], head


def scenario_clicks_beside_nello(s, windows):
    """A click in the corners of Nello's window, just above his head or 5 px beside his outline
    where his hit areas end reaches the window below; a click on his body still reaches him, and
    a stroke on his head as drawn pets him."""
    with D.window_manager(s, windows):
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        companion, box = framed(s, "companion")
        below = Below(box)
        try:
            # Nello's window is kept above; the other program's comes up under it.
            below.stand_in.activate()
            s.switch(windows["companion"])
            _, box = framed(s, "companion")
            areas = hit_area(s)
            hx, hy, hw, hh = areas["hit"]
            x, y, w, h = box
            targets = [("top left", (x + 5, y + 5)), ("top right", (x + w - 6, y + 5)),
                       ("bottom left", (x + 5, y + h - 6)), ("bottom right", (x + w - 6, y + h - 6)),
                       ("15 px above his ears", (x + round(hx + hw / 2), y + max(2, round(areas["figureTop"]) - 15)))]
            with xscreen.Screen() as scr:
                picture = scr.grab_window(companion, w, h)
            render_scenarios.save_film("desktop-app-clicks-beside-nello", [picture], (0, 0, w, h))
            outline, head = beside_and_on(picture, w, h)
            targets += [(name, (x + px, y + py)) for name, (px, py) in outline]
            count_companion_presses(s)
            try:
                for name, at in targets:
                    xkeys.click_at(*at)
                    line = below.line(10)
                    H.check(line == f"press {at[0]} {at[1]}", f"a click {name} ({at}) reaches the window below: {line!r}"
                            f" (input shapes: his window {input_shape(companion)}, its frame"
                            f" {input_shape(under_root(companion))})")
                H.check(s.execute("return window.__beside") == 0, "Nello's page got none of them")
                body = (x + round(hx + hw / 2), y + round(hy + hh * 0.75))
                xkeys.click_at(*body)
                H.wait_until(lambda: s.execute("return window.__beside") == 1,
                             what=f"a click on his body at {body} reaching him (input shapes: his window"
                                  f" {input_shape(companion)}, its frame {input_shape(under_root(companion))},"
                                  f" the window below heard {below.line(0)!r})")
                H.check(below.line(0.5) is None, "the window below did not get the click on his body")
                # A stroke on his head where it is drawn, once the greeting is over.
                before = behaviour_scenarios.wait_engine(
                    s, windows, lambda e: e["behavior"] is None and not e["alerting"], "Nello at rest", timeout=15)
                at = (x + head[0], y + head[1])
                xkeys.move_to(*at)
                D.xdo("mousedown", 1)
                try:
                    for dx in (-6, -12, -6, 0, 6, 0, -6, -12):
                        time.sleep(0.05)  # a hand's pace
                        xkeys.move_to(at[0] + dx, at[1])
                    behaviour_scenarios.wait_engine(
                        s, windows, lambda e: behaviour_scenarios.used_at(e, "petComfort")
                        > behaviour_scenarios.used_at(before, "petComfort"), f"a stroke on his head at {at} petting him")
                finally:
                    D.xdo("mouseup", 1)
                H.check(below.line(0.5) is None, "the window below did not get the stroke on his head")
            finally:
                stop_counting(s)
        finally:
            below.close()


def scenario_drag_lean_with_a_window_manager(s, windows):
    """Dragged by openbox's move loop at ~700 px/s, the page hears the window move and Nello, in
    his lifted pose, leans into the drag well past his idle swing: the tilt is measured from his
    outline in the window's own pictures, filmed while it moves."""
    with D.window_manager(s, windows):
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        D.place(s, windows, "companion", 1100, 300)
        s.switch(windows["companion"])
        companion, box = framed(s, "companion")
        areas = hit_area(s)
        hx, hy, hw, hh = areas["hit"]
        start = (box[0] + round(hx + hw / 2), box[1] + round(hy + hh * 0.75))
        H.ok(s, """
            window.__lean = {moves: 0, at: []};
            const id = window.__QUILLET__.listen('shell:moved', (p) => {
              window.__lean.moves += 1;
              window.__lean.at.push([Math.round(performance.now()), p.x]);
            });
            window.__lean.stop = () => window.__QUILLET__.unlisten(id);
            return null""")
        H.wait_until(lambda: s.execute("return !!(window.__lean && window.__lean.stop)"), what="the move listener")
        width, height = box[2], box[3]
        film, filming = [], threading.Event()

        def camera():
            with xscreen.Screen() as x:
                while filming.is_set():
                    film.append(x.grab_window(companion, width, height))
                    time.sleep(0.02)  # the film's pace

        filming.set()
        filmer = threading.Thread(target=camera, daemon=True)
        filmer.start()
        xkeys.move_to(*start)
        D.xdo("mousedown", 1)
        try:
            # Leftwards at 700 px/s, a step a frame, for 1.3 s; photographed at the end, the button
            # still down.
            began = time.monotonic()
            while (t := time.monotonic() - began) < 1.3:
                xkeys.move_to(round(start[0] - 700 * t), start[1])
                time.sleep(0.012)
            H.screen_shot("desktop-app-drag-lean.png")
        finally:
            filming.clear()
            filmer.join(10)
            D.xdo("mouseup", 1)
        lean = s.execute("return {moves: window.__lean.moves, at: window.__lean.at}")
        H.ok(s, "window.__lean.stop(); delete window.__lean; return null")
        H.check(not filmer.is_alive(), "the film ended")
        render_scenarios.save_film("desktop-app-drag-lean-film", film, (0, 0, width, height))
        lifted = render_scenarios.image_outline(render_scenarios.LIFTED_POSE, render_scenarios.CANVAS_PX)
        tilts = [render_scenarios.tilt_of(render_scenarios.opaque_points(f, width, height), lifted) for f in film]
        hanging = [round(turn, 1) for turn, fit in tilts if fit >= 0.8]
        print(f"      leaning up to {max((abs(t) for t in hanging), default=0):.1f}° in {len(hanging)} of"
              f" {len(film)} pictures")
        H.check(lean["moves"] >= 5, f"the page heard the window move while it was dragged: {lean}")
        H.check(len(hanging) >= 5, f"his lifted pose filmed while dragged: {len(hanging)} of {len(film)} pictures"
                                   f" ({[(round(t, 1), round(f, 2)) for t, f in tilts]})")
        H.check(max(abs(t) for t in hanging) > 3.5, f"Nello leaned into the drag past his idle swing: {hanging}")


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def figure_of(box):
    """Nello's figure in his window (x, y, width, height): the 154 x 160 character box."""
    x, y, w, h = box
    return x + round(3 * w / 160), y + round(12 * h / 180), round(154 * w / 160), round(160 * h / 180)


def scenario_panels_beside_nello(s, windows):
    """At each edge and corner of the screen the quick menu and the quick list lie clear of Nello's
    figure; photographed there."""
    Pn = panel_scenarios
    sw, sh = Pn.SCREEN
    cw, ch = Pn.COMPANION_SIZE
    places = {"top": ((sw - cw) // 2, 0), "bottom": ((sw - cw) // 2, sh - ch), "left": (0, (sh - ch) // 2),
              "right": (sw - cw, (sh - ch) // 2), "top-left": (0, 0), "top-right": (sw - cw, 0),
              "bottom-left": (0, sh - ch), "bottom-right": (sw - cw, sh - ch)}
    s.switch(windows["companion"])
    was = D.rect(s, "companion")
    looks = [(locale, theme) for theme in P.GALLERY_THEMES for locale in P.GALLERY_LOCALES]
    try:
        for look_index, (locale, theme) in enumerate(looks):
            P.set_look(H, s, windows, locale, theme)
            for name, at in places.items():
                companion_scenarios.place_and_show(s, windows, {"companion": at})
                figure = figure_of((*at, cw, ch))
                Pn.open_menu(s, windows)
                menu = P.window_box(H, s, "companion-menu")
                H.check(not overlap(menu, figure), f"{name}: the menu {menu} clear of his figure {figure}")
                P.click(H, s, Pn.menu_button("memo"))
                s.switch(windows["companion-list"])
                H.wait_until(lambda: Pn.shown(s, ".quick-list"), what=f"{name}: the memo list")
                listed = P.window_box(H, s, "companion-list")
                H.check(not overlap(listed, figure), f"{name}: the list {listed} clear of his figure {figure}")
                if look_index == 0 or name in ("top", "bottom-right"):
                    time.sleep(0.3)
                    H.screen_shot(f"panels-{name}-{locale}-{theme}.png")
                Pn.close_panels(s, windows)
    finally:
        s.switch(windows["main"])
        H.ok(s, "const app = document.querySelector('#app').__vue_app__;"
                "const settings = app.config.globalProperties.$pinia._s.get('settings');"
                "await settings.setLocalePreference('system'); await settings.setTheme('system');")
        companion_scenarios.place_and_show(s, windows, {"companion": (was["x"], was["y"])})
        panel_scenarios.hide_dashboard(s, windows)


def root_children():
    """The root's children, bottom to top."""
    d = _open()
    try:
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        _x11.XQueryTree(d, _x11.XDefaultRootWindow(d), ctypes.byref(root_ret), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(count))
        out = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return out
    finally:
        _x11.XCloseDisplay(d)


def under_root(window):
    """The window's ancestor among the root's children: its frame when a window manager framed it."""
    d = _open()
    try:
        root = _x11.XDefaultRootWindow(d)
        while True:
            root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children = ctypes.POINTER(ctypes.c_ulong)()
            count = ctypes.c_uint()
            if not _x11.XQueryTree(d, window, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(children),
                                   ctypes.byref(count)):
                return None
            if children:
                _x11.XFree(children)
            if parent.value in (root, 0):
                return window
            window = parent.value
    finally:
        _x11.XCloseDisplay(d)


def scenario_over_a_full_screen_game(s, windows):
    """In game mode "auto", with a focused full-screen window, Nello stays on screen above it and
    lets its clicks through; when the game ends he is back as before."""
    s.switch(windows["main"])
    start = D.game_mode(s)
    H.ok(s, "await window.__QUILLET__.invoke('set_game_mode', {mode: 'auto'})")
    try:
        with D.window_manager(s, windows):
            s.switch(windows["companion"])
            H.ok(s, "await window.__QUILLET__.shell('window.show')")
            companion, box = framed(s, "companion")
            game = D.StandIn("--fullscreen")
            try:
                game.activate()
                s.switch(windows["main"])
                H.wait_until(lambda: D.game_mode(s)["protected"], what="protection for the full-screen window")

                def above():
                    order = root_children()
                    mine, theirs = under_root(companion), under_root(game.window)
                    return mine in order and theirs in order and order.index(mine) > order.index(theirs)
                H.wait_until(above, what="Nello stacked above the full-screen window")
                # Held there, not only for a moment.
                deadline = time.monotonic() + 1.0
                while time.monotonic() < deadline:
                    H.check(above(), "Nello stays above the full-screen window")
                    time.sleep(0.1)
                s.switch(windows["companion"])
                H.check(H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"), "his window shown")
                H.screen_shot("desktop-app-over-full-screen.png")
            finally:
                game.close()
            # Another program comes to the front: protection ends, and he is back in the window
            # manager's stacking, still shown.
            other = D.StandIn()
            try:
                other.activate()
                s.switch(windows["main"])
                H.wait_until(lambda: not D.game_mode(s)["protected"], timeout=10, what="protection released")
                s.switch(windows["companion"])
                H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                             what="his window shown after the game")
                H.wait_until(lambda: under_root(companion) != companion, what="his window framed again")
            finally:
                other.close()
    finally:
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.invoke('set_game_mode', {mode: args[0]})", start["settings"]["mode"])


def scenarios(harness):
    """Two lists, as frontend_scenarios.scenarios: these run late, each with its window manager."""
    global H
    H = harness
    D.H = harness
    companion_scenarios.H = harness
    panel_scenarios.H = harness
    return [], [
        ("panels beside nello", scenario_panels_beside_nello),
        ("no engine menu under a window manager", scenario_no_engine_menu),
        ("clicks beside nello under a window manager", scenario_clicks_beside_nello),
        ("drag lean with a window manager", scenario_drag_lean_with_a_window_manager),
        ("over a full-screen game with a window manager", scenario_over_a_full_screen_game),
    ]
