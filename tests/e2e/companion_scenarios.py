"""End-to-end scenarios of the companion's native services: typing consent and the activity
monitor, dragging the character window, game mode, and window pins with transparency. Run by
scenarios.py, which hands over its helpers.

The e2e display has no window manager. Where one matters, the scenarios stand in for it: they
publish the active window on the root window themselves, stack the stand-in game below the
program's windows, and check keep-above by the requests the program sends to a window manager."""

import json
import os
import select
import subprocess
import time

import xwindow

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, screen_shot, read_png, OUT

HERE = os.path.dirname(os.path.abspath(__file__))
LOCALES = os.path.join(HERE, "..", "..", "locales")
# Places clear of the other windows, so clicks and screenshots hit what they mean to.
COMPANION_AT = (1100, 40)
COMPANION_SIZE = (160, 180)
MENU_AT = (820, 620)
LIST_AT = (1000, 420)


def text(locale, key):
    with open(os.path.join(LOCALES, f"{locale}.json"), encoding="utf-8") as f:
        node = json.load(f)
    for part in key.split("."):
        node = node[part]
    return node


def data_file(name):
    return os.path.join(os.environ["XDG_DATA_HOME"], "dev.vantorel.quillet", name)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=15, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def page_text(s, selector):
    return s.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
                     selector)


def click(s, selector, index=0):
    H.ok(s, "const e = document.querySelectorAll(args[0])[args[1]];"
            "if (!e) throw new Error('no element ' + args[0]); e.click();", selector, index)


def settings_tab(s, windows):
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window')"), what="the dashboard")
    click(s, ".tab-button", 4)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.settings-panel')"), what="the settings tab")


def set_language(s, value):
    H.ok(s, "const sel = document.querySelector('.language-settings__select');"
            "sel.value = args[0]; sel.dispatchEvent(new Event('change'));", value)
    lang = "en" if value == "system" else value
    H.wait_until(lambda: s.execute("return document.documentElement.lang") == lang, what=f"language {value}")


def rect(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.outerRect', {label: args[0]})", label)


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def place_and_show(s, windows, places):
    """Moves each window (from the companion, which may move them all) and shows it."""
    s.switch(windows["companion"])
    for label, (x, y) in places.items():
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: args[1], y: args[2]})",
             label, x, y)
    for label in places:
        s.switch(windows[label])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
    s.switch(windows["companion"])
    for label, (x, y) in places.items():
        H.wait_until(lambda: (rect(s, label)["x"], rect(s, label)["y"]) == (x, y) and visible(s, label),
                     what=f"{label} shown at {x},{y}")


def quillet_windows():
    """The program's viewable top-level X windows."""
    pid = H.quillet_pids()[0]
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True, timeout=15).stdout
    return [int(w) for w in out.split()]


def window_placed(x, y, width, height):
    """The top-level X window with this geometry, when exactly one has it."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10,
                         check=True).stdout
    found = [int(line.split()[0], 16) for line in out.splitlines()
             if line.strip().startswith("0x") and f" {width}x{height}+{x}+{y} " in line + " "]
    return found[0] if len(found) == 1 else None


def accepts_focus(window):
    """What the window tells a window manager about taking the keyboard focus (its WM_HINTS)."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_HINTS"], capture_output=True, text=True, timeout=10).stdout
    return "accepts input or input focus: True" in out


def companion_center():
    return COMPANION_AT[0] + COMPANION_SIZE[0] // 2, COMPANION_AT[1] + COMPANION_SIZE[1] // 2


def count_presses(s, windows):
    s.switch(windows["companion"])
    H.ok(s, "if (!window.__presses) { window.__presses = 0;"
            " document.addEventListener('mousedown', () => { window.__presses += 1; }, true); }")


def presses(s, windows):
    s.switch(windows["companion"])
    return s.execute("return window.__presses")


# ---- typing consent and the activity monitor ------------------------------------------------------

def typing_events(s):
    return s.execute("return window.__typing.slice()")


def press_keys():
    # A modifier alone changes nothing wherever the focus is; it is still a key press.
    xdo("key", "--delay", "40", "shift", "shift", "shift")


def consent_box(s):
    return s.execute("const b = document.querySelector('.activity-settings__checkbox');"
                     "return b ? [b.checked, b.disabled] : null")


