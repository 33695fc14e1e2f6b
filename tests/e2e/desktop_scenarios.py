"""End-to-end scenarios of the program on a desktop with a real window manager (openbox, started
for each scenario and stopped after it) and real X input through xdotool: game mode following real
full-screen windows of other programs, a drag begun after the button is up, and a held key. Run by
scenarios.py, which hands over its helpers.

The rest of the e2e run has no window manager: each scenario puts the program's windows back
where they were and leaves no active window named, as it found the desktop."""

import contextlib
import json
import os
import select
import subprocess
import time

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, screen_shot, OUT

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "stand_in_window.py")
LABELS = ["main", "companion", "companion-menu", "companion-list"]
COMPANION_AT = (1040, 60)
COMPANION_SIZE = (160, 180)


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=15, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def root_property(name):
    out = subprocess.run(["xprop", "-root", name], capture_output=True, text=True, timeout=10).stdout
    return out if "not found" not in out and "no such atom" not in out else None


def rect(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.outerRect', {label: args[0]})", label)


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def data_file(name):
    return os.path.join(os.environ["XDG_DATA_HOME"], "dev.vantorel.quillet", name)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def place(s, windows, label, x, y):
    """Moves a window from the companion, which may move them all."""
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: args[1], y: args[2]})",
         label, x, y)


def forget_window_manager():
    for name in ("_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"):
        subprocess.run(["xprop", "-root", "-remove", name], timeout=10)


@contextlib.contextmanager
def window_manager(s, windows):
    """Openbox for the length of the block; then the windows go back to their places and state."""
    with windows_kept(s, windows):
        # A window manager that ended may leave its mark on the root window: clear it, so the wait
        # below sees this one.
        forget_window_manager()
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            H.wait_until(lambda: root_property("_NET_SUPPORTING_WM_CHECK"), what="openbox managing the screen")
            yield
        finally:
            wm.terminate()
            try:
                wm.wait(10)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait()
            # With no window manager left, nothing is named active, as before the scenario.
            forget_window_manager()


@contextlib.contextmanager
def windows_kept(s, windows):
    """After the block (a window manager that came and went), the program's windows go back to
    their places and state."""
    s.switch(windows["companion"])
    before = {label: (rect(s, label), visible(s, label)) for label in LABELS}
    try:
        yield
    finally:
        # Each window back to its place while it is shown (a hidden window keeps its last place
        # until it is shown again), then to its visibility.
        for label, (r, shown) in before.items():
            s.switch(windows[label])
            H.ok(s, "await window.__QUILLET__.shell('window.show')")
            place(s, windows, label, r["x"], r["y"])
        s.switch(windows["companion"])
        for label, (r, _) in before.items():
            H.wait_until(lambda: (rect(s, label)["x"], rect(s, label)["y"]) == (r["x"], r["y"]),
                         what=f"{label} back at {r['x']},{r['y']} (now {rect(s, label)})")
        s.switch(windows["companion-list"])
        for label, (_, shown) in before.items():
            if not shown:
                H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: args[0]})", label)
        H.wait_until(lambda: all(visible(s, label) == shown for label, (_, shown) in before.items()),
                     what="every window shown or hidden as before")


