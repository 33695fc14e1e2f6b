"""End-to-end scenarios of the buttons that make a record: a double click (two real presses 120 ms
apart) on "New memo" and "New timer" in the dashboard and in the quick list, and on Save in the
calendar's new-event and new-calendar dialogs, makes one record and opens one window. Run by
scenarios.py, which hands over its helpers."""


import app_scenarios as A
import calendar_scenarios as CAL
import companion_scenarios as C
import memo_scenarios as M
import page_input as P
import panel_scenarios as PS

H = None  # the harness module (scenarios.py)

MAIN_AT = (0, 0)
TIMER_TAB = 1
# xdotool's double click: two presses 120 ms apart.
DOUBLE_CLICK = ("click", "--repeat", "2", "--delay", "120", "1")
# Nothing tells that a second record is not coming: a second press's record would be stored
# well within this, the window that one alone is watched over.
SETTLE_S = 1.5


def stays(fn):
    """Whether fn stays true over SETTLE_S; ends at its first false answer (for a second record,
    which once there stays; a dialog still closing is judged only at the end)."""
    try:
        H.holds(fn, SETTLE_S)
        return True
    except H.Failure:
        return False


def double_click(s, selector, index=0):
    x, y = P.element_centre(H, s, selector, index)
    P.xdo("mousemove", x, y)
    P.xdo(*DOUBLE_CLICK)


def ids(s, command):
    return {record["id"] for record in H.ok(s, "return await window.__QUILLET__.invoke(args[0])", command)}


def one_made(s, windows, command, kind, press, what):
    """Presses twice with `press`; tells what is wrong unless one record and one window of `kind`
    came of it."""
    before = ids(s, command)
    labels_before = {label for label in A.labels(s) if label.startswith(f"{kind}-")}
    press()
    s.switch(windows["companion"])
    made = H.wait_until(lambda: ids(s, command) - before or None, what=f"a {kind} made by {what}")
    first = next(iter(made))
    H.wait_until(lambda: f"{kind}-{first}" in A.labels(s) and PS.visible(s, f"{kind}-{first}"),
                 what=f"the new {kind}'s window shown")

    def opened_now():
        return {label for label in A.labels(s) if label.startswith(f"{kind}-")} - labels_before
    stays(lambda: ids(s, command) - before == {first} and opened_now() == {f"{kind}-{first}"})
    made = ids(s, command) - before
    opened = opened_now()
    for record in made:
        if f"{kind}-{record}" in opened:
            H.run_js(s, "await window.__QUILLET__.shell('window.close', {label: args[0]})", f"{kind}-{record}")
        H.run_js(s, f"await window.__QUILLET__.invoke('delete_{kind}', {{id: args[0]}})", record)
    if len(made) != 1 or opened != {f"{kind}-{first}"}:
        return f"a double click on {what} made {len(made)} {kind}s and opened {len(opened)} windows"
    return None


def dialogs(s):
    """The titles of the calendar window's open dialogs."""
    return s.execute("return [...document.querySelectorAll('dialog')].map((d) => d.getAttribute('aria-label'))")


def close_dialogs(s):
    """Escape on what a second press may have opened (untouched, it closes without a question)."""
    if dialogs(s):
        CAL.focus_keys(s)
        P.xdo("key", "Escape")
    H.wait_until(lambda: dialogs(s) == [], what="no dialog open")
    CAL.quiet(s)


def dashboard_button(s, windows, tab):
    s.switch(windows["main"])
    P.click(H, s, ".tab-button", tab)
    H.wait_until(lambda: s.execute("return document.querySelector('.feature-panel .card__action')?.disabled")
                 is False, what="the tab's button")
    return lambda: (s.switch(windows["main"]), double_click(s, ".feature-panel .card__action"))


def quick_list_button(s, windows, kind):
    def press():
        PS.open_list(s, windows, kind)
        double_click(s, ".quick-list__row--new")
    return press


def scenario_one_click_one_record(s, windows):
    """A double click on each of the four New memo and New timer buttons makes one memo or timer
    and opens one window."""
    C.place_and_show(s, windows, {"main": MAIN_AT})
    wrong = []
    try:
        wrong.append(one_made(s, windows, "list_memos", "memo", dashboard_button(s, windows, M.MEMO_TAB),
                              "the memo tab's New memo"))
        wrong.append(one_made(s, windows, "list_timers", "timer", dashboard_button(s, windows, TIMER_TAB),
                              "the timer tab's New timer"))
        PS.hide_dashboard(s, windows)
        C.place_and_show(s, windows, {"companion": PS.COMPANION_AT})
        wrong.append(one_made(s, windows, "list_memos", "memo", quick_list_button(s, windows, "memo"),
                              "the quick list's New memo"))
        wrong.append(one_made(s, windows, "list_timers", "timer", quick_list_button(s, windows, "timer"),
                              "the quick list's New timer"))
        wrong = [each for each in wrong if each]
        H.check(not wrong, "; ".join(wrong))
    finally:
        s.switch(windows["main"])
        H.ok(s, "document.querySelectorAll('.tab-button')[0].click()")
        PS.hide_dashboard(s, windows)


def scenario_calendar_one_save_one_record(s, windows):
    """A double click on Save of a new event, and of a new calendar, stores one of each, and its
    second press opens nothing under the closed dialog."""
    PS.hide_dashboard(s, windows)
    CAL.open_calendar(s, windows)
    title, name = "E2E saved once", "E2E Once"
    try:
        CAL.click(s, ".cal-sidebar__create")
        H.wait_until(lambda: CAL.exists(s, ".cal-editor"), what="the editor")
        CAL.type_into(s, ".cal-editor__title", title)
        day = CAL.calendar_state(s, "selectedDay")
        zone = CAL.calendar_state(s, "zone")
        def stored():
            return CAL.invoke(s, "query_calendar", {"from": day, "to": CAL.add_days(day, 1), "timeZone": zone,
                                                     "search": title})
        double_click(s, ".cal-editor__save")
        H.wait_until(stored, what="the event stored")
        stays(lambda: len(stored()) == 1)
        found = stored()
        opened = dialogs(s)
        for occurrence in found:
            event = CAL.invoke(s, "get_calendar_event", {"id": occurrence["eventId"]})
            CAL.invoke(s, "delete_calendar_event", {"id": event["id"], "revision": event["revision"],
                                                    "original": None})
        wrong = []
        if len(found) != 1 or opened:
            wrong.append(f"a double click on Save of a new event made {len(found)} events and left {opened} open")
        close_dialogs(s)

        CAL.click(s, '.cal-list__head button[aria-label="New calendar"]')
        H.wait_until(lambda: CAL.exists(s, ".cal-name-form"), what="the new-calendar dialog")
        CAL.type_into(s, ".cal-name-form__name", name)
        double_click(s, ".cal-name-form .cal-button--primary")
        H.wait_until(lambda: any(c["name"] == name for c in CAL.calendars(s)), what="the calendar stored")
        stays(lambda: len([c for c in CAL.calendars(s) if c["name"] == name]) == 1)
        named = [c for c in CAL.calendars(s) if c["name"] == name]
        opened = dialogs(s)
        if len(named) != 1 or opened:
            wrong.append(f"a double click on Save of a new calendar made {len(named)} calendars and left {opened} open")
        close_dialogs(s)
        H.check(not wrong, "; ".join(wrong))
    finally:
        CAL.close_calendar(s, windows)


def scenarios(harness):
    global H
    H = harness
    late = [
        ("one click one record", scenario_one_click_one_record),
        ("calendar one save one record", scenario_calendar_one_save_one_record),
    ]
    return [], late
