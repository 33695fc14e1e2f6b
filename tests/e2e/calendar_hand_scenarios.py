"""End-to-end scenarios of the calendar window with real pointer and key input (xdotool): a tall block dragged from a point well below its top lands as far as the
pointer went; a series occurrence dragged and saved for "All events" moves the series; a start
date moved by the keyboard keeps a one-day event one day long; a double click on Save with the
page held busy opens nothing under it; after a deletion by keyboard, Enter undoes it; the toolbar
keeps one row at every width; the agenda over 5,000 events. Each uses
weeks of its own far from today. Run by scenarios.py, which hands over its helpers."""

import contextlib
import re
import subprocess
import time

import calendar_gesture_scenarios as G
import calendar_scenarios as C

H = None  # the harness module (scenarios.py)

def run_text(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=15).stdout


def calendar_x_window():
    """The calendar's X window (WM_WINDOW_ROLE "calendar"), once mapped."""
    def find():
        for pid in H.quillet_pids():
            for wid in run_text(["xdotool", "search", "--pid", str(pid), "."]).split():
                if '"calendar"' in run_text(["xprop", "-id", wid, "WM_WINDOW_ROLE"]) and \
                        "IsViewable" in run_text(["xwininfo", "-id", wid]):
                    return int(wid)
        return None
    return H.wait_until(find, what="the calendar's X window mapped")


FRAMED = [None]  # the calendar's X window while framed


def client_shot(name):
    """The calendar window's client area as the X server shows it (a drag's picture included)."""
    info = run_text(["xwininfo", "-id", str(FRAMED[0])])
    x, y, w, h = (int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
                  for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    path = H.screen_shot(name)
    subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True, timeout=20)
    return path


@contextlib.contextmanager
def framed_calendar(s, windows):
    """The calendar window open with the keyboard's focus, closed afterwards."""
    C.open_calendar(s, windows)
    FRAMED[0] = calendar_x_window()
    try:
        s.switch(windows["calendar"])
        C.focus_keys(s)
        C.click(s, ".cal-toolbar__heading")
        H.wait_until(lambda: s.execute("return document.hasFocus()"), what="the calendar page focused")
        yield
    finally:
        C.close_calendar(s, windows)


def block_point(s, title, day, below_top):
    """The screen point `below_top` pixels under the top of the titled block, in its middle."""
    box = G.screen_box(s, ".cal-block", G.block_index(s, title, day))
    return round(box[0] + box[2] / 2), round(box[1] + below_top)


def spans(s, title, day):
    return [(o["data"]["start"], o["data"]["end"]) for o in G.found(s, title, day, C.add_days(day, 7))]


# ---- a tall block dragged from well below its top --------------------------------------------

GRAB_WEEK = "2030-08-05"  # a Monday


def scenario_calendar_grab_point(s, windows):
    """A 60-minute block grabbed 24 px below its top and moved 96 px down starts exactly 2 h later,
    its preview saying so on the way; photographed in each look while a drag is in progress."""
    with framed_calendar(s, windows):
        zone = C.calendar_state(s, "zone")
        monday = GRAB_WEEK
        C.add_event(s, C.event("default", "E2E tall", f"{monday}T09:00", f"{monday}T10:00", zone))
        G.show_day(s, monday, "week")
        C.scroll_to_minute(s, 540)
        grab = block_point(s, "E2E tall", monday, 24)
        seen = {}

        def preview():
            seen["preview"] = H.wait_until(
                lambda: C.page_text(s, ".cal-time__preview .cal-block__time"), what="the drop preview")
        C.pointer_drag(grab, (grab[0], grab[1] + 96), s=s, hold=preview)
        H.check(seen["preview"] == "11:00 – 12:00", f"the preview 2 h later: {seen['preview']!r}")
        H.wait_until(lambda: spans(s, "E2E tall", monday) != [(f"{monday}T09:00", f"{monday}T10:00")],
                     what="the tall event saved after its drop")
        got = spans(s, "E2E tall", monday)
        H.check(got == [(f"{monday}T11:00", f"{monday}T12:00")], f"stored exactly 2 h later: {got}")
        C.quiet(s)

        # A drag in progress on the tall block, in each look; Escape ends it without a drop.
        for locale, theme in G.looks(s, windows):
            C.scroll_to_minute(s, 660)
            grab = block_point(s, "E2E tall", monday, 30)

            def photograph():
                H.wait_until(lambda: C.page_text(s, ".cal-time__preview .cal-block__time") == "13:00 – 14:00",
                             what="the preview at 13:00 on Tuesday")
                G.drawn(s)
                client_shot(f"calendar-tall-drag-{locale}-{theme}.png")
                C.xdo("key", "Escape")
            C.pointer_drag(grab, (grab[0] + round(G.screen_box(s, ".cal-time__column")[2]), grab[1] + 96),
                           s=s, hold=photograph)
            H.wait_until(lambda: not C.exists(s, ".cal-time__preview"), what="the drag ended")
        C.quiet(s)
        H.check(spans(s, "E2E tall", monday) == [(f"{monday}T11:00", f"{monday}T12:00")],
                "an ended drag moves nothing")