class StandIn:
    """A window of another program (stand_in_window.py); closed with `close()`."""

    def __init__(self, *flags):
        self.proc = subprocess.Popen(["python3", STAND_IN, *flags], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, cwd=HERE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 15)
        line = self.proc.stdout.readline().strip() if ready else ""
        H.check(line.startswith("window "), f"the stand-in window: {line!r}")
        self.window = int(line.split()[1], 16)

    def activate(self):
        def activated():
            r = subprocess.run(["xdotool", "windowactivate", "--sync", str(self.window)], timeout=15,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return r.returncode == 0
        H.wait_until(activated, what=f"window {self.window:#x} active")

    def close(self):
        end_stand_in(self.proc)


def end_stand_in(proc):
    """A stand-in program ends when its input closes; one that does not within 10 s is killed."""
    if proc.poll() is None:
        proc.stdin.close()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def game_mode(s):
    return H.ok(s, "return await window.__QUILLET__.invoke('get_game_mode')")


def scenario_game_mode_with_a_window_manager(s, windows):
    s.switch(windows["main"])
    start = game_mode(s)
    H.ok(s, "await window.__QUILLET__.invoke('set_game_mode', {mode: 'auto'})")
    with window_manager(s, windows):
        games = []
        try:
            # A full-screen window of a program that names no process: recognised by what the
            # window manager made of it.
            games.append(StandIn("--fullscreen"))
            games[-1].activate()
            H.wait_until(lambda: game_mode(s)["reason"] == "fullscreen", what="protection for the full-screen window")
            H.check(game_mode(s)["protected"], f"protected: {game_mode(s)}")

            # The game ends; a window naming no process comes to the front: protection ends after
            # the grace, however little is known of that window.
            games.pop().close()
            games.append(StandIn())
            games[-1].activate()
            H.wait_until(lambda: not game_mode(s)["protected"] and game_mode(s)["reason"] == "none", timeout=5,
                         what="protection released with a window of unknown process in front")

            # A full-screen window of a program that names itself, then the same ending.
            games.append(StandIn("--fullscreen", "--pid"))
            games[-1].activate()
            H.wait_until(lambda: game_mode(s)["reason"] == "fullscreen", what="protection for the named game")
            games.pop().close()
            games[-1].activate()
            H.wait_until(lambda: not game_mode(s)["protected"], timeout=5, what="protection released again")
        finally:
            for g in games:
                g.close()
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.invoke('set_game_mode', {mode: args[0]})", start["settings"]["mode"])


def saved_companion():
    return (read_json(data_file(".window-state.json")) or {}).get("companion")


def scenario_drag_with_a_window_manager(s, windows):
    with window_manager(s, windows):
        # The window manager places a window that maps by its own rules, maybe after the move
        # asked for: move it until it stays.
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")

        def placed():
            if (rect(s, "companion")["x"], rect(s, "companion")["y"]) == COMPANION_AT:
                return True
            place(s, windows, "companion", *COMPANION_AT)
            return False
        H.wait_until(placed, what=f"the companion placed (at {rect(s, 'companion')})")
        cx, cy = COMPANION_AT[0] + COMPANION_SIZE[0] // 2, COMPANION_AT[1] + COMPANION_SIZE[1] // 2

        # A quick flick: the button is up before the drag is asked for. Nothing is dragged, and the
        # window stays where it is while the pointer moves on.
        xdo("mousemove", cx, cy)
        xdo("click", 1)
        answer = H.ok(s, "return await window.__QUILLET__.invoke('start_companion_drag')")
        H.check(answer is None, f"the late drag answers at once: {answer!r}")
        for x, y in ((cx - 200, cy + 150), (cx - 400, cy + 300)):
            xdo("mousemove", x, y)
            time.sleep(0.2)
        now = rect(s, "companion")
        H.check((now["x"], now["y"]) == COMPANION_AT, f"the companion did not follow the bare pointer: {now}")
        # The saved record is the real place, with the window's size.
        H.wait_until(lambda: saved_companion() and (saved_companion()["x"], saved_companion()["y"]) == COMPANION_AT,
                     what=f"the unmoved place saved ({saved_companion()})")
        saved = saved_companion()
        H.check((saved["width"], saved["height"]) == COMPANION_SIZE, f"the saved size: {saved}")

        # A real drag with the window manager moving the window.
        xdo("mousemove", cx, cy)
        xdo("mousedown", 1)
        try:
            H.ok(s, "window.__drag = null; window.__QUILLET__.invoke('start_companion_drag').then("
                    "(v) => { window.__drag = ['ok', v]; }, (e) => { window.__drag = ['err', String(e)]; });")
            # The move begins when the window manager takes the pointer, some steps in: keep
            # moving until the window has come along.
            steps = []

            def follows():
                steps.append((cx - 20 * len(steps), cy + 15 * len(steps)))
                xdo("mousemove", *steps[-1])
                return rect(s, "companion")["x"] < COMPANION_AT[0] - 100
            H.wait_until(follows, timeout=15, what="the window following the drag")
        finally:
            xdo("mouseup", 1)
        H.wait_until(lambda: s.execute("return window.__drag"), what="the drag's answer")
        H.check(s.execute("return window.__drag") == ["ok", None], f"drag answer {s.execute('return window.__drag')}")
        dropped = rect(s, "companion")
        H.wait_until(lambda: saved_companion() and (saved_companion()["x"], saved_companion()["y"])
                     == (dropped["x"], dropped["y"]), what=f"the dropped place saved ({saved_companion()} vs {dropped})")
        time.sleep(0.3)
        after = rect(s, "companion")
        H.check((after["x"], after["y"]) == (dropped["x"], dropped["y"]), f"the window stays where it was dropped: {after}")


def scenario_held_key_with_a_window_manager(s, windows):
    s.switch(windows["main"])
    consent = H.ok(s, "return await window.__QUILLET__.invoke('set_activity_consent', {externalTyping: true})")
    H.check(consent["externalTyping"], f"typing detection runs: {consent}")
    try:
        with window_manager(s, windows):
            other = StandIn("--pid")
            try:
                other.activate()
                s.switch(windows["main"])
                H.ok(s, "window.__held = [];"
                        "for (const e of ['activity:external_typing_started', 'activity:external_typing_stopped'])"
                        "  window.__QUILLET__.listen(e, () => window.__held.push([e.split('_').pop(), performance.now()]));")
                # Held for two seconds in another program: the key repeats, and that is typing.
                xdo("keydown", "a")
                down_at = s.execute("return performance.now()")
                time.sleep(2)
                up_at = s.execute("return performance.now()")
                xdo("keyup", "a")
                H.wait_until(lambda: s.execute("return window.__held.length > 0 && window.__held.at(-1)[0] === 'stopped'"),
                             what="typing stopped after the key came up")
                events = s.execute("return window.__held")
                stops = [t for name, t in events if name == "stopped"]
                starts = [t for name, t in events if name == "started" and down_at - 200 <= t <= up_at]
                H.check(len(stops) == 1 and stops[0] >= up_at, f"no stop while the key is held: {events} "
                        f"(down {down_at:.0f}, up {up_at:.0f})")
                H.check(len(starts) >= 3, f"typing repeated while held: {events}")
            finally:
                other.close()
    finally:
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.invoke('set_activity_consent', {externalTyping: false})")


def scenarios(harness):
    """Two lists, as frontend_scenarios.scenarios: these run late, each with its window manager."""
    global H
    H = harness
    return [], [
        ("game mode with a window manager", scenario_game_mode_with_a_window_manager),
        ("drag with a window manager", scenario_drag_with_a_window_manager),
        ("held key with a window manager", scenario_held_key_with_a_window_manager),
    ]