def stored_consent():
    return ((read_json(data_file("settings.json")) or {}).get("companion") or {}).get("systemActivityConsent")


def toggle_consent(s, want):
    H.check(consent_box(s) == [not want, False], f"consent box before: {consent_box(s)}")
    click(s, ".activity-settings__checkbox")
    H.wait_until(lambda: consent_box(s) == [want, False], what=f"consent box {want}")
    H.wait_until(lambda: stored_consent() == {"externalTyping": want}, what=f"settings.json consent {want}")


def listen_typing(s):
    H.ok(s, "window.__typing = [];"
            "for (const e of ['activity:external_typing_started', 'activity:external_typing_stopped'])"
            "  window.__QUILLET__.listen(e, () => window.__typing.push(e.split('_').pop()));")


def scenario_typing_consent(s, windows):
    settings_tab(s, windows)
    H.check(page_text(s, ".activity-settings__row-title") == text("en", "companion.activity.externalTyping.title"),
            "the consent section is on the settings tab")
    H.check(consent_box(s) == [False, False], f"consent starts off: {consent_box(s)}")
    # The pointer moved first: on a slow start the session may already count as idle.
    xdo("mousemove", 400, 300)
    awake = {"idleLockEnabled": True, "idle": False, "locked": False}
    snapshot = lambda: H.ok(s, "return await window.__QUILLET__.invoke('get_activity_snapshot')")
    H.wait_until(lambda: snapshot() == awake, what="an active session in the snapshot")
    listen_typing(s)

    # Without consent no key is counted: nothing comes for as long as typing would take to show.
    press_keys()
    H.holds(lambda: typing_events(s) == [], 0.8, what="no typing seen without consent")

    toggle_consent(s, True)
    H.wait_until(lambda: press_keys() or "started" in typing_events(s), timeout=15,
                 what="typing noticed with consent")
    # Typing ends 400 ms after the last key.
    H.wait_until(lambda: typing_events(s)[-1:] == ["stopped"], what="typing stopped")

    # The stored choice comes back when the dashboard loads again, and is pushed to the monitor.
    s.execute("window.location.reload(); return null")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window') && !window.__typing"),
                 what="the dashboard reloaded")
    settings_tab(s, windows)
    H.wait_until(lambda: consent_box(s) == [True, False], what="the stored consent shown after a reload")
    listen_typing(s)
    H.wait_until(lambda: press_keys() or "started" in typing_events(s), timeout=15,
                 what="typing noticed after the reload")

    toggle_consent(s, False)
    H.wait_until(lambda: typing_events(s)[-1:] == ["stopped"], what="typing stopped with the consent")
    H.ok(s, "window.__typing.length = 0")
    press_keys()
    H.holds(lambda: "started" not in typing_events(s), 0.8, what="no typing seen after withdrawing")


# ---- dragging the character window -----------------------------------------------------------------

def scenario_companion_drag(s, windows):
    place_and_show(s, windows, {"companion": COMPANION_AT})
    s.switch(windows["companion"])
    state_path = data_file(".window-state.json")
    before = rect(s, "companion")
    cx, cy = companion_center()
    xdo("mousemove", cx, cy)
    xdo("mousedown", 1)
    try:
        H.ok(s, "window.__drag = null;"
                "window.__QUILLET__.invoke('start_companion_drag').then("
                "  (v) => { window.__drag = ['ok', v]; }, (e) => { window.__drag = ['err', String(e)]; });")
        # The window follows the pointer once the drag has begun, keeping the offset it had from
        # the pointer then; when that was is not known, only that it was at one of the steps.
        sent = []

        def follows():
            sent.append((cx - 4 * len(sent), cy + 3 * len(sent)))
            xdo("mousemove", *sent[-1])
            now = rect(s, "companion")
            return (now["x"], now["y"]) != (before["x"], before["y"])
        H.wait_until(follows, timeout=15, what="the companion window following the drag")
        drop = (700, 420)
        xdo("mousemove", *drop)
        places = {(drop[0] + before["x"] - px, drop[1] + before["y"] - py) for px, py in sent}
        H.wait_until(lambda: (rect(s, "companion")["x"], rect(s, "companion")["y"]) in places,
                     what="the companion window at the drop point")
        H.check(s.execute("return window.__drag") is None, "the drag command waits for the button")
    finally:
        xdo("mouseup", 1)
    H.wait_until(lambda: s.execute("return window.__drag"), what="the drag command's answer")
    H.check(s.execute("return window.__drag") == ["ok", None], f"drag answer {s.execute('return window.__drag')}")
    dropped = rect(s, "companion")
    H.check((dropped["x"], dropped["y"]) in places, f"dropped at {dropped}")
    print(f"      dragged from {before['x']},{before['y']} to {dropped['x']},{dropped['y']}")

    # The position is saved shortly after the drag.
    def saved():
        entry = (read_json(state_path) or {}).get("companion") or {}
        return (entry.get("x"), entry.get("y")) == (dropped["x"], dropped["y"])
    H.wait_until(saved, what=f"the dropped position in {state_path}")

    s.switch(windows["companion-menu"])
    reason = H.rejected(s, "return await window.__QUILLET__.invoke('start_companion_drag')")
    H.check(reason == "컴패니언 창에서만 드래그를 시작할 수 있습니다", f"drag from the menu: {reason!r}")

    place_and_show(s, windows, {"companion": COMPANION_AT})


