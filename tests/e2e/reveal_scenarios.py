"""End-to-end scenarios of a window's first show, under a window manager (openbox): a window opened
with a real click on the dashboard is filmed from the press on, and no picture shows it (its frame
or its client area) before its content; the window manager places it and gives it the keyboard.
Run by scenarios.py, which hands over its helpers."""

import collections
import os
import re
import subprocess
import threading
import time

import desktop_scenarios as D
import page_input as P
import xscreen

H = None  # the harness module (scenarios.py)

SCREEN = (0, 0, 1280, 800)
STEP = 4  # every 4th pixel of every 4th row
SAMPLED_WIDTH = SCREEN[2] // STEP
# Openbox's title bar, above the client area.
TITLE_BAR = 16


def channels(v):
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


def near(a, b, slack):
    return all(abs(x - y) <= slack for x, y in zip(channels(a), channels(b)))


def run_text(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=15).stdout


def client_window(pid, label):
    """The program's X window with this label (its WM_WINDOW_ROLE), once it is mapped."""
    def find():
        for wid in run_text(["xdotool", "search", "--pid", str(pid), "."]).split():
            if f'"{label}"' in run_text(["xprop", "-id", wid, "WM_WINDOW_ROLE"]) and \
                    "IsViewable" in run_text(["xwininfo", "-id", wid]):
                return int(wid)
        return None
    return H.wait_until(find, what=f"the X window of {label} mapped")