# ---- "All events" after a drag -----------------------------------------------------------------

SERIES_WEEK = "2030-09-02"  # a Monday


def scenario_calendar_series_drag(s, windows):
    """An occurrence of a weekly series dragged 2 h later, then saved for "All events": the editor
    shows the series moved, and the series is stored 2 h later."""
    with framed_calendar(s, windows):
        zone = C.calendar_state(s, "zone")
        weekly = {"frequency": "weekly", "interval": 1, "weekdays": [0], "until": None, "count": 4}
        series = C.add_event(s, C.event("default", "E2E weekly", f"{SERIES_WEEK}T09:00", f"{SERIES_WEEK}T10:00",
                                        zone, recurrence=weekly))
        second = C.add_days(SERIES_WEEK, 7)
        G.show_day(s, second, "week")
        C.scroll_to_minute(s, 540)
        grab = block_point(s, "E2E weekly", second, 24)
        C.pointer_drag(grab, (grab[0], grab[1] + 96), s=s)
        H.wait_until(lambda: C.exists(s, ".cal-editor"), what="the editor asking for the scope")
        H.check(s.execute("return document.querySelector('.cal-editor__start-time').value") == "11:00",
                "the editor shows the occurrence moved")
        C.click(s, 'input[name="editor-scope"][value="all"]')
        H.wait_until(lambda: s.execute("return document.querySelector("
                                       "'input[name=\"editor-scope\"][value=\"all\"]').checked"),
                     what="All events chosen")
        fields = s.execute("return ['.cal-editor__start-date', '.cal-editor__start-time', '.cal-editor__end-time']"
                           ".map(f => document.querySelector(f).value)")
        H.check(fields == [SERIES_WEEK, "11:00", "12:00"], f"the editor shows the series moved: {fields}")
        C.click(s, ".cal-editor__save")
        H.wait_until(lambda: not C.exists(s, ".cal-editor"), what="the editor saved")
        stored = C.invoke(s, "get_calendar_event", {"id": series["id"]})
        H.check((stored["data"]["start"], stored["data"]["end"]) == (f"{SERIES_WEEK}T11:00", f"{SERIES_WEEK}T12:00"),
                f"the series stored 2 h later: {stored['data']}")
        C.quiet(s)


# ---- a start date moved by the keyboard -------------------------------------------------------

ALL_DAY = "2030-10-16"


