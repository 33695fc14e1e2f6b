"""Real input on the program's windows for the e2e scenarios: pointer clicks on a page's elements
and typed text through xdotool, window placement, the language and theme of every window, a
page's Pinia store, and screenshots of one window. Each function takes the harness module
(scenarios.py) as `H`.

The e2e display has no window manager: a window's X position is its outer rectangle, and the
keyboard focus follows the pointer, so text goes to the window under it."""

import base64
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
LOCALES = os.path.join(HERE, "..", "..", "locales")
LOCALE_NAMES = ["en", "ko", "ja", "zh-Hans"]
THEMES = ["light", "dark"]
# The photograph galleries show each view in every language and theme with QUILLET_E2E_GALLERY=1
# (turn it on when you change a view, and look at the pictures). Without it they go through one
# look, Korean on dark (the one the other scenarios meet least), making every check on the way.
GALLERY = os.environ.get("QUILLET_E2E_GALLERY") == "1"
GALLERY_LOCALES = LOCALE_NAMES if GALLERY else ["ko"]
GALLERY_THEMES = THEMES if GALLERY else ["dark"]
# With the index of each theme's radio in the settings (system, light, dark).
GALLERY_THEME_RADIOS = [(theme, 1 + THEMES.index(theme)) for theme in GALLERY_THEMES]


def text(locale, key):
    with open(os.path.join(LOCALES, f"{locale}.json"), encoding="utf-8") as f:
        node = json.load(f)
    for part in key.split("."):
        node = node[part]
    return node


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def rect(H, s, label=None):
    if label is None:
        return H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
    return H.ok(s, "return await window.__QUILLET__.shell('window.outerRect', {label: args[0]})", label)


def window_box(H, s, label=None):
    """A window's outer rectangle as (x, y, width, height)."""
    r = rect(H, s, label)
    return r["x"], r["y"], r["width"], r["height"]


def place(H, s, windows, label, x, y):
    """Moves a window from the companion's page (which may move every window) and waits for it."""
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: args[1], y: args[2]})",
         label, x, y)
    H.wait_until(lambda: (rect(H, s, label)["x"], rect(H, s, label)["y"]) == (x, y), what=f"{label} at {x},{y}")


def element_box(H, s, selector, index=0):
    """The page's element on the screen as (x, y, width, height), scrolled into view first (in the
    window the session is on)."""
    box = H.ok(s, "const e = document.querySelectorAll(args[0])[args[1]];"
                  "if (!e) throw new Error('no element ' + args[0] + ' #' + args[1]);"
                  "e.scrollIntoView({block: 'nearest'});"
                  "const r = e.getBoundingClientRect();"
                  "return [r.left, r.top, r.width, r.height];", selector, index)
    H.check(box[2] > 0 and box[3] > 0, f"{selector} #{index} is drawn: {box}")
    win = rect(H, s)
    return win["x"] + box[0], win["y"] + box[1], box[2], box[3]


def element_centre(H, s, selector, index=0):
    """The screen point at the middle of the page's element (in the window the session is on)."""
    x, y, w, h = element_box(H, s, selector, index)
    return round(x + w / 2), round(y + h / 2)


def click(H, s, selector, index=0, button=1):
    x, y = element_centre(H, s, selector, index)
    xdo("mousemove", x, y)
    xdo("click", button)


def type_keys(keys):
    """Types through the real keyboard; a line feed is a press of Return."""
    for n, line in enumerate(keys.split("\n")):
        if n:
            xdo("key", "Return")
        if line:
            xdo("type", "--delay", "25", "--", line)


def type_into(H, s, selector, typed, index=0):
    """Clicks into a field, selects what it holds and types over it."""
    click(H, s, selector, index)
    H.wait_until(lambda: s.execute("return document.activeElement === document.querySelectorAll(arguments[0])"
                                   "[arguments[1]]", selector, index), what=f"{selector} focused")
    xdo("key", "ctrl+a")
    if typed == "":
        xdo("key", "BackSpace")
    else:
        xdo("type", "--delay", "40", typed)


def page_text(s, selector, index=0):
    return s.execute("const e = document.querySelectorAll(arguments[0])[arguments[1]];"
                     "return e ? e.textContent.trim() : null", selector, index)


def value_of(s, selector, index=0):
    return s.execute("const e = document.querySelectorAll(arguments[0])[arguments[1]]; return e ? e.value : null",
                     selector, index)


