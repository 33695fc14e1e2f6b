"""End-to-end scenarios of the timers' front end: the dashboard's timer tab and a timer's window,
driven with real pointer and key input, the due notification in the notification daemon, and
screenshots of every state in each language and theme. Run by scenarios.py, which hands over its
helpers."""

import time

import page_input as P

H = None  # the harness module (scenarios.py)

MAIN_AT = (0, 0)
TIMER_AT = (840, 40)


def timers(s):
    return (P.store_state(H, s, "timer") or {}).get("timers", [])


def timer_of(s, timer_id):
    found = [t for t in timers(s) if t["id"] == timer_id]
    return found[0] if found else None


def labels(s):
    return H.ok(s, "return await window.__QUILLET__.shell('window.labels')")


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def open_timer_tab(s, windows):
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window')"), what="the dashboard")
    P.click(H, s, ".tab-button", 1)
    H.wait_until(lambda: P.page_text(s, ".feature-panel .card__title") == P.text(P.locale_of(H, s), "timer.dashboard.title"),
                 what="the timer tab")


def tab_row(s, name):
    """(index, meta and note texts) of the tab's row for a timer name."""
    rows = s.execute("return [...document.querySelectorAll('.entry__open')].map(r => ["
                     " r.querySelector('.entry__title').textContent.trim(),"
                     " [...r.querySelectorAll('.entry__meta > span')].map(e => e.textContent.trim())])")
    for i, (title, meta) in enumerate(rows):
        if title == name:
            return i, meta
    return None, None


def wait_note(s, windows, name, note, what):
    s.switch(windows["main"])
    H.wait_until(lambda: (tab_row(s, name)[1] or [None])[1:] == ([note] if note else []), timeout=15, what=what)


def ring(s):
    return s.execute("const r = document.querySelector('.timer-ring');"
                     "return r ? {time: r.textContent.trim(), classes: [...r.classList],"
                     " progress: r.style.getPropertyValue('--progress'),"
                     " animation: getComputedStyle(r).animationName} : null")


def buttons(s):
    return s.execute("return [...document.querySelectorAll('.timer-controls button')]"
                     ".map(b => [b.textContent.trim(), b.disabled])")


def fields(s):
    return s.execute("return [...document.querySelectorAll('.timer-setup__input')].map(i => i.value)")


def wait_status(s, timer_id, status, timeout=10):
    H.wait_until(lambda: (timer_of(s, timer_id) or {}).get("status") == status, timeout=timeout,
                 what=f"timer {status}")


def new_timer_window(s, windows):
    """Presses the tab's New timer button; gives the new timer's id and its window's handle."""
    s.switch(windows["main"])
    before = set(labels(s))
    P.click(H, s, ".feature-panel .card__action")
    label = H.wait_until(lambda: next((l for l in labels(s) if l.startswith("timer-") and l not in before), None),
                         what="the new timer's window")
    H.wait_until(lambda: visible(s, label), what="the timer window revealed")
    handle = H.wait_until(lambda: H.by_label(s).get(label), what="the timer window's page")
    P.place(H, s, windows, label, *TIMER_AT)
    s.switch(handle)
    return label[len("timer-"):], label, handle


def scenario_timer_flow(s, windows):
    """A timer made on the tab, given a name and 3 s with the keyboard, started, paused, resumed
    and run to its end: the tab's notes follow, the notification arrives, and the window returns
    to its setup with the stored length."""
    P.ensure_notification_daemon(H)
    P.set_look(H, s, windows, "en", "light")
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    P.place(H, s, windows, "main", *MAIN_AT)
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    open_timer_tab(s, windows)
    timer_id, label, win = new_timer_window(s, windows)
    try:
        H.check(s.execute("return document.querySelector('.timer-window__name').value") == "Timer",
                "a new timer is named in the user's language")
        H.check(fields(s) == ["0", "10", "0"] and ring(s)["time"] == "10:00", f"a new timer lasts 10 min: {fields(s)}")
        H.check(P.text("en", "window.timer") in P.x_window_titles(), "the window is titled")

        P.type_into(H, s, ".timer-window__name", "Tea")
        P.type_into(H, s, ".timer-setup__input", "0", 1)
        H.wait_until(lambda: buttons(s) == [["Start", True]], what="Start disabled at 0 s")
        P.type_into(H, s, ".timer-setup__input", "3", 2)
        H.wait_until(lambda: ring(s)["time"] == "00:03" and buttons(s) == [["Start", False]], what="3 s entered")

        expected = (P.text("en", "notification.timerTitle"), P.text("en", "notification.timerCompleted"))
        seen = P.notifications().count(expected)
        P.click(H, s, ".timer-controls button")
        wait_status(s, timer_id, "running")
        P.click(H, s, ".timer-controls button")
        wait_status(s, timer_id, "paused")
        stored = H.ok(s, "return await window.__QUILLET__.invoke('get_timer', {id: args[0]})", timer_id)
        H.check(stored["name"] == "Tea" and stored["durationSeconds"] == 3, f"name and length stored: {stored}")
        held = ring(s)["time"]
        H.check(held in ("00:01", "00:02", "00:03"), f"paused with time left: {held}")
        wait_note(s, windows, "Tea", "Paused", "the tab's note Paused")
        s.switch(win)
        H.holds(lambda: ring(s)["time"] == held and buttons(s) == [["Resume", False], ["Reset", False]], 0.6,
                what="a paused timer holds")

        P.click(H, s, ".timer-controls button")
        wait_note(s, windows, "Tea", "In progress", "the tab's note In progress")
        s.switch(win)
        H.wait_until(lambda: ring(s)["time"] != held, what="the ring counting down")
        wait_note(s, windows, "Tea", "Done", "the tab's note Done")
        s.switch(win)
        H.wait_until(lambda: "timer-ring--completed" in ring(s)["classes"], what="the completed ring")
        shown = ring(s)
        H.check(shown["time"] == "00:00" and "timer-ring--pulse" in shown["classes"] and shown["animation"] != "none",
                f"a full, pulsing ring: {shown}")
        H.check(buttons(s) == [["Reset", False]], f"only Reset when done: {buttons(s)}")
        H.screen_shot("timer-notification.png")
        H.wait_until(lambda: P.notifications().count(expected) > seen, what="the timer's desktop notification")

        # About ten seconds later the finished run is cleared and the setup comes back.
        done_at = time.monotonic()
        H.wait_until(lambda: fields(s) == ["0", "0", "3"], timeout=20, what="the setup back with the stored length")
        H.check(time.monotonic() - done_at > 5, "the finished run stays a while")
        H.check(s.execute("return document.querySelector('.timer-window__name').value") == "Tea", "the stored name")
        wait_note(s, windows, "Tea", None, "no note for a ready timer")
    finally:
        s.switch(windows["main"])
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")
    SHARED["timer"] = (timer_id, label, win)