# ---- game mode ---------------------------------------------------------------------------------------

# The registered program: this python, by the path its processes show.
GAME_EXE = os.readlink("/proc/self/exe")


class Game:
    """The stand-in game: a screen-sized window of a python3 process, below the program's windows."""

    def __init__(self):
        self.proc = subprocess.Popen([GAME_EXE, os.path.join(HERE, "xwindow.py")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.line(15)
        H.check(line and line.startswith("window "), f"the game window: {line!r}")
        self.window = int(line.split()[1], 16)

    def line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().strip() if ready else None

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def game_status(s):
    return page_text(s, ".game-mode__status")


def game_names(s):
    return s.execute("return [...document.querySelectorAll('.game-mode__game-path')].map(e => e.textContent.trim())")


def new_dialog(known):
    fresh = [w for w in quillet_windows() if w not in known]
    return fresh[0] if len(fresh) == 1 else None


def pick_in_dialog(s, windows, path):
    """Adds a game through the settings page: the program's file chooser opens; the path is typed."""
    s.switch(windows["main"])
    known = quillet_windows()
    click(s, ".game-mode__add")
    dialog = H.wait_until(lambda: new_dialog(known), timeout=20, what="the file chooser")
    xdo("windowfocus", "--sync", dialog)
    xdo("key", "ctrl+l")
    # Keys typed while the location entry comes up can go astray, and its completion pop-up takes
    # a Return for itself when it shows late: a wrong path leaves the chooser open, so type again.
    for attempt in range(4):
        xdo("key", "ctrl+a", "BackSpace")
        xdo("type", "--delay", "30", path)
        for _ in range(2):
            xdo("key", "Return")
            try:
                H.wait_until(lambda: dialog not in quillet_windows(), timeout=3, what="the file chooser to close")
                return
            except H.Failure:
                pass
    H.screen_shot("file-chooser-left-open.png")
    raise H.Failure("the file chooser stayed open")


def scenario_game_mode(s, windows):
    en, ko = (lambda key: text("en", key)), (lambda key: text("ko", key))
    # The file chooser opens over the dashboard, which the user has open.
    place_and_show(s, windows, {"main": (0, 0)})
    settings_tab(s, windows)
    H.wait_until(lambda: game_status(s), what="the game-mode status")
    status = H.ok(s, "return await window.__QUILLET__.invoke('get_game_mode')")
    H.check(status["settings"] == {"mode": "auto", "games": []} and not status["protected"], f"start {status}")
    H.check(game_status(s) == en("gameMode.interactive"), f"status line {game_status(s)!r}")
    H.check(page_text(s, ".game-mode__empty") == en("gameMode.empty"), "no games yet")

    exe = GAME_EXE
    pick_in_dialog(s, windows, exe)
    H.wait_until(lambda: game_names(s) == [exe], what="the picked game listed")
    stored = (read_json(data_file("game-mode.json")) or {}).get("settings")
    H.check(stored == {"mode": "auto", "games": [{"path": exe, "name": os.path.basename(exe)}]},
            f"game-mode.json {stored}")

    place_and_show(s, windows, {"companion": COMPANION_AT, "companion-menu": MENU_AT, "companion-list": LIST_AT})
    count_presses(s, windows)
    game = None
    try:
        cx, cy = companion_center()
        xdo("mousemove", cx, cy)
        xdo("click", 1)
        H.wait_until(lambda: presses(s, windows) == 1, what="a click on the interactive companion")
        game = Game()
        xwindow.set_active_window(game.window)
        s.switch(windows["main"])
        protected = en("gameMode.protected") + " · " + en("gameMode.reasons.registeredGame")
        H.wait_until(lambda: game_status(s) == protected, what="protection for the game in front")
        status = H.ok(s, "return await window.__QUILLET__.invoke('get_game_mode')")
        H.check(status["protected"] and status["reason"] == "registeredGame" and status["error"] is None,
                f"protected {status}")
        H.wait_until(lambda: not visible(s, "companion-menu") and not visible(s, "companion-list"),
                     what="the panels hidden")
        H.check(visible(s, "companion"), "the character stays")
        character = window_placed(*COMPANION_AT, *COMPANION_SIZE)
        H.check(character, "the character's X window")
        H.wait_until(lambda: not accepts_focus(character), what="the character refusing the keyboard focus")
        H.screen_shot("game-mode-protected.png")

        # A click on the character reaches the game below it.
        xdo("mousemove", cx, cy)
        xdo("click", 1)
        line = game.line(10)
        H.check(line == f"press {cx} {cy}", f"the game gets the click: {line!r}")
        H.check(presses(s, windows) == 1, "the companion does not")
        s.switch(windows["companion"])
        reason = H.rejected(s, "return await window.__QUILLET__.invoke('start_companion_drag')")
        H.check(reason == "게임 모드에서는 캐릭터를 이동할 수 없습니다", f"no drag in game mode: {reason!r}")

        s.switch(windows["main"])
        set_language(s, "ko")
        H.wait_until(lambda: game_status(s) == ko("gameMode.protected") + " · " + ko("gameMode.reasons.registeredGame"),
                     what="the Korean status line")

        # The program's own window in front: protection ends after the grace.
        own = [w for w in quillet_windows() if w != game.window][0]
        left = time.monotonic()
        xwindow.set_active_window(own)
        H.wait_until(lambda: game_status(s) == ko("gameMode.interactive"), what="protection released")
        H.check(time.monotonic() - left >= 0.5, "the release waits for the grace")
        H.wait_until(lambda: accepts_focus(character), what="the character taking the keyboard focus again")
        set_language(s, "system")
        H.check(game_status(s) == en("gameMode.interactive"), f"status line {game_status(s)!r}")
        xdo("mousemove", cx, cy)
        xdo("click", 1)
        H.wait_until(lambda: presses(s, windows) == 2, what="a click on the companion again")
        H.check(game.line(0.3) is None, "the game no longer gets the clicks")

        # Back to the game; then it ends, and with nothing left in front the window manager names
        # no active window: that is the desktop in front, and protection ends after the grace.
        xwindow.set_active_window(game.window)
        s.switch(windows["main"])
        H.wait_until(lambda: game_status(s) == protected, what="protection for the game again")
        game.close()
        xwindow.set_active_window(0)
        H.wait_until(lambda: game_status(s) == en("gameMode.interactive"),
                     what="protection released with no window in front")
    finally:
        if game:
            game.close()
        xwindow.set_active_window(0)

    s.switch(windows["main"])
    click(s, ".game-mode__remove")
    H.wait_until(lambda: game_names(s) == [] and page_text(s, ".game-mode__empty") == en("gameMode.empty"),
                 what="the game removed")
    stored = (read_json(data_file("game-mode.json")) or {}).get("settings")
    H.check(stored == {"mode": "auto", "games": []}, f"game-mode.json after the removal {stored}")


# ---- window pin ----------------------------------------------------------------------------------------

PIN_LABEL = "memo-pin-e2e"
PIN_TITLE = "Pin e2e"
PIN_AT = (200, 150)
PIN_SIZE = (320, 240)


def paint(s, colour):
    H.ok(s, "let d = document.getElementById('e2e-paint');"
            "if (!d) { d = document.createElement('div'); d.id = 'e2e-paint'; document.body.appendChild(d); }"
            "d.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:' + args[0];"
            "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));", colour)


def unpaint(s):
    H.ok(s, "const d = document.getElementById('e2e-paint'); if (d) d.remove();")


def pixel_at(name, x, y):
    _, _, px = H.read_png(H.screen_shot(name))
    return px[y][x]


def near(pixel, want, slack=14):
    return all(abs(a - b) <= slack for a, b in zip(pixel, want))


def above_requests(requests, window):
    return [(action, names) for w, action, names in requests if w == window and "_NET_WM_STATE_ABOVE" in names]


def scenario_window_pin(s, windows):
    place_and_show(s, windows, {"main": (0, 0)})
    s.switch(windows["main"])
    paint(s, "rgb(0, 0, 255)")
    H.ok(s, "await window.__QUILLET__.shell('window.create', {label: args[0], url: 'index.html#/memo/pin-e2e',"
            " title: args[1], width: args[2], height: args[3], x: args[4], y: args[5]})",
         PIN_LABEL, PIN_TITLE, *PIN_SIZE, *PIN_AT)
    pin = H.wait_until(lambda: H.by_label(s).get(PIN_LABEL), what="the pinnable window's page")
    # Keep-above is a window manager's state: a stand-in keeps it for the pinned window.
    requests = xwindow.StateRequests(answer=True)
    try:
        s.switch(pin)
        H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                     what="the pinnable window shown")
        paint(s, "rgb(255, 255, 255)")
        xid = H.wait_until(lambda: window_placed(*PIN_AT, *PIN_SIZE), what="the pinnable window's X window")
        inside = (PIN_AT[0] + PIN_SIZE[0] // 2, PIN_AT[1] + PIN_SIZE[1] // 2)
        H.wait_until(lambda: near(pixel_at("pin-before.png", *inside), (255, 255, 255)), what="an opaque window")

        first = H.ok(s, "return await window.__QUILLET__.invoke('get_window_pin')")
        H.check(first == {"revision": 0, "supported": True, "pinned": False, "transparency": 0, "error": None},
                f"never configured: {first}")
        status = H.ok(s, "return await window.__QUILLET__.invoke('configure_window_pin', {pinned: true})")
        H.check(status["pinned"] and status["error"] is None and status["revision"] == 1, f"pinned {status}")
        status = H.ok(s, "return await window.__QUILLET__.invoke('configure_window_pin', {transparency: 40})")
        H.check(status == {"revision": 2, "supported": True, "pinned": True, "transparency": 40, "error": None},
                f"40 % transparent {status}")
        H.wait_until(lambda: above_requests(requests.snapshot(), xid)[-1:] == [("add", ["_NET_WM_STATE_ABOVE"])],
                     what="keep-above asked of the window manager")
        H.wait_until(lambda: "_NET_WM_STATE_ABOVE" in requests.held(xid), what="the window kept above")
        status = H.ok(s, "return await window.__QUILLET__.invoke('get_window_pin')")
        H.check(status["pinned"] and status["error"] is None, f"the pin verified: {status}")
        # 40 % transparent: 60 % of the white window over 40 % of the blue one below it.
        want = (153, 153, 255)
        H.wait_until(lambda: near(pixel_at("pin-translucent.png", *inside), want), timeout=15,
                     what=f"a translucent window {want}")
        outside = pixel_at("pin-translucent.png", PIN_AT[0] - 20, PIN_AT[1] + 20)
        H.check(near(outside, (0, 0, 255)), f"the window below shows beside it: {outside}")
        # Pinned, the window keeps its place: a move asked by anyone is put back.
        moves = xwindow.Moves(xid)
        try:
            s.switch(windows["companion"])
            H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: 600, y: 420})",
                 PIN_LABEL)
            H.wait_until(lambda: moves.snapshot()[-2:] == [(600, 420, *PIN_SIZE), (*PIN_AT, *PIN_SIZE)],
                         what="the pinned window put back at its place")
        finally:
            moves.close()

        # Keep-above taken off from outside shows as a changed pin.
        requests.drop(xid, "_NET_WM_STATE_ABOVE")
        s.switch(pin)
        H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.invoke('get_window_pin')")["error"]
                     == "nativePinChanged", what="the changed pin reported")
        status = H.ok(s, "return await window.__QUILLET__.invoke('configure_window_pin', {pinned: false})")
        H.check(status == {"revision": 3, "supported": True, "pinned": False, "transparency": 40, "error": None},
                f"unpinned {status}")
        H.wait_until(lambda: above_requests(requests.snapshot(), xid)[-1:] == [("remove", ["_NET_WM_STATE_ABOVE"])],
                     what="keep-above withdrawn")
        H.wait_until(lambda: near(pixel_at("pin-after.png", *inside), (255, 255, 255)), what="opaque again")
        reason = H.rejected(s, "return await window.__QUILLET__.invoke('configure_window_pin', {transparency: 20})")
        H.check(reason == "notPinned", f"transparency unpinned: {reason!r}")
    finally:
        requests.close()
    H.ok(s, "window.__QUILLET__.shell('window.close'); return null")
    s.switch(windows["main"])
    H.wait_until(lambda: PIN_LABEL not in H.ok(s, "return await window.__QUILLET__.shell('window.labels')"),
                 what="the pinnable window closed")
    unpaint(s)


