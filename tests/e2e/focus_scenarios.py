"""End-to-end scenarios of focus sessions' front end: the dashboard's focus tab and the focus
window, driven with real pointer and key input; the stage paused in the open window by a screen
lock and by a suspend (through the stand-in logind of tests/e2e/run); the stage restored after
the program was killed, in a copy of the program of its own; screenshots of every state in each
language and theme. Run by scenarios.py, which hands over its helpers."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import page_input as P
from webdriver import Driver, Session

H = None  # the harness module (scenarios.py)

MAIN_AT = (0, 0)
FOCUS_AT = (840, 40)
IDENTIFIER = "dev.vantorel.quillet"


def labels(s):
    return H.ok(s, "return await window.__QUILLET__.shell('window.labels')")


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def focus_state(s):
    return (P.store_state(H, s, "focus") or {}).get("state") or {}


def stage_status(s):
    return (focus_state(s).get("runtime") or {}).get("status")


def invoke(s, command, args=None):
    kind, value = H.run_js(s, "return await window.__QUILLET__.invoke(args[0], args[1])", command, args or {})
    H.check(kind == "ok", f"{command} {args or ''} refused: {value!r}")
    return value


def clear_focus(s):
    """No goal and no stage, whatever other scenarios left."""
    state = invoke(s, "get_focus_state")
    if state["runtime"] and state["runtime"]["status"] in ("running", "paused"):
        invoke(s, "cancel_focus")
    elif state["runtime"] and state["goal"]["status"] == "active":
        invoke(s, "clear_completed_focus")
    if state["goal"]:
        invoke(s, "finish_focus_goal")


def ring(s):
    return s.execute("const r = document.querySelector('.focus-ring');"
                     "return r ? {time: r.querySelector('.focus-ring__time').textContent.trim(),"
                     " status: r.querySelector('.focus-ring__status').textContent.trim()} : null")


def buttons(s, selector=".focus-controls button"):
    return s.execute("return [...document.querySelectorAll(arguments[0])].map(b => b.textContent.trim())", selector)


def click_named(s, name, selector="button"):
    def found():
        names = buttons(s, selector)
        return [names.index(name)] if name in names else None
    (index,) = H.wait_until(found, what=f"a button {name!r}")
    P.click(H, s, selector, index)


def open_focus_window(s, windows, at=FOCUS_AT):
    """The focus tab's action, pressed with the pointer; gives the focus window's handle."""
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window')"), what="the dashboard")
    P.click(H, s, ".tab-button", 0)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.focus-tab__today')"), what="the focus tab loaded")
    P.click(H, s, ".feature-panel .card__action")
    H.wait_until(lambda: "focus" in labels(s) and visible(s, "focus"), what="the focus window revealed")
    rect = P.rect(H, s, "focus")
    H.check((rect["width"], rect["height"]) == (360, 527), f"the focus window's size: {rect}")
    handle = H.wait_until(lambda: H.by_label(s).get("focus"), what="the focus window's page")
    if at:
        P.place(H, s, windows, "focus", *at)
    s.switch(handle)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.focus-window') &&"
                                   " !document.querySelector('.focus-window__loading')"), what="the focus window loaded")
    return handle


def close_focus_window(s, windows):
    handle = H.by_label(s).get("focus")
    if handle:
        s.switch(handle)
        H.run_js(s, "await window.__QUILLET__.shell('window.close')")
        s.switch(windows["main"])
        H.wait_until(lambda: "focus" not in labels(s), what="the focus window closed")


def tab_lines(s, windows):
    s.switch(windows["main"])
    return s.execute("return [...document.querySelectorAll('.focus-tab__stage, .focus-tab__today, .card__status')]"
                     ".map(e => e.textContent.trim())")


def scenario_focus_flow(s, windows):
    """A goal set up and its 1-minute stage started in the window, paused, resumed, run to its end
    with the notification, a break taken; the tab follows."""
    P.ensure_notification_daemon(H)
    P.set_look(H, s, windows, "en", "light")
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    clear_focus(s)
    P.place(H, s, windows, "main", *MAIN_AT)
    win = open_focus_window(s, windows)
    try:
        H.check(s.execute("return !!document.querySelector('.focus-goal-setup')"), "the goal setup first")
        P.type_into(H, s, ".focus-field__text", "Essay")
        P.type_into(H, s, ".focus-goal-setup .focus-field__number", "2")
        click_named(s, "Next")
        H.wait_until(lambda: P.page_text(s, ".focus-window__title") == "Essay", what="the stage setup")
        H.check(s.execute("return document.querySelector('.focus-field__number').value") == "2"
                and ring(s)["time"] == "02:00", "a 2-minute goal proposes a 2-minute first stage")
        P.type_into(H, s, ".focus-field__number", "1")
        H.wait_until(lambda: ring(s) == {"time": "01:00", "status": "Ready"}, what="1 minute entered")
        click_named(s, "Start")
        H.wait_until(lambda: stage_status(s) == "running", what="the stage running")
        state = focus_state(s)
        H.check(state["goal"]["title"] == "Essay" and state["goal"]["targetFocusSeconds"] == 120
                and state["runtime"]["durationSeconds"] == 60, f"the goal and stage started: {state}")
        H.wait_until(lambda: ring(s)["status"] == "Focusing" and buttons(s) == ["Pause", "Cancel"], what="running")

        click_named(s, "Pause")
        H.wait_until(lambda: stage_status(s) == "paused", what="the stage paused")
        held = ring(s)["time"]
        H.wait_until(lambda: tab_lines(s, windows)[:1] == [f"Paused · {held}"], what="the tab paused")
        s.switch(win)
        H.holds(lambda: ring(s) == {"time": held, "status": "Paused"}, 0.6, what="a paused stage holds")
        click_named(s, "Resume")
        H.wait_until(lambda: stage_status(s) == "running", what="the stage resumed")
        H.wait_until(lambda: tab_lines(s, windows)[0].startswith("Focusing · "), what="the tab running")

        s.switch(win)
        expected = (P.text("en", "notification.focusTitle"), P.text("en", "notification.focusCompleted"))
        seen = P.notifications().count(expected)
        H.wait_until(lambda: stage_status(s) == "completed", timeout=75, what="the stage completed")
        H.wait_until(lambda: "Take a 5-min break" in buttons(s, ".focus-choices button"), what="the completion choices")
        H.check(P.page_text(s, ".focus-choices__text") == "Nice work. One session done.", "the completion text")
        H.wait_until(lambda: P.notifications().count(expected) > seen, what="the focus notification")
        H.wait_until(lambda: tab_lines(s, windows)[0] == "Done — choose what comes next in the window.",
                     what="the tab after the completion")
        # The tab's today line, read again after the completion notice (its minutes floored).
        summary = P.store_state(H, s, "focus")["summary"]
        H.check(summary["completedFocusCount"] >= 1, f"today counts the stage: {summary}")
        H.check(tab_lines(s, windows)[1] == f"Today: {summary['completedFocusCount']} done · "
                f"{summary['completedFocusSeconds'] // 60} min", f"the today line: {tab_lines(s, windows)}")

        s.switch(win)
        click_named(s, "Take a 5-min break", ".focus-choices button")
        H.wait_until(lambda: (focus_state(s).get("runtime") or {}).get("mode") == "short_break"
                     and stage_status(s) == "running", what="the break running")
        H.check(focus_state(s)["runtime"]["durationSeconds"] == 300, "a 5-minute break")
        H.wait_until(lambda: ring(s)["status"] == "On a break", what="the ring resting")
        click_named(s, "Cancel")
        H.wait_until(lambda: focus_state(s).get("runtime") is None, what="the break cancelled")
        H.wait_until(lambda: s.execute("return document.querySelector('.focus-field__number').value") == "1",
                     what="the next stage proposes what the goal lacks")
        click_named(s, "End this goal")
        H.wait_until(lambda: s.execute("return !!document.querySelector('.focus-goal-setup')"), what="the goal ended")
        H.check(focus_state(s) == {"goal": None, "runtime": None}, "no goal left")
    finally:
        close_focus_window(s, windows)
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


# ---- screenshots -------------------------------------------------------------------------------------

def wait_completed(s):
    H.wait_until(lambda: stage_status(s) == "completed", timeout=10, what="the 1-second stage completed")


def enter_state(s, state):
    """Brings goal and stage to a state through the commands; the window follows their notices."""
    clear_focus(s)
    if state == "setup":
        return
    if state == "goal-reached":
        invoke(s, "start_focus", {"input": {"title": "Essay", "targetFocusSeconds": 1, "mode": "focus",
                                            "durationSeconds": 1}})
        wait_completed(s)
        return
    duration = 1 if state in ("completed", "break") else 1500
    invoke(s, "start_focus", {"input": {"title": "Essay", "targetFocusSeconds": 5400, "mode": "focus",
                                        "durationSeconds": duration}})
    if state == "paused":
        invoke(s, "pause_focus")
    if state in ("completed", "break"):
        wait_completed(s)
    if state == "break":
        invoke(s, "clear_completed_focus")
        invoke(s, "start_focus", {"input": {"mode": "short_break", "durationSeconds": 300}})


SHOWN = {
    "setup": lambda s: s.execute("return !!document.querySelector('.focus-goal-setup')"),
    "running": lambda s: buttons(s)[:1] == [P.text(P.locale_of(H, s), "focus.pause")],
    "paused": lambda s: buttons(s)[:1] == [P.text(P.locale_of(H, s), "focus.resume")],
    "completed": lambda s: len(buttons(s, ".focus-choices button")) == 4,
    "goal-reached": lambda s: len(buttons(s, ".focus-choices button")) == 2,
    "break": lambda s: s.execute("return !!document.querySelector('.focus-display--break')") and len(buttons(s)) == 2,
}


def scenario_focus_screenshots(s, windows):
    """The window at setup, running, paused, stage done, goal reached and on a break, and the tab,
    in every language and theme."""
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    win = open_focus_window(s, windows)
    try:
        for locale in P.GALLERY_LOCALES:
            for theme in P.GALLERY_THEMES:
                P.set_look(H, s, windows, locale, theme)
                s.switch(windows["main"])
                P.click(H, s, ".tab-button", 0)
                for state, shown in SHOWN.items():
                    s.switch(win)
                    enter_state(s, state)
                    H.wait_until(lambda: shown(s), what=f"the window showing {state} in {locale}")
                    P.shoot(H, s, f"focus-{state}-{locale}-{theme}.png")
                    s.switch(windows["main"])
                    H.wait_until(lambda: s.execute("return !!document.querySelector('.focus-tab__today')"),
                                 what="the focus tab")
                    P.shoot(H, s, f"focus-tab-{state}-{locale}-{theme}.png")
        s.switch(win)
        clear_focus(s)
    finally:
        P.set_look(H, s, windows, "system", "system")
        close_focus_window(s, windows)
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


# ---- interruptions and the restore ---------------------------------------------------------------

def logind(method, *args):
    subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.login1",
                    "--object-path", "/org/freedesktop/login1", "--method", method, *args],
                   check=True, timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def set_locked(locked):
    """What a screen locker tells logind."""
    logind("dev.vantorel.quillet.E2E.SetLocked", "true" if locked else "false")


def suspend():
    logind("org.freedesktop.login1.Manager.Suspend", "false")


def start_goal_stage(s, title):
    P.type_into(H, s, ".focus-field__text", title)
    click_named(s, "Next")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.focus-field__number')"), what="the stage setup")
    click_named(s, "Start")
    H.wait_until(lambda: stage_status(s) == "running", what="the stage running")


def remaining_of(s):
    return (focus_state(s).get("runtime") or {}).get("remainingSeconds")


def clock_of(seconds):
    return f"{seconds // 60:02d}:{seconds % 60:02d}"


def scenario_focus_interruptions(s, windows):
    """A screen lock and a suspend pause the running stage in the open window, with the time it
    had left; an unlock resumes nothing."""
    P.set_look(H, s, windows, "en", "light")
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    clear_focus(s)
    win = open_focus_window(s, windows)
    try:
        start_goal_stage(s, "Lock test")
        set_locked(True)
        H.wait_until(lambda: stage_status(s) == "paused", what="the stage paused by the lock")
        H.wait_until(lambda: ring(s)["status"] == "Paused" and buttons(s) == ["Resume", "Cancel"],
                     what="the window showing the pause")
        left = remaining_of(s)
        H.check(1490 <= left <= 1500, f"the stored remaining time: {left}")
        H.check(ring(s)["time"] == clock_of(left), f"shown as stored: {ring(s)}")
        P.shoot(H, s, "focus-paused-by-lock.png")
        set_locked(False)
        H.holds(lambda: stage_status(s) == "paused", 1, what="an unlock resumes nothing")

        click_named(s, "Resume")
        H.wait_until(lambda: stage_status(s) == "running", what="resumed by hand")
        suspend()
        H.wait_until(lambda: stage_status(s) == "paused", what="the stage paused by the suspend")
        H.wait_until(lambda: buttons(s) == ["Resume", "Cancel"], what="the window showing the pause")
    finally:
        set_locked(False)
        s.switch(win)
        clear_focus(s)
        close_focus_window(s, windows)
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


class OwnCopy:
    """The program in throwaway folders of its own, under its own driver. `start` may be called
    again after a kill: same folders."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillet-focus-e2e-")
        for d in ("home", "data", "config", "cache", "run"):
            os.makedirs(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "run"))
        self.driver = None
        self.session = None
        self.runs = 0

    def start(self):
        self.runs += 1
        self.driver = Driver(os.path.join(H.OUT, f"focus-copy-{self.runs}.log"), env=self.env)
        self.session = Session(self.driver, H.BINARY)
        return self.session, H.start_pages(self.session)

    def pid(self):
        for p in H.descendants(self.driver.proc.pid):
            try:
                if os.path.realpath(f"/proc/{p}/exe") == H.BINARY:
                    return p
            except OSError:
                pass
        return None

    def kill(self):
        """Ends the program at once, as a crash or a power cut would: nothing is saved."""
        pid = self.pid()
        if pid:
            os.kill(pid, signal.SIGKILL)
            H.wait_until(lambda: self.pid() is None, what="the killed copy gone")
        self.stop_driver()

    def stop_driver(self):
        if self.session:
            self.session.delete()
            self.session = None
        if self.driver:
            pid = self.pid()
            if pid:
                os.kill(pid, signal.SIGTERM)
            self.driver.stop()
            self.driver = None

    def remove(self):
        self.stop_driver()
        shutil.rmtree(self.root, ignore_errors=True)