def texts_of(s, selector):
    return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())",
                     selector)


def locale_of(H, s):
    return s.execute("return document.documentElement.lang")


def x_window_titles():
    """The titles of the top-level X windows, as a window manager would show them."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10,
                         check=True).stdout
    return [line.split('"')[1] for line in out.splitlines() if line.count('"') >= 2]


def store_state(H, s, store_id):
    """A Pinia store's state as the page holds it (through the app's Pinia instance)."""
    return H.ok(s, "const app = document.querySelector('#app').__vue_app__;"
                   "const state = app.config.globalProperties.$pinia.state.value[args[0]];"
                   "return state ? JSON.parse(JSON.stringify(state)) : null", store_id)


def set_look(H, s, windows, locale, theme):
    """The user's language and theme, chosen through the dashboard's settings store; every window
    follows."""
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return !!document.querySelector('#app')?.__vue_app__"), what="the dashboard's app")
    H.ok(s, "const app = document.querySelector('#app').__vue_app__;"
            "const settings = app.config.globalProperties.$pinia._s.get('settings');"
            "await settings.setLocalePreference(args[0]); await settings.setTheme(args[1]);", locale, theme)
    lang = "en" if locale == "system" else locale
    for handle in H.by_label(s).values():
        s.switch(handle)
        H.wait_until(lambda: s.execute("return [document.documentElement.lang, document.documentElement.dataset.theme]")
                     == [lang, theme], what=f"a window in {lang} and {theme}")


def next_frames(H, s):
    H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


# What a photograph of a page waits for: its fonts and images ready and every transition that is
# about to end ended (a looping animation, or a slow one such as a countdown's, is photographed as
# it goes), then fresh frames.
SETTLED_PAGE = """
    await document.fonts.ready;
    await Promise.all([...document.images].map((i) => i.decode().catch(() => null)));
    const ending = document.getAnimations().filter((a) => {
      const t = a.effect?.getComputedTiming();
      return a.playState === 'running' && t && Number.isFinite(t.endTime) &&
          t.endTime - (t.localTime ?? 0) < 2000;
    });
    await Promise.all(ending.map((a) => a.finished.catch(() => null)));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"""


def shoot(H, s, name):
    """A screenshot of the window the session is on, once the page has settled."""
    H.ok(s, SETTLED_PAGE)
    shot = s.screenshot()
    H.check(shot, f"screenshot {name}")
    path = os.path.join(H.OUT, name)
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot))
    return path


def session_bus_has(name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", name], capture_output=True, text=True, timeout=10)
    return "true" in out.stdout


_DUNST = []


def ensure_notification_daemon(H):
    """dunst on the session bus, unless a notification daemon is there already; it stays for the
    rest of the run (other scenarios' notifications go to it too)."""
    if session_bus_has("org.freedesktop.Notifications"):
        return
    log = open(os.path.join(H.OUT, "dunst.log"), "ab")
    config = os.path.join(H.OUT, "dunstrc")
    with open(config, "w") as f:
        # Bottom left, below the dashboard and clear of the places the scenarios put windows.
        f.write("[global]\nfont = Noto Sans 10\norigin = bottom-left\noffset = 10x10\n"
                "[urgency_normal]\ntimeout = 10\n")
    _DUNST.append(subprocess.Popen(["dunst", "-config", config], stdout=log, stderr=log))
    log.close()
    import atexit
    atexit.register(lambda: [p.terminate() for p in _DUNST if p.poll() is None])
    H.wait_until(lambda: session_bus_has("org.freedesktop.Notifications"), what="dunst on the session bus")


def dismiss_notifications():
    """Closes what dunst shows, so that a toast lies over no window a scenario clicks in."""
    subprocess.run(["dunstctl", "close-all"], capture_output=True, timeout=10)


def notifications():
    """What dunst has shown so far, as (summary, body) pairs, newest first. What is on screen is
    closed first, so that it is in the history read here."""
    dismiss_notifications()
    out = subprocess.run(["dunstctl", "history"], capture_output=True, text=True, timeout=10)
    seen = []
    try:
        for group in json.loads(out.stdout).get("data", []):
            for n in group:
                seen.append((n["summary"]["data"], n["body"]["data"]))
    except (ValueError, KeyError, TypeError):
        pass
    return seen
