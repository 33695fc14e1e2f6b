"""End-to-end scenarios of Nello's behaviour engine in the real program: typing in a memo window and
saving it, a focus stage started, paused and completed, a screen lock reported by the activity
monitor, and a due reminder that a real click acknowledges. The engine is read through the
companion page's own store (the Pinia instance of its Vue app). Run by scenarios.py, which hands
over its helpers."""

import subprocess
import time

import companion_scenarios as C
import memo_scenarios as M
import page_input as P

H = None  # the harness module (scenarios.py)

COMPANION_AT = (1100, 600)
MAIN_AT = (0, 0)

ENGINE = """
const app = document.querySelector('#app').__vue_app__;
const store = app && app.config.globalProperties.$pinia._s.get('companion');
if (!store) return null;
const b = store.currentBehavior;
return JSON.parse(JSON.stringify({
  state: store.state, mode: store.mode, alerting: store.alerting, focusActive: store.focusActive,
  userActive: store.userActive, resting: store.signals.resting, activeFeature: store.activeFeature,
  behavior: b ? b.id + '/' + b.phase : null, recent: store.recentBehaviorIds,
  sequence: store.sequence, lastUsedAt: store.lastUsedAt,
}));"""


def engine(s, windows):
    s.switch(windows["companion"])
    return H.ok(s, ENGINE)


def wait_engine(s, windows, test, what, timeout=10):
    """Waits until the engine's snapshot passes `test`; answers that snapshot."""
    seen = []

    def check():
        snapshot = engine(s, windows)
        seen[:] = [snapshot]
        return snapshot if snapshot and test(snapshot) else None
    try:
        return H.wait_until(check, timeout=timeout, what=what)
    except H.Failure as e:
        raise H.Failure(f"{e}; the engine was {seen[0] if seen else None}")


def used_at(snapshot, behaviour):
    return snapshot["lastUsedAt"].get(behaviour, 0)


def invoke(s, windows, command, args=None):
    s.switch(windows["main"])
    return H.ok(s, "return await window.__QUILLET__.invoke(args[0], args[1])", command, args or {})


def no_focus(s, windows):
    """Ends whatever focus stage and goal an earlier scenario left."""
    s.switch(windows["main"])
    H.ok(s, """
        for (const cmd of ['cancel_focus', 'clear_completed_focus', 'finish_focus_goal']) {
          try { await window.__QUILLET__.invoke(cmd, {}); } catch (e) { /* nothing of that kind */ }
        }""")


def companion_ready(s, windows):
    s.switch(windows["companion"])
    wait_engine(s, windows, lambda e: True, "the companion's engine")


def unveil(s, windows):
    """Hides what earlier scenarios painted over the character (their stand-ins for Nello), so real
    input reaches him; answers the function that shows them again."""
    s.switch(windows["companion"])
    H.ok(s, """
        for (const e of document.body.children) {
          if (e.id !== 'app' && e.tagName !== 'SCRIPT') { e.dataset.e2eHidden = e.style.display; e.style.display = 'none'; }
        }""")

    def restore():
        s.switch(windows["companion"])
        H.ok(s, """
            for (const e of document.querySelectorAll('[data-e2e-hidden]')) {
              e.style.display = e.dataset.e2eHidden; delete e.dataset.e2eHidden;
            }""")
    return restore


def wake_up():
    """Real pointer input, so the desktop is not idle whatever ran before."""
    C.xdo("mousemove", 640, 420)
    C.xdo("mousemove", 650, 430)


# ---- focus stages -------------------------------------------------------------------------------

def scenario_focus_stages(s, windows):
    """A focus stage settles Nello into working; pausing it waits, and a completed stage cheers and
    lets him go back to idle."""
    companion_ready(s, windows)
    no_focus(s, windows)
    wake_up()
    before = engine(s, windows)
    invoke(s, windows, "start_focus", {"input": {"title": "e2e", "targetFocusSeconds": 3600, "mode": "focus",
                                                 "durationSeconds": 600}})
    started = wait_engine(s, windows, lambda e: e["focusActive"] and e["mode"] == "focus"
                          and used_at(e, "focusSettle") > used_at(before, "focusSettle"), "focus settled")
    wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"] == {"activity": "working",
                                                                               "context": "focus"},
                "working in focus")

    invoke(s, windows, "pause_focus")
    wait_engine(s, windows, lambda e: not e["focusActive"] and used_at(e, "focusPausedWait") > 0
                and e["sequence"] > started["sequence"], "waiting on the paused stage")
    wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"] == {"activity": "idle",
                                                                               "context": "none"},
                "idle while paused")

    invoke(s, windows, "resume_focus")
    wait_engine(s, windows, lambda e: e["focusActive"], "focus again after the resume")
    invoke(s, windows, "cancel_focus")
    wait_engine(s, windows, lambda e: not e["focusActive"], "no focus after the cancel")

    # A short stage runs out: the deadline supervisor completes it.
    cheered = engine(s, windows)
    invoke(s, windows, "start_focus", {"input": {"mode": "focus", "durationSeconds": 1}})
    done = wait_engine(s, windows, lambda e: used_at(e, "focusCompleteCheer") > used_at(cheered,
                                                                                          "focusCompleteCheer"),
                       "the completed stage cheered", timeout=15)
    H.check(not done["focusActive"], f"focus off after the completion: {done}")
    wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"]["activity"] == "idle",
                "idle after the completion")
    no_focus(s, windows)


# ---- the screen lock ----------------------------------------------------------------------------

def set_locked(locked):
    subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                    "/org/freedesktop/login1", "--method", "dev.vantorel.quillet.E2E.SetLocked",
                    "true" if locked else "false"], check=True, timeout=10, stdout=subprocess.DEVNULL)