def scenario_calendar_start_by_keys(s, windows):
    """A one-day all-day event whose start date is moved by the keyboard stays one day long."""
    with framed_calendar(s, windows):
        zone = C.calendar_state(s, "zone")
        C.add_event(s, C.event("default", "E2E one day", ALL_DAY, C.add_days(ALL_DAY, 1), zone, all_day=True))
        G.show_day(s, ALL_DAY, "month")
        C.click(s, ".cal-chip", G.chip_index(s, "E2E one day", ALL_DAY))
        H.wait_until(lambda: C.exists(s, ".cal-detail__edit"), what="the event's details")
        C.click(s, ".cal-detail__edit")
        H.wait_until(lambda: C.exists(s, ".cal-editor__start-date"), what="the editor")
        before = s.execute("return document.querySelector('.cal-editor__start-date').value")
        # Into the start date from the title, then one step down of its first part.
        H.wait_until(lambda: s.execute("return document.activeElement === document.querySelector('.cal-editor__title')"),
                     what="the title focused")
        C.xdo("key", "Tab", "Tab")
        H.wait_until(lambda: s.execute("return document.activeElement === "
                                       "document.querySelector('.cal-editor__start-date')"),
                     what="the start date focused by Tab")
        C.xdo("key", "Down")
        H.wait_until(lambda: s.execute("return document.querySelector('.cal-editor__start-date').value") != before,
                     what="the start date stepped by the keyboard")
        start, end = s.execute("return ['.cal-editor__start-date', '.cal-editor__end-date']"
                               ".map(f => document.querySelector(f).value)")
        H.check(start == end, f"the editor shows one day: {start} to {end}")
        C.xdo("key", "Return")
        H.wait_until(lambda: not C.exists(s, ".cal-editor"), what="Enter saving the editor")
        got = [(o["data"]["start"], o["data"]["end"]) for o in G.found(s, "E2E one day", C.add_days(ALL_DAY, -62),
                                                                   C.add_days(ALL_DAY, 62))]
        H.check(got == [(start, C.add_days(start, 1))], f"stored one day long from {start}: {got}")
        C.quiet(s)


# ---- a double click on Save with the page busy ------------------------------------------------

BUSY_DAY = "2030-11-13"

# A long task the moment the editor goes: the second press of the double click is handled long
# after the first, on whatever then lies under the pointer.
HOLD_BUSY = """window.__e2eBusy = new MutationObserver(() => {
        if (document.querySelector('.cal-editor')) return;
        window.__e2eBusy.disconnect();
        const t = performance.now(); while (performance.now() - t < 900) {}
    });
    window.__e2eBusy.observe(document.body, {childList: true, subtree: true});"""
LET_GO = "window.__e2eBusy.disconnect();"


def scenario_calendar_busy_double_save(s, windows):
    """A double click on Save with the page held busy by long tasks saves once and opens no second
    editor from the press that lands on the grid once the editor has gone."""
    with framed_calendar(s, windows):
        G.show_day(s, BUSY_DAY, "month")
        C.click(s, f'.cal-cell[data-day="{BUSY_DAY}"] .cal-cell__add')
        H.wait_until(lambda: C.exists(s, ".cal-editor__title"), what="the editor")
        C.type_into(s, ".cal-editor__title", "E2E double save")
        save = G.middle(G.screen_box(s, ".cal-editor__save"))
        H.ok(s, "window.__e2eEditors = 0; window.__e2eWatch = new MutationObserver(() => {"
                " const open = !!document.querySelector('.cal-editor');"
                " if (open && !window.__e2eOpen) window.__e2eEditors += 1; window.__e2eOpen = open; });"
                "window.__e2eOpen = true; window.__e2eWatch.observe(document.body, {childList: true, subtree: true});")
        H.ok(s, HOLD_BUSY)
        try:
            C.xdo("mousemove", *save)
            C.xdo(*G.DOUBLE_CLICK)
            H.wait_until(lambda: not C.exists(s, ".cal-editor") and C.calendar_state(s, "busy") is False,
                         what="the editor saved and closed")
            # Both presses handled: a later move is seen only after them.
            G.input_seen_at(s, (save[0] + 3, save[1] + 3))
        finally:
            H.ok(s, LET_GO)
        # No editor comes over a while either.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            H.check(not C.exists(s, ".cal-editor"), "no second editor after the double click")
            time.sleep(0.1)
        H.ok(s, "window.__e2eWatch.disconnect()")
        H.check(s.execute("return window.__e2eEditors") == 0, "no editor opened after the save")
        got = G.found(s, "E2E double save", BUSY_DAY, C.add_days(BUSY_DAY, 1))
        H.check(len(got) == 1, f"saved once: {got}")
        C.quiet(s)