def scenario_focus_restore(_s, _windows):
    """In a copy of its own, killed mid-stage and started again: the stage comes back paused with
    the time it had left at the last heartbeat, and the window shows it."""
    copy = OwnCopy()
    try:
        s, ws = copy.start()
        open_focus_window(s, ws, at=(420, 120))
        start_goal_stage(s, "Restart test")
        deadline = focus_state(s)["runtime"]["deadlineEpochMs"]
        # Killed mid-stage: once the window has counted down from where it started.
        started_at = H.wait_until(lambda: (ring(s) or {}).get("time"), what="the stage's time in the window")
        H.wait_until(lambda: (ring(s) or {}).get("time") not in (None, started_at),
                     what="the stage counting down in the window")
        copy.kill()
        killed_at = time.time() * 1000

        s, ws = copy.start()
        s.switch(ws["main"])
        state = invoke(s, "get_focus_state")
        H.check(state["runtime"]["status"] == "paused" and state["goal"]["title"] == "Restart test",
                f"the stage restored as paused: {state}")
        restored = state["runtime"]["remainingSeconds"]
        left = (deadline - killed_at) / 1000
        # The heartbeat of a running stage is at most about 5 s old.
        H.check(left - 1 <= restored <= left + 7, f"restored with the time left at the last heartbeat: {restored}")
        open_focus_window(s, ws, at=(420, 120))
        H.wait_until(lambda: buttons(s) == ["Resume", "Cancel"] and ring(s)["status"] == "Paused",
                     what="the restored stage shown paused")
        H.check(ring(s)["time"] == clock_of(restored), f"its time: {ring(s)}")
        H.check(P.page_text(s, ".focus-window__title") == "Restart test", "its goal's title")
        P.shoot(H, s, "focus-restored.png")
        click_named(s, "Resume")
        H.wait_until(lambda: stage_status(s) == "running", what="the restored stage resumed")
    finally:
        copy.remove()


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("focus flow", scenario_focus_flow),
        ("focus screenshots", scenario_focus_screenshots),
        ("focus interruptions", scenario_focus_interruptions),
        ("focus restore", scenario_focus_restore),
    ]
    return early, late