SHARED = {}


def shoot_pair(s, windows, win, state, locale, theme):
    s.switch(win)
    P.shoot(H, s, f"timer-{state}-{locale}-{theme}.png")
    s.switch(windows["main"])
    P.shoot(H, s, f"timer-tab-{state}-{locale}-{theme}.png")


def scenario_timer_screenshots(s, windows):
    """The window and the tab at ready, running, paused and completed, in every language and theme."""
    H.check("timer" in SHARED, "the timer flow ran first")
    timer_id, label, win = SHARED["timer"]
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    try:
        for locale in P.GALLERY_LOCALES:
            for theme in P.GALLERY_THEMES:
                P.set_look(H, s, windows, locale, theme)
                # The last round's completion toast would lie over the window's fields.
                P.dismiss_notifications()
                open_timer_tab(s, windows)
                s.switch(win)
                P.type_into(H, s, ".timer-setup__input", "25", 1)
                P.type_into(H, s, ".timer-setup__input", "0", 2)
                H.wait_until(lambda: ring(s)["time"] == "25:00", what="25 min entered")
                shoot_pair(s, windows, win, "ready", locale, theme)
                s.switch(win)
                P.click(H, s, ".timer-controls button")
                wait_status(s, timer_id, "running")
                shoot_pair(s, windows, win, "running", locale, theme)
                s.switch(win)
                P.click(H, s, ".timer-controls button")
                wait_status(s, timer_id, "paused")
                shoot_pair(s, windows, win, "paused", locale, theme)
                s.switch(win)
                P.click(H, s, ".timer-controls button", 1)
                wait_status(s, timer_id, "ready")
                # A second's run, to see it done.
                H.wait_until(lambda: len(fields(s)) == 3, what="the setup after the reset")
                P.type_into(H, s, ".timer-setup__input", "0", 1)
                P.type_into(H, s, ".timer-setup__input", "1", 2)
                H.wait_until(lambda: ring(s)["time"] == "00:01", what="1 s entered")
                P.click(H, s, ".timer-controls button")
                wait_status(s, timer_id, "completed")
                shoot_pair(s, windows, win, "completed", locale, theme)
                s.switch(win)
                P.click(H, s, ".timer-controls button")
                wait_status(s, timer_id, "ready")
                H.wait_until(lambda: len(fields(s)) == 3, what="the setup after the reset")
    finally:
        P.set_look(H, s, windows, "system", "system")
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


def scenario_timer_delete(s, windows):
    """Deleting a timer on the tab closes its window; the window of a timer that does not exist
    closes itself without ever being shown."""
    H.check("timer" in SHARED, "the timer flow ran first")
    timer_id, label, _ = SHARED.pop("timer")
    s.switch(windows["main"])
    shown_before = visible(s, "main")
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    try:
        open_timer_tab(s, windows)
        index, _ = tab_row(s, "Tea")
        H.check(index is not None, "the timer's row")
        P.click(H, s, ".entry__delete", index)
        H.wait_until(lambda: label not in labels(s), what="the deleted timer's window closed")
        H.check(tab_row(s, "Tea")[0] is None, "the row is gone")
        H.check(H.ok(s, "return await window.__QUILLET__.invoke('get_timer', {id: args[0]})", timer_id) is None,
                "the timer is deleted")

        H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'timer-no-such-timer',"
                " url: 'index.html#/timer/no-such-timer', title: 'Timer', width: 360, height: 480, visible: false})")
        shown = []

        def closed():
            if "timer-no-such-timer" not in labels(s):
                return True
            kind, value = H.run_js(s, "return await window.__QUILLET__.shell('window.isVisible',"
                                      " {label: 'timer-no-such-timer'})")
            shown.append(kind == "ok" and value is True)
            return False
        # Looked at often, so a show however short is seen.
        H.wait_until(closed, timeout=15, what="the unknown timer's window to close itself", poll=0.02)
        H.check(not any(shown), "the unknown timer's window was never shown")
    finally:
        if not shown_before:
            s.switch(windows["companion-list"])
            H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("timer flow", scenario_timer_flow),
        ("timer screenshots", scenario_timer_screenshots),
        ("timer delete", scenario_timer_delete),
    ]
    return early, late