# ---- a deletion by keyboard, undone by Enter ---------------------------------------------------

DELETE_DAY = "2030-12-11"


def scenario_calendar_keyboard_undo(s, windows):
    """Delete chosen with the keyboard: the prompt takes the keyboard on its Cancel; once deleted,
    Enter on whatever has the focus undoes it."""
    with framed_calendar(s, windows):
        zone = C.calendar_state(s, "zone")
        C.add_event(s, C.event("default", "E2E keys", f"{DELETE_DAY}T09:00", f"{DELETE_DAY}T10:00", zone))
        G.show_day(s, DELETE_DAY, "month")
        C.click(s, ".cal-chip", G.chip_index(s, "E2E keys", DELETE_DAY))
        H.wait_until(lambda: C.exists(s, ".cal-detail__delete"), what="the event's details")

        def focused(selector):
            return s.execute("return document.activeElement === document.querySelector(arguments[0])", selector)
        # Tab to Delete, as many times as it takes within the popover.
        for _ in range(8):
            if focused(".cal-detail__delete"):
                break
            C.xdo("key", "Tab")
            time.sleep(0.05)
        H.wait_until(lambda: focused(".cal-detail__delete"), what="Delete focused by Tab")
        C.xdo("key", "Return")
        H.wait_until(lambda: focused(".cal-detail__cancel"), what="the prompt's Cancel focused")
        C.xdo("key", "Tab")
        H.wait_until(lambda: focused(".cal-detail__confirm"), what="the prompt's Delete focused")
        C.xdo("key", "Return")
        H.wait_until(lambda: C.exists(s, ".cal-undo") and not C.exists(s, ".cal-detail"), what="the undo bar")
        H.wait_until(lambda: G.found(s, "E2E keys", DELETE_DAY, C.add_days(DELETE_DAY, 1)) == [],
                     what="the event deleted")
        H.wait_until(lambda: focused(".cal-undo__undo"), what="Undo focused")
        C.xdo("key", "Return")
        H.wait_until(lambda: len(G.found(s, "E2E keys", DELETE_DAY, C.add_days(DELETE_DAY, 1))) == 1,
                     what="Enter undoing the deletion")
        C.quiet(s)



# ---- the toolbar on one row at every width ----------------------------------------------------

# A week across a new year gives the longest heading of all views.
TOOLBAR_DAY = "2026-12-30"
TOOLBAR_SIZES = [(480, 400), (640, 560), (800, 640), (1280, 760)]

# Every control of the toolbar shown on one row, none over another, none past the row's end, and
# no text cut (a heading or label whose text is wider than its box).
TOOLBAR_FAULTS = """
    const bar = document.querySelector('.cal-toolbar');
    const row = bar.getBoundingClientRect();
    const style = getComputedStyle(bar);
    const inner = [row.left + parseFloat(style.paddingLeft), row.right - parseFloat(style.paddingRight)];
    const shown = [...bar.children].filter((e) => !e.classList.contains('cal-visually-hidden'))
        .map((e) => [e, e.getBoundingClientRect()]).filter(([, r]) => r.width > 0);
    const faults = [];
    const name = (e) => e.className.baseVal ?? e.className;
    for (const [e, r] of shown) {
        if (r.left < inner[0] - 0.5 || r.right > inner[1] + 0.5) faults.push(`${name(e)} outside the row`);
        if (r.top < row.top || r.bottom > row.bottom) faults.push(`${name(e)} off the row's height`);
    }
    for (let i = 1; i < shown.length; i++)
        if (shown[i][1].left < shown[i - 1][1].right - 0.5) faults.push(`${name(shown[i][0])} over its neighbour`);
    for (const e of bar.querySelectorAll('h1, button, .cal-toolbar__search'))
        if (!e.closest('.cal-visually-hidden') && !e.classList.contains('cal-visually-hidden')
                && e.scrollWidth > e.clientWidth + 0.5)
            faults.push(`${name(e)} cut: ${e.scrollWidth} > ${e.clientWidth}`);
    const field = bar.querySelector('.cal-toolbar__search');
    if (field && field.value === '') {
        const pen = document.createElement('canvas').getContext('2d');
        const fs = getComputedStyle(field);
        pen.font = fs.font;
        const room = field.clientWidth - parseFloat(fs.paddingLeft) - parseFloat(fs.paddingRight);
        if (pen.measureText(field.placeholder).width > room) faults.push('the search placeholder cut');
    }
    if (row.height > 60) faults.push(`the row ${row.height} px tall`);
    if (faults.length) faults.push(`${bar.className}: ${bar.scrollWidth} in ${bar.clientWidth}; `
        + shown.map(([e, r]) => `${name(e)} ${Math.round(r.left)}-${Math.round(r.right)}`).join(', '));
    return faults;"""