def client_box(wid):
    """A window's client area on the screen, as (x, y, width, height)."""
    info = run_text(["xwininfo", "-id", str(wid)])
    field = {k: int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (field["Absolute upper-left X"], field["Absolute upper-left Y"], field["Width"], field["Height"])


def opaque(wid):
    """The window asks the compositor for no transparency (it may be mapped unseen until its view
    has drawn)."""
    m = re.search(r"= (\d+)", run_text(["xprop", "-id", str(wid), "_NET_WM_WINDOW_OPACITY"]))
    return m is None or int(m.group(1)) == 0xFFFFFFFF


def active_window():
    m = re.search(r"window id # (0x[0-9a-f]+)", run_text(["xprop", "-root", "_NET_ACTIVE_WINDOW"]))
    return int(m.group(1), 16) if m else None


def click_in(s, box, selector, index=0):
    """A real click on an element of the page the session is on, whose window's client area is `box`."""
    left, top, width, height = H.ok(s, "const r = document.querySelectorAll(args[0])[args[1]].getBoundingClientRect();"
                                       "return [r.left, r.top, r.width, r.height];", selector, index)
    P.xdo("mousemove", round(box[0] + left + width / 2), round(box[1] + top + height / 2))
    P.xdo("click", 1)


class Film(threading.Thread):
    """The whole screen, sampled, as often as it can be read, until stopped."""

    def __init__(self):
        super().__init__(daemon=True)
        self.frames = []
        self.halt = threading.Event()

    def run(self):
        with xscreen.Screen() as screen:
            while not self.halt.is_set():
                self.frames.append((time.monotonic(), screen.grab_sampled(*SCREEN, STEP)))

    def stop(self):
        self.halt.set()
        self.join(10)


def samples_in(box):
    """The sampled pixels' indexes inside a screen box."""
    x, y, w, h = box
    return [r * SAMPLED_WIDTH + c
            for r in range(max(0, y) // STEP + 1, min(SCREEN[3], y + h) // STEP)
            for c in range(max(0, x) // STEP + 1, min(SCREEN[2], x + w) // STEP)]


def save_sampled(frame, path):
    rows = [[channels(v) for v in frame[r * SAMPLED_WIDTH:(r + 1) * SAMPLED_WIDTH]]
            for r in range(len(frame) // SAMPLED_WIDTH)]
    xscreen.save(rows, path)


def judge(frames, pressed, before, after, box, content_box):
    """Each filmed picture: is the window there (its title bar, where it stands out from the
    screen before the press, drawn as it ends up), and is its content drawn (the pixels of the
    settled window that are not the bare background, at least half of them drawn)?
    Answers (seconds from the press to the window's first appearance, to its first content, the
    pictures that show it bare)."""
    client = samples_in(box)
    # The page's own background, the colour most of the settled window shows, is also what its
    # window is painted with before the view has drawn.
    background = collections.Counter(after[i] & 0xFFFFFF for i in client).most_common(1)[0][0]
    strip = samples_in((box[0], box[1] - TITLE_BAR, box[2], TITLE_BAR))
    title = [i for i in strip if not near(after[i], before[i], 24)]
    H.check(len(title) >= len(strip) // 2, "the window manager framed the window, clear of what was there")
    drawn = [i for i in samples_in(content_box) if not near(after[i], background, 40)]
    H.check(len(drawn) >= 20, f"the window's content is drawn: {len(drawn)} pixels apart from its background")
    # Judged over the whole window, so the focus ring that comes with the window manager's
    # activation, a moment after the first picture, does not count as missing content.
    content = [i for i in client if not near(after[i], background, 40)]
    shown_at = content_at = None
    bare = []
    for at, frame in frames:
        if at < pressed or sum(near(frame[i], after[i], 24) for i in title) < 0.6 * len(title):
            continue
        shown_at = at if shown_at is None else shown_at
        # Bare is the page's background where the content will stand; content still settling
        # (a caret, a field filling in) is drawn content.
        if sum(not near(frame[i], background, 40) for i in content) >= 0.5 * len(content):
            content_at = at if content_at is None else content_at
        else:
            bare.append((at, frame))
    H.check(shown_at is not None and content_at is not None, "the film shows the window with its content")
    return shown_at - pressed, content_at - pressed, bare


def open_and_film(s, windows, pid, case):
    """Opens the case's window with a click on the dashboard's tab while filming; checks the
    pictures, the place and the keyboard focus; answers the new window's label and page."""
    name, tab, is_label, content, _ = case
    s.switch(windows["main"])
    main = client_box(client_window(pid, "main"))
    click_in(s, main, ".tab-button", tab)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.feature-panel .card__action')"),
                 what=f"the {name} tab")
    before_labels = set(H.ok(s, "return await window.__QUILLET__.shell('window.labels')"))
    P.next_frames(H, s)
    H.screen_steady(main, f"the {name} tab on the screen, past its own transition")
    with xscreen.Screen() as screen:
        before = screen.grab_sampled(*SCREEN, STEP)
    film = Film()
    film.start()
    try:
        H.wait_until(lambda: len(film.frames) >= 3, what="the film rolling")
        pressed = time.monotonic()
        click_in(s, main, ".feature-panel .card__action")
        label = H.wait_until(lambda: next((l for l in H.ok(s, "return await window.__QUILLET__.shell('window.labels')")
                                           if is_label(l) and l not in before_labels), None),
                             what=f"the new {name} window")
        wid = client_window(pid, label)
        page = H.wait_until(lambda: H.by_label(s).get(label), what=f"the page of {label}")
        s.switch(page)
        H.wait_until(lambda: s.execute("return !!document.querySelector(arguments[0])", content),
                     what=f"the {name} window's content")
        H.wait_until(lambda: opaque(wid), timeout=20, what=f"the {name} window opaque")
        P.next_frames(H, s)
        # The film runs on past the content, where a late bare picture would show (its length).
        time.sleep(0.6)
    finally:
        film.stop()
    box = client_box(wid)
    left, top, width, height = H.ok(s, "const r = document.querySelector(args[0]).getBoundingClientRect();"
                                       "return [r.left, r.top, r.width, r.height];", content)
    content_box = (box[0] + round(left), box[1] + round(top), round(width), round(height))
    with xscreen.Screen() as screen:
        after = screen.grab_sampled(*SCREEN, STEP)
    save_sampled(after, os.path.join(H.OUT, f"reveal-{name}-settled.png"))
    shown, drawn, bare = judge(film.frames, pressed, before, after, box, content_box)
    rate = len(film.frames) / (film.frames[-1][0] - film.frames[0][0])
    print(f"      {name}: shown {shown * 1000:.0f} ms after the press, content {drawn * 1000:.0f} ms; "
          f"{len(bare)} bare pictures of {len(film.frames)} ({rate:.0f} a second)")
    for n, (at, frame) in enumerate(bare[:3]):
        save_sampled(frame, os.path.join(H.OUT, f"reveal-{name}-bare-{n}.png"))
    if bare:
        raise H.Failure(f"the {name} window shows bare in {len(bare)} pictures over "
                        f"{(bare[-1][0] - bare[0][0]) * 1000:.0f} ms before its content")
    H.check(box[0] >= 0 and box[1] >= TITLE_BAR and box[0] + box[2] <= SCREEN[2] and box[1] + box[3] <= SCREEN[3],
            f"the {name} window placed on the screen: {box}")
    H.wait_until(lambda: active_window() == wid, what=f"the {name} window active")
    H.wait_until(lambda: s.execute("return document.hasFocus()"), what=f"the {name} page focused")
    return label, page


def typed_into_title(s):
    """A new memo opens with the caret in its title: what is typed lands there."""
    P.type_keys("reveal")
    H.wait_until(lambda: P.value_of(s, ".memo-header__title") == "reveal", what="the typing in the memo's title")


def close_and_forget(s, windows, label):
    s.switch(H.by_label(s)[label])
    H.ok(s, "window.__QUILLET__.shell('window.close'); return null")
    s.switch(windows["main"])
    H.wait_until(lambda: label not in H.ok(s, "return await window.__QUILLET__.shell('window.labels')"),
                 what=f"{label} closed")
    kind, _, entity = label.partition("-")
    if entity:
        H.run_js(s, f"await window.__QUILLET__.invoke('delete_{kind}', {{id: args[0]}})", entity)


# (name, dashboard tab, the new window's label, the element its first picture must show drawn,
# what the keyboard does there)
CASES = [
    ("memo", 2, lambda label: label.startswith("memo-"), ".memo-header", typed_into_title),
    ("timer", 1, lambda label: label.startswith("timer-"), ".timer-window", None),
    ("calendar", 3, lambda label: label == "calendar", ".cal-toolbar", None),
]


def scenario_window_first_show(s, windows):
    """A new memo, a new timer and the calendar, each opened with a click on the dashboard under
    openbox: filmed from the press on, no picture shows the window without its content; the
    window manager places it on the screen and makes it the active window, and typing goes there."""
    pid = H.quillet_pids()[0]
    with D.window_manager(s, windows):
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        D.place(s, windows, "main", 0, 0)
        failures = []
        for case in CASES:
            s.switch(windows["main"])
            before = set(H.ok(s, "return await window.__QUILLET__.shell('window.labels')"))
            try:
                label, page = open_and_film(s, windows, pid, case)
                if case[4]:
                    case[4](s)
            except H.Failure as e:
                failures.append(f"{case[0]}: {e}")
            finally:
                # Whatever the case opened goes, failed or not: a window left open would stand
                # over the dashboard for the scenarios after this one.
                s.switch(windows["main"])
                for label in set(H.ok(s, "return await window.__QUILLET__.shell('window.labels')")) - before:
                    if case[2](label):
                        close_and_forget(s, windows, label)
        H.check(not failures, "; ".join(failures))


def scenarios(harness):
    global H
    H = harness
    return [], [("window first show", scenario_window_first_show)]