def scenario_pin_controls(s, windows):
    # Under a window manager, which keeps the window above a little after being asked.
    manager = xwindow.StateRequests(answer=True)
    try:
        pin_controls(s, windows)
    finally:
        manager.close()


def pin_controls(s, windows):
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return document.querySelectorAll('.window-pin-controls__button').length") == 1,
                 what="the pin controls")
    pressed = "return document.querySelector('.window-pin-controls__button').getAttribute('aria-pressed')"
    H.wait_until(lambda: s.execute(pressed) == "false", what="the controls read the pin state")
    # Every call leaves the page through its message handler: count those in flight.
    H.ok(s, """
        const h = window.webkit.messageHandlers.quillet;
        if (!window.__pinCalls) {
          window.__pinCalls = {inFlight: 0, most: 0, values: []};
          const post = h.postMessage.bind(h);
          h.postMessage = (text) => {
            const m = JSON.parse(text);
            if (m.cmd !== 'configure_window_pin' || m.args.transparency == null) return post(text);
            const c = window.__pinCalls;
            c.inFlight += 1; c.most = Math.max(c.most, c.inFlight); c.values.push(m.args.transparency);
            return post(text).finally(() => { c.inFlight -= 1; });
          };
        }""")
    no_error = "return !document.querySelector('.window-pin-controls__error')"
    click(s, ".window-pin-controls__button")
    H.wait_until(lambda: s.execute(pressed) == "true", what="main pinned from its controls")
    H.check(s.execute(no_error), "the controls show no error after pinning")
    click(s, ".window-pin-controls__button", 1)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.window-pin-controls__range')"),
                 what="the transparency slider")
    H.ok(s, """
        const range = document.querySelector('.window-pin-controls__range');
        for (let v = 1; v <= 60; v++) {
          range.value = String(v);
          range.dispatchEvent(new Event('input', {bubbles: true}));
        }""")
    calls = H.wait_until(lambda: s.execute("const c = window.__pinCalls; return c.inFlight === 0 &&"
                                           " c.values[c.values.length - 1] === 60 ? c : null"),
                         what="the slider's calls to settle")
    H.check(calls["values"], f"the slider's calls were seen: {calls}")
    H.check(calls["most"] == 1, f"one call in flight at a time: {calls}")
    H.check(len(calls["values"]) < 60, f"fast input coalesced: {calls['values']}")
    status = H.ok(s, "return await window.__QUILLET__.invoke('get_window_pin')")
    H.check(status["pinned"] and status["transparency"] == 60 and status["error"] is None, f"after the slider {status}")
    H.check(s.execute("return document.querySelector('.window-pin-controls__range').value") == "60", "slider at 60")
    H.check(s.execute(no_error), "the controls show no error after the slider")
    click(s, ".window-pin-controls__button")
    H.wait_until(lambda: s.execute(pressed) == "false", what="main unpinned")
    H.check(not s.execute("return !!document.querySelector('.window-pin-controls__range')"), "the popover closed")


def scenarios(harness):
    """Two lists: the scenarios that need the start-up state (none here), and the ones that run
    after the others."""
    global H
    H = harness
    late = [
        ("typing consent", scenario_typing_consent),
        ("companion drag", scenario_companion_drag),
        ("game mode", scenario_game_mode),
        ("window pin", scenario_window_pin),
        ("pin controls", scenario_pin_controls),
    ]
    return [], late