def toolbar_fit(s):
    return int(s.execute("return /cal-toolbar--fit-(\\d)/.exec(document.querySelector('.cal-toolbar').className)[1]"))


def scenario_calendar_toolbar_widths(s, windows):
    """The toolbar keeps one row, nothing cut or overlapping, in every view at 480, 640, 800 and
    1280 px wide, in each look; at the narrowest its folded views and search work by keys."""
    with framed_calendar(s, windows):
        G.store(s, "selectedDay", TOOLBAR_DAY)
        C.quiet(s)
        try:
            for locale, theme in G.looks(s, windows):
                for width, height in TOOLBAR_SIZES:
                    C.resize_calendar(s, windows, width, height)
                    for view in ("month", "week", "day", "agenda"):
                        G.store(s, "view", view)
                        H.wait_until(lambda: C.calendar_state(s, "view") == view, what=f"the {view} view")
                        C.quiet(s)
                        G.drawn(s)
                        faults = s.execute(TOOLBAR_FAULTS)
                        H.check(faults == [], f"{locale} {theme} {width} px {view}: {faults}")
                        C.save_shot(s, f"calendar-toolbar-{width}-{view}-{locale}-{theme}.png")
            # Pinned, the window's pin controls grow a transparency button: the row folds for it.
            C.resize_calendar(s, windows, 480, 400)
            G.store(s, "view", "month")
            C.quiet(s)
            C.click(s, '[data-testid="window-pin-toggle"]')
            try:
                H.wait_until(lambda: C.exists(s, '[data-testid="window-pin-transparency"]'), what="the window pinned")
                G.drawn(s)
                faults = s.execute(TOOLBAR_FAULTS)
                H.check(faults == [], f"pinned at 480 px: {faults}")
                C.save_shot(s, "calendar-toolbar-480-pinned.png")
            finally:
                C.click(s, '[data-testid="window-pin-toggle"]')
                H.wait_until(lambda: not C.exists(s, '[data-testid="window-pin-transparency"]'),
                             what="the window unpinned")
            # The narrowest window folds the views into a menu and the search into a toggle; both
            # answer real keys.
            G.store(s, "view", "month")
            H.wait_until(lambda: toolbar_fit(s) == 4 and C.exists(s, ".cal-view-menu__button"),
                         what="the views folded into a menu")

            def focused(selector):
                return s.execute("return document.activeElement === document.querySelector(arguments[0])", selector)
            H.ok(s, "document.querySelector('.cal-view-menu__button').focus()")
            H.wait_until(lambda: focused(".cal-view-menu__button"), what="the view menu's button focused")
            C.xdo("key", "Return")
            H.wait_until(lambda: focused('.cal-view-menu__item[data-view="month"]'), what="the menu on Month")
            C.save_shot(s, "calendar-toolbar-480-menu.png")
            C.xdo("key", "Down", "Down")
            H.wait_until(lambda: focused('.cal-view-menu__item[data-view="day"]'), what="Down twice to Day")
            C.xdo("key", "Return")
            H.wait_until(lambda: C.calendar_state(s, "view") == "day" and focused(".cal-view-menu__button")
                         and not C.exists(s, ".cal-view-menu__list"), what="Day chosen, the keys back on the button")
            C.xdo("key", "shift+Tab")
            H.wait_until(lambda: focused(".cal-toolbar__search-toggle"), what="the search toggle by Shift+Tab")
            C.xdo("key", "Return")
            H.wait_until(lambda: focused(".cal-toolbar__search"), what="the search field open with the keys")
            C.xdo("type", "--delay", "25", "zz")
            H.wait_until(lambda: C.calendar_state(s, "search") == "zz", what="typed into the search field")
            H.check(s.execute(TOOLBAR_FAULTS) == [], "the open search field keeps the row")
            width = s.execute("return document.querySelector('.cal-toolbar__search').clientWidth")
            H.check(width >= 150, f"the open search field has room for its text: {width} px")
            C.save_shot(s, "calendar-toolbar-480-search.png")
            C.xdo("key", "ctrl+a", "BackSpace")
            H.wait_until(lambda: C.calendar_state(s, "search") == "", what="the search emptied")
            C.xdo("key", "Escape")
            H.wait_until(lambda: focused(".cal-toolbar__search-toggle"), what="Escape folding the search back")
            C.quiet(s)
            # The folded menu answers the pointer too, as the shared helper chooses views.
            for view in ("week", "month"):
                C.choose_view(s, view)
                H.check(not C.exists(s, ".cal-view-menu__list"), f"the menu closed after choosing {view}")
        finally:
            C.resize_calendar(s, windows, 1080, 760)