def scenario_screen_lock(s, windows):
    """A session lock that the activity monitor reports puts Nello to rest; the unlock greets."""
    companion_ready(s, windows)
    wake_up()
    before = engine(s, windows)
    set_locked(True)
    try:
        locked = wait_engine(s, windows, lambda e: not e["userActive"] and e["resting"]
                             and used_at(e, "lockedSettle") > used_at(before, "lockedSettle"),
                             "settled for the lock")
        wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"] == {"activity": "resting",
                                                                                   "context": "none"},
                    "resting while locked")
    finally:
        set_locked(False)
    back = wait_engine(s, windows, lambda e: e["userActive"] and not e["resting"]
                       and e["sequence"] > locked["sequence"], "back after the unlock")
    greeted = {b for b in ("glanceUnlock", "greetUnlock") if used_at(back, b) > used_at(before, b)}
    H.check(len(greeted) == 1, f"the unlock plays one greeting: {back}")
    wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"]["activity"] == "idle",
                "idle after the unlock")


# ---- memo typing --------------------------------------------------------------------------------

def scenario_memo_typing(s, windows):
    """Typing in a memo window keeps Nello working along; the saved memo gets a nod."""
    pid = H.quillet_pids()[0]
    companion_ready(s, windows)
    C.place_and_show(s, windows, {"main": MAIN_AT})
    M.memo_tab(s, windows)
    label, page = M.new_memo(s, windows)
    before = engine(s, windows)
    s.switch(page)
    M.focus_window(pid, label)
    P.click(H, s, ".memo-block__text")
    H.wait_until(lambda: s.execute("return document.activeElement === document.querySelector("
                                   "'.memo-block__text')"), what="the memo's text focused")
    # Slow typing, so the engine can be watched while it goes on.
    typing = subprocess.Popen(["xdotool", "type", "--delay", "120", "Nello keeps me company"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        working = wait_engine(s, windows, lambda e: e["state"] == {"activity": "working", "context": "memo"},
                              "working along with the typing")
        H.check(used_at(working, "typingWorkAlong") > used_at(before, "typingWorkAlong"),
                f"the typing asked for its behaviour: {working}")
    finally:
        typing.wait(timeout=30)
    saved = wait_engine(s, windows, lambda e: used_at(e, "memoSavedNod") > used_at(before, "memoSavedNod"),
                        "the nod for the saved memo", timeout=15)
    H.check(saved["sequence"] > working["sequence"], f"the nod came after the typing: {saved}")
    wait_engine(s, windows, lambda e: e["behavior"] is None and e["state"]["context"] != "memo",
                "the typing's lease over")
    s.switch(page)
    H.ok(s, "window.__QUILLET__.shell('window.close'); return null")
    s.switch(windows["main"])
    H.wait_until(lambda: label not in M.memo_labels(s), what="the memo window closed")


# ---- a due reminder -----------------------------------------------------------------------------

def labels(s):
    return H.ok(s, "return await window.__QUILLET__.shell('window.labels')")


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def scenario_reminder_alert(s, windows):
    """A due reminder raises the alert; a real click on Nello acknowledges it and opens the
    reminder's window, and a second alert's click brings that window forward again."""
    companion_ready(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    shown = unveil(s, windows)
    C.place_and_show(s, windows, {"companion": COMPANION_AT})
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.emit('reminder:due', {reminderId: 'e2e-reminder'})")
    alert = wait_engine(s, windows, lambda e: e["alerting"] and e["behavior"] == "reminderAlert/react",
                        "the alert up")
    H.check(alert["state"] == {"activity": "idle", "context": "reminder"}, f"the alert's state: {alert}")
    # A second notice of the same reminder changes nothing.
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.emit('reminder:due', {reminderId: 'e2e-reminder'})")
    H.holds(lambda: engine(s, windows)["sequence"] == alert["sequence"], 0.3,
            what="the same reminder not raised twice")
    x, y = COMPANION_AT[0] + 80, COMPANION_AT[1] + 120
    C.xdo("mousemove", x, y)
    C.xdo("click", 1)
    wait_engine(s, windows, lambda e: not e["alerting"] and e["behavior"] is None, "the alert acknowledged")
    label = "reminder-e2e-reminder"
    s.switch(windows["main"])
    H.wait_until(lambda: label in labels(s) and visible(s, label), timeout=20, what=f"the window {label} open")
    # Hidden again (from the quick list, which may hide windows), the next alert of the same
    # reminder brings it back rather than making another.
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: args[0]})", label)
    s.switch(windows["main"])
    H.wait_until(lambda: not visible(s, label), what=f"{label} hidden")
    H.ok(s, "await window.__QUILLET__.emit('reminder:due', {reminderId: 'e2e-reminder'})")
    wait_engine(s, windows, lambda e: e["alerting"], "the alert up again")
    C.xdo("mousemove", x, y)
    C.xdo("click", 1)
    s.switch(windows["main"])
    H.wait_until(lambda: visible(s, label), timeout=20, what=f"{label} brought forward")
    H.check(labels(s).count(label) == 1, f"one window for the reminder: {labels(s)}")
    page = H.wait_until(lambda: H.by_label(s).get(label), what=f"the page of {label}")
    s.switch(page)
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["main"])
    H.wait_until(lambda: label not in labels(s), what=f"{label} closed")
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
    shown()


def scenarios(harness):
    global H
    H = harness
    C.H = harness
    M.H = harness
    late = [
        ("companion focus stages", scenario_focus_stages),
        ("companion screen lock", scenario_screen_lock),
        ("companion memo typing", scenario_memo_typing),
        ("companion reminder alert", scenario_reminder_alert),
    ]
    return [], late