# ---- the agenda over a month of 5,000 events -------------------------------------------------

HUGE_MONTH = "2031-05"


def scenario_calendar_agenda_5000(s, windows):
    """The agenda over a month of 5,000 events draws only the rows in view; photographed in each
    look, at its start and scrolled to its middle."""
    # Saved from the companion's page before the calendar opens, so no window reloads 5,000 times.
    s.switch(windows["companion"])
    zone = H.ok(s, "return Intl.DateTimeFormat().resolvedOptions().timeZone")
    G.add_events(s, G.month_events(zone, HUGE_MONTH, 5000, "E2E huge"))
    with framed_calendar(s, windows):
        H.check(C.calendar_state(s, "zone") == zone, "the window's zone is the page's")
        G.store(s, "view", "agenda")
        G.store(s, "selectedDay", f"{HUGE_MONTH}-01")
        H.wait_until(lambda: G.agenda_rows(s)[1] > 4000, what="the agenda over the busy month", timeout=120)
        C.quiet(s)
        drawn, total = G.agenda_rows(s)
        H.check(0 < drawn < 80, f"the agenda draws its window only: {drawn} of {total} rows")
        for locale, theme in G.looks(s, windows):
            H.ok(s, "document.querySelector('.cal-content').scrollTop = 0")
            C.quiet(s)
            G.drawn(s)
            C.save_shot(s, f"calendar-agenda-5000-{locale}-{theme}.png")
            H.ok(s, "const c = document.querySelector('.cal-content'); c.scrollTop = c.scrollHeight / 2")
            H.wait_until(lambda: s.execute(
                "const r = [...document.querySelectorAll('.cal-agenda__row')];"
                "const c = document.querySelector('.cal-content').getBoundingClientRect();"
                "return r.some((e) => { const b = e.getBoundingClientRect(); return b.top >= c.top && b.bottom <= c.bottom; })"),
                what="rows drawn in the middle of the list")
            G.drawn(s)
            C.save_shot(s, f"calendar-agenda-5000-middle-{locale}-{theme}.png")


def scenarios(harness):
    """No scenario needs the start-up state."""
    global H
    H = harness
    return [], [
        ("calendar grab point", scenario_calendar_grab_point),
        ("calendar series drag", scenario_calendar_series_drag),
        ("calendar start by keys", scenario_calendar_start_by_keys),
        ("calendar busy double save", scenario_calendar_busy_double_save),
        ("calendar keyboard undo", scenario_calendar_keyboard_undo),
        ("calendar toolbar widths", scenario_calendar_toolbar_widths),
        ("calendar agenda 5000", scenario_calendar_agenda_5000),
    ]
