"""End-to-end scenarios of the calendar window, driven with real pointer and key input (xdotool) on
the real window: opening it from the dashboard, the views, the search, the calendars of the
sidebar, deleting an event and taking it back, and screenshots in every language and theme. Run
by scenarios.py, which hands over its helpers."""

import base64
import json
import os
import subprocess
import time

import app_scenarios
from page_input import GALLERY_LOCALES, GALLERY_THEMES

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, OUT

HERE = os.path.dirname(os.path.abspath(__file__))
LOCALES = os.path.join(HERE, "..", "..", "locales")


def text(locale, key):
    with open(os.path.join(LOCALES, f"{locale}.json"), encoding="utf-8") as f:
        node = json.load(f)
    for part in key.split("."):
        node = node[part]
    return node


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=15, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def labels(s):
    return H.ok(s, "return await window.__QUILLET__.shell('window.labels')")


def origin(s):
    """Where the current page's window lies on the screen (no window manager: no frame)."""
    r = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
    return r["x"], r["y"]


def centre(s, selector, index=0):
    """The element's centre on the screen, scrolled into view first."""
    x, y = H.ok(s, """
        const e = document.querySelectorAll(args[0])[args[1]];
        if (!e) throw new Error('no element ' + args[0] + ' #' + args[1]);
        e.scrollIntoView({block: 'nearest', inline: 'nearest'});
        const r = e.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", selector, index)
    ox, oy = origin(s)
    return ox + x, oy + y


def click(s, selector, index=0):
    x, y = centre(s, selector, index)
    xdo("mousemove", x, y)
    xdo("click", "1")


def exists(s, selector):
    return s.execute("return !!document.querySelector(arguments[0])", selector)


def page_text(s, selector, index=0):
    return s.execute("const e = document.querySelectorAll(arguments[0])[arguments[1]];"
                     "return e ? e.textContent.trim() : null", selector, index)


def texts(s, selector):
    return s.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.trim())",
                     selector)


def x_window(s):
    """The X window id of the current page's window, by its place and size."""
    r = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10,
                         check=True).stdout
    want = f" {r['width']}x{r['height']}+{r['x']}+{r['y']} "
    found = [int(line.split()[0], 16) for line in out.splitlines()
             if line.strip().startswith("0x") and want in line + " "]
    H.check(len(found) == 1, f"one X window at {want}: {found}")
    return found[0]


def focus_keys(s):
    """Gives the window the keyboard focus, as a window manager would on a click."""
    xdo("windowfocus", "--sync", x_window(s))


def type_into(s, selector, value, index=0):
    click(s, selector, index)
    focus_keys(s)
    click(s, selector, index)
    xdo("key", "ctrl+a")
    xdo("key", "BackSpace")
    if value:
        xdo("type", "--delay", "25", value)
    # The web view takes keys and clicks through separate queues: a click sent next could land
    # before the last keys.
    H.wait_until(lambda: s.execute("return document.querySelectorAll(arguments[0])[arguments[1]].value",
                                   selector, index) == value, what=f"{value!r} typed into {selector}")


def save_shot(s, name):
    H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    shot = s.screenshot()
    H.check(shot, f"screenshot {name}")
    with open(os.path.join(H.OUT, name), "wb") as f:
        f.write(base64.b64decode(shot))


def calendar_state(s, key):
    """A member of the window's state store, read through the page's Pinia instance."""
    return s.execute("const app = document.querySelector('#app').__vue_app__;"
                     "const store = app.config.globalProperties.$pinia._s.get('calendarWindow');"
                     "return JSON.parse(JSON.stringify(store[arguments[0]]))", key)


def quiet(s):
    """No load and no operation running."""
    return H.wait_until(lambda: calendar_state(s, "loading") is False and calendar_state(s, "busy") is False,
                        what="the calendar window to settle")


def invoke(s, cmd, args=None):
    return H.ok(s, "return await window.__QUILLET__.invoke(args[0], args[1])", cmd, args or {})


# ---- opening the window ---------------------------------------------------------------------------

def open_calendar(s, windows):
    """Opens the calendar window from the dashboard's calendar tab with real clicks, and places it
    at the top left of the screen, clear of the companion's places."""
    app_scenarios.show_dashboard(s, windows)
    s.switch(windows["main"])
    H.wait_until(lambda: exists(s, ".main-window"), what="the dashboard")
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: 'main', x: 0, y: 0})")
    s.switch(windows["main"])
    H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    click(s, ".tab-button", 3)
    H.wait_until(lambda: page_text(s, ".feature-panel .card__title") == text("en", "window.calendar"),
                 what="the calendar tab")
    H.check(page_text(s, ".feature-panel .card__status") == text("en", "calendar.dashboardHint"),
            "the calendar tab's hint")
    H.check(page_text(s, ".feature-panel .card__action") == text("en", "calendar.openCalendar"),
            "the calendar tab's action")
    click(s, ".feature-panel .card__action")
    H.wait_until(lambda: "calendar" in labels(s), what="the calendar window created")
    handle = H.wait_until(lambda: H.by_label(s).get("calendar"), what="the calendar window's page")
    windows["calendar"] = handle
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: 'calendar', x: 0, y: 0})")
    s.switch(handle)
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                 what="the calendar window revealed")
    H.wait_until(lambda: origin(s) == (0, 0), what="the calendar window placed")
    H.wait_until(lambda: exists(s, ".calendar-window") and calendar_state(s, "ready"), what="the calendar view")
    quiet(s)
    return handle


def close_calendar(s, windows):
    s.switch(windows["calendar"])
    H.ok(s, "window.__QUILLET__.shell('window.close'); return null")
    s.switch(windows["main"])
    H.wait_until(lambda: "calendar" not in labels(s), what="the calendar window closed")
    del windows["calendar"]
    leave_dashboard(s, windows)


def leave_dashboard(s, windows):
    """The dashboard back on its first tab, hidden, as the scenarios found it."""
    s.switch(windows["main"])
    H.ok(s, "document.querySelectorAll('.tab-button')[0].click()")
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


def calendars(s):
    return invoke(s, "list_calendars")


def today_in_window(s):
    return s.execute("const app = document.querySelector('#app').__vue_app__;"
                     "const store = app.config.globalProperties.$pinia._s.get('calendarWindow');"
                     "return store.selectedDay")


def event(calendar_id, title, start, end, zone, all_day=False, recurrence=None, location=""):
    return {"calendarId": calendar_id, "title": title, "description": "", "location": location,
            "start": start, "end": end, "allDay": all_day, "timeZone": zone, "recurrence": recurrence}


def add_event(s, data):
    return invoke(s, "save_calendar_event", {"id": None, "revision": 0, "data": data, "original": None})


def stored_view():
    path = os.path.join(os.environ["XDG_DATA_HOME"], "dev.vantorel.quillet", "calendar-view.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("view")
    except (OSError, ValueError):
        return None


def choose_view(s, view):
    """Chooses the view with the pointer: its toolbar button, or in a toolbar too narrow for the row
    of views, its item in the view menu."""
    if exists(s, ".cal-view-menu__button"):
        if not exists(s, ".cal-view-menu__list"):
            click(s, ".cal-view-menu__button")
            H.wait_until(lambda: exists(s, ".cal-view-menu__list"), what="the view menu open")
        click(s, f'.cal-view-menu__item[data-view="{view}"]')
    else:
        click(s, f'.cal-views__button[data-view="{view}"]')
    H.wait_until(lambda: calendar_state(s, "view") == view, what=f"the {view} view")
    quiet(s)


def item_titles(s, selector):
    return texts(s, selector)


def scenario_calendar_window(s, windows):
    open_calendar(s, windows)
    zone = calendar_state(s, "zone")
    day = today_in_window(s)
    H.check(page_text(s, ".cal-zone__name") == zone, f"the zone note shows {zone}")
    # Events of this test, in the window's zone, on the day the window opens on.
    add_event(s, event("default", "E2E standup", f"{day}T09:00", f"{day}T09:30", zone))
    add_event(s, event("default", "E2E review", f"{day}T13:00", f"{day}T14:30", zone, location="Room 4"))
    quiet(s)

    # Every view, chosen with the pointer; the choice is stored, the search never is.
    for view, grid in (("week", ".cal-time"), ("day", ".cal-time"), ("agenda", ".cal-agenda"),
                       ("month", ".cal-month")):
        choose_view(s, view)
        H.check(exists(s, grid), f"the {view} view draws {grid}")
        H.wait_until(lambda: stored_view() == view, what=f"calendar-view.json holding {view}")
    H.check("E2E standup" in " ".join(texts(s, ".cal-chip")), f"the month shows today's event: {texts(s, '.cal-chip')}")
    choose_view(s, "day")
    H.check(texts(s, ".cal-block__title")[:2] == ["E2E standup", "E2E review"],
            f"the day view's blocks: {texts(s, '.cal-block__title')}")
    before = page_text(s, ".cal-toolbar__heading")
    click(s, '.cal-toolbar [aria-label="Next"]')
    H.wait_until(lambda: page_text(s, ".cal-toolbar__heading") != before, what="the next day")
    click(s, ".cal-toolbar__today")
    H.wait_until(lambda: page_text(s, ".cal-toolbar__heading") == before, what="back on today")
    choose_view(s, "month")

    # The search: what is typed, in its own range, as an agenda; blanks are no search.
    type_into(s, ".cal-toolbar__search", "   ")
    # Past the search's own delay (200 ms) and then some.
    H.holds(lambda: not exists(s, ".cal-search-range") and exists(s, ".cal-month"), 0.5, "blanks are no search")
    quiet(s)
    H.check(not exists(s, ".cal-search-range") and exists(s, ".cal-month"), "blanks are no search")
    type_into(s, ".cal-toolbar__search", "room 4")
    H.wait_until(lambda: exists(s, ".cal-search-range"), what="the search range row")
    H.wait_until(lambda: texts(s, ".cal-agenda__title") == ["E2E review"], what="the search's answer")
    type_into(s, ".cal-toolbar__search", "")
    H.wait_until(lambda: exists(s, ".cal-month") and not exists(s, ".cal-search-range"), what="the search cleared")
    H.check(stored_view() == "month", "the search left the stored view alone")

    # A calendar made, refused, renamed, recoloured and hidden from the sidebar.
    click(s, '.cal-list__head button[aria-label="New calendar"]')
    H.wait_until(lambda: exists(s, ".cal-name-form"), what="the new-calendar dialog")
    type_into(s, ".cal-name-form__name", "   ")
    click(s, ".cal-name-form button[type=submit]")
    H.wait_until(lambda: page_text(s, ".cal-name-form .cal-error") == text("en", "calendar.errors.invalidCalendar"),
                 what="a blank name refused in the dialog")
    type_into(s, ".cal-name-form__name", "E2E Work")
    click(s, '.cal-name-form input[value="blue"]')
    click(s, ".cal-name-form button[type=submit]")
    H.wait_until(lambda: not exists(s, ".cal-name-form"), what="the dialog closed after its save")
    H.wait_until(lambda: "E2E Work" in texts(s, ".cal-list__name"), what="the new calendar listed")
    work = [c for c in calendars(s) if c["name"] == "E2E Work"]
    H.check(len(work) == 1 and work[0]["color"] == "blue" and work[0]["visible"], f"the stored calendar: {work}")
    index = texts(s, ".cal-list__name").index("E2E Work")
    click(s, ".cal-list__edit", index)
    H.wait_until(lambda: exists(s, ".cal-name-form"), what="the edit-calendar dialog")
    H.check(page_text(s, ".calendar-dialog__title") == text("en", "calendar.editCalendar"), "titled Edit calendar")
    type_into(s, ".cal-name-form__name", "E2E Projects")
    click(s, '.cal-name-form input[value="green"]')
    click(s, ".cal-name-form button[type=submit]")
    H.wait_until(lambda: not exists(s, ".cal-name-form"), what="the edit dialog closed")
    H.wait_until(lambda: "E2E Projects" in texts(s, ".cal-list__name"), what="the renamed calendar")
    click(s, ".cal-list__check", index)
    H.wait_until(lambda: [c for c in calendars(s) if c["id"] == work[0]["id"]][0] ==
                 {"id": work[0]["id"], "name": "E2E Projects", "color": "green", "visible": False},
                 what="the calendar renamed, recoloured and hidden")
    quiet(s)

    # Deleting an event from its popover, and taking it back from the undo bar.
    chips = texts(s, ".cal-chip__title")
    click(s, ".cal-chip", chips.index("E2E review"))
    H.wait_until(lambda: exists(s, ".cal-detail"), what="the detail popover")
    H.check("Room 4" in page_text(s, ".cal-detail"), "the popover shows the location")
    click(s, ".cal-detail__delete")
    H.wait_until(lambda: exists(s, ".cal-detail__confirm"), what="the delete prompt")
    click(s, ".cal-detail__confirm")
    H.wait_until(lambda: exists(s, ".cal-undo") and not exists(s, ".cal-detail"), what="the undo bar")
    quiet(s)
    H.check("E2E review" not in texts(s, ".cal-chip__title"), "the event is gone from the month")
    click(s, ".cal-undo__undo")
    H.wait_until(lambda: not exists(s, ".cal-undo"), what="the undo bar gone")
    H.wait_until(lambda: "E2E review" in texts(s, ".cal-chip__title"), what="the event back")
    close_calendar(s, windows)


def add_days(day, n):
    import datetime
    return (datetime.date.fromisoformat(day) + datetime.timedelta(days=n)).isoformat()


def set_look(s, windows, locale, theme):
    """Chooses the language and theme on the dashboard's settings tab; the calendar follows."""
    s.switch(windows["main"])
    if not exists(s, ".settings-panel"):
        H.ok(s, "document.querySelectorAll('.tab-button')[4].click()")
        H.wait_until(lambda: exists(s, ".language-settings__select"), what="the settings tab")
    H.ok(s, "const sel = document.querySelector('.language-settings__select');"
            "if (sel.value !== args[0]) { sel.value = args[0]; sel.dispatchEvent(new Event('change')); }"
            "const radio = document.querySelector(`.theme-settings__radio[value='${args[1]}']`);"
            "if (!radio.checked) radio.click();", locale, theme)
    s.switch(windows["calendar"])
    shown = "en" if locale == "system" else locale
    H.wait_until(lambda: s.execute("return [document.documentElement.lang, document.documentElement.dataset.theme]")
                 == [shown, theme], what=f"the calendar window in {locale}, {theme}")


def scenario_calendar_screens(s, windows):
    """Month, week, day, agenda, the detail popover and the editor in every language and theme."""
    open_calendar(s, windows)
    zone = calendar_state(s, "zone")
    day = today_in_window(s)
    monday = add_days(day, -calendar_state_weekday(s, day))
    samples = [
        event("default", "Design review", f"{monday}T09:00", f"{monday}T10:30", zone, location="Room 2"),
        event("default", "1:1", f"{monday}T09:30", f"{monday}T10:00", zone),
        event("default", "Lunch with Mina", f"{add_days(monday, 1)}T12:00", f"{add_days(monday, 1)}T13:00", zone),
        event("default", "Conference", add_days(monday, 2), add_days(monday, 5), zone, all_day=True),
        event("default", "Late call", f"{add_days(monday, 3)}T22:00", f"{add_days(monday, 4)}T01:00", zone),
        event("default", "Gym", f"{monday}T18:00", f"{monday}T19:00", zone,
              recurrence={"frequency": "weekly", "interval": 1, "weekdays": [0, 2, 4], "until": None, "count": None}),
        event("default", "Dentist", f"{monday}T16:00", f"{monday}T16:45", zone),
        event("default", "Pay rent", add_days(monday, 4), add_days(monday, 5), zone, all_day=True),
    ]
    for data in samples:
        add_event(s, data)
    quiet(s)
    s.switch(windows["calendar"])
    H.ok(s, "const app = document.querySelector('#app').__vue_app__;"
            "app.config.globalProperties.$pinia._s.get('calendarWindow').selectedDay = args[0]", monday)
    s.switch(windows["main"])
    if not exists(s, ".settings-panel"):
        H.ok(s, "document.querySelectorAll('.tab-button')[4].click()")
        H.wait_until(lambda: exists(s, ".language-settings__select"), what="the settings tab")
    before = s.execute("return [document.querySelector('.language-settings__select').value,"
                       " document.querySelector('.theme-settings__radio:checked').value]")
    s.switch(windows["calendar"])
    for theme in GALLERY_THEMES:
        for locale in GALLERY_LOCALES:
            set_look(s, windows, locale, theme)
            for view in ("month", "week", "day", "agenda"):
                choose_view(s, view)
                save_shot(s, f"calendar-{view}-{locale}-{theme}.png")
            choose_view(s, "week")
            click(s, ".cal-block__open", 0)
            H.wait_until(lambda: exists(s, ".cal-detail"), what="the detail popover")
            save_shot(s, f"calendar-detail-{locale}-{theme}.png")
            xdo("key", "Escape")
            H.wait_until(lambda: not exists(s, ".cal-detail"), what="the popover closed by Escape")
            click(s, ".cal-sidebar__create")
            H.wait_until(lambda: exists(s, ".cal-editor"), what="the editor")
            save_shot(s, f"calendar-editor-{locale}-{theme}.png")
            click(s, ".cal-editor__check input")
            click(s, ".cal-editor__more")
            H.wait_until(lambda: exists(s, ".cal-editor__repeat"), what="the editor's further fields")
            H.ok(s, "const sel = document.querySelector('.cal-editor__repeat');"
                    "sel.value = 'weekly'; sel.dispatchEvent(new Event('change'));")
            H.wait_until(lambda: exists(s, ".cal-editor__weekdays"), what="the weekday boxes")
            save_shot(s, f"calendar-editor-more-{locale}-{theme}.png")
            H.ok(s, "const sel = document.querySelector('.cal-editor__ends');"
                    "sel.value = 'until'; sel.dispatchEvent(new Event('change'));")
            H.wait_until(lambda: exists(s, ".cal-editor__until"), what="the until date")
            H.ok(s, "document.querySelector('.calendar-dialog').scrollTop = 1e6")
            save_shot(s, f"calendar-editor-end-{locale}-{theme}.png")
            # Asked from the top of the long form, the question and its buttons are in sight.
            H.ok(s, "document.querySelector('.calendar-dialog').scrollTop = 0")
            xdo("key", "Escape")
            H.wait_until(lambda: exists(s, ".cal-editor__discard"), what="the discard prompt")
            H.check(s.execute("const d = document.querySelector('.calendar-dialog').getBoundingClientRect();"
                              "const p = document.querySelector('.cal-editor__discard-button').getBoundingClientRect();"
                              "return p.top >= d.top && p.bottom <= d.bottom"), "the discard button in sight")
            save_shot(s, f"calendar-editor-discard-{locale}-{theme}.png")
            click(s, ".cal-editor__discard-button")
            H.wait_until(lambda: not exists(s, ".cal-editor"), what="the editor closed")
            narrow_shots(s, windows, locale, theme)
    set_look(s, windows, *before)
    close_calendar(s, windows)


def resize_calendar(s, windows, width, height):
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setSize', {label: 'calendar', width: args[0], height: args[1]})",
         width, height)
    s.switch(windows["calendar"])
    H.wait_until(lambda: s.execute("return [innerWidth, innerHeight]") == [width, height],
                 what=f"the calendar window at {width} x {height}")


def narrow_shots(s, windows, locale, theme):
    """The tighter layout at 800 px and the narrow one at 600 px, where the sidebar lies over the
    content; the window gets its own size back afterwards."""
    resize_calendar(s, windows, 800, 700)
    choose_view(s, "agenda")
    save_shot(s, f"calendar-800-agenda-{locale}-{theme}.png")
    resize_calendar(s, windows, 600, 700)
    H.wait_until(lambda: exists(s, ".calendar-window--narrow") and not exists(s, ".cal-sidebar"),
                 what="the narrow layout with its sidebar closed")
    for view in ("month", "week"):
        choose_view(s, view)
        save_shot(s, f"calendar-narrow-{view}-{locale}-{theme}.png")
    click(s, f'.cal-toolbar button[aria-label="{text(locale, "calendar.toggleSidebar")}"]')
    H.wait_until(lambda: exists(s, ".cal-sidebar"), what="the sidebar over the content")
    save_shot(s, f"calendar-narrow-sidebar-{locale}-{theme}.png")
    resize_calendar(s, windows, 1080, 760)
    H.wait_until(lambda: not exists(s, ".calendar-window--narrow") and exists(s, ".cal-sidebar"),
                 what="the wide layout with its sidebar open")


def next_change(zone, day):
    """The first date after `day` on which the zone's offset changes, within two years."""
    import datetime
    import zoneinfo
    tz = zoneinfo.ZoneInfo(zone)
    d = datetime.date.fromisoformat(day)
    def offset(x):
        return datetime.datetime(x.year, x.month, x.day, 12, tzinfo=tz).utcoffset()
    for n in range(1, 731):
        if offset(d + datetime.timedelta(days=n)) != offset(d + datetime.timedelta(days=n - 1)):
            return (d + datetime.timedelta(days=n)).isoformat()
    return None


def column_point(s, day, minute):
    """The screen point in the middle of the quarter hour at `minute` of the day's column."""
    x, y = H.ok(s, """
        const c = document.querySelector(`.cal-time__column[data-day="${args[0]}"]`);
        if (!c) throw new Error('no column ' + args[0]);
        const r = c.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + args[1] * 0.8 + 6)];""", day, minute)
    ox, oy = origin(s)
    return ox + x, oy + y


def scroll_to_minute(s, minute):
    H.ok(s, "document.querySelector('.cal-content').scrollTop = Math.max(0, args[0] * 0.8 - 120)", minute)


def pointer_drag(start, end, steps=16, s=None, hold=None):
    """Presses the primary button at `start`, moves in steps and releases at `end`. With the page
    `s`, the move is an HTML drag: the release waits until the page has seen the pointer at `end`
    (a drag answers one position at a time, so the last move may still be on its way). `hold` is
    called with the button still down at `end`."""
    if s is not None:
        H.ok(s, "window.__e2eOver = null; if (!window.__e2eOverWatch) { window.__e2eOverWatch = true;"
                " document.addEventListener('dragover', (e) => { window.__e2eOver = [e.clientX, e.clientY] }, true) }")
    xdo("mousemove", *start)
    xdo("mousedown", "1")
    for i in range(1, steps + 1):
        xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.02)  # a hand's pace
    if s is not None:
        ox, oy = origin(s)
        want = [end[0] - ox, end[1] - oy]
        nudge = [0]

        def arrived():
            if s.execute("return window.__e2eOver") == want:
                return True
            # Another small move sends the pointer's place again.
            nudge[0] ^= 1
            xdo("mousemove", end[0], end[1] + nudge[0])
            xdo("mousemove", *end)
            return False
        H.wait_until(arrived, timeout=5, what="the drag to reach its target")
    if hold is not None:
        hold()
    xdo("mouseup", "1")


def go_to_day(s, target):
    """Moves the selected day to `target` with the mini month's arrows and one day button."""
    def months(a, b):
        return (int(b[:4]) - int(a[:4])) * 12 + int(b[5:7]) - int(a[5:7])
    while (n := months(calendar_state(s, "selectedDay"), target)) != 0:
        click(s, '.cal-mini__head button[aria-label="%s"]' % ("Next" if n > 0 else "Previous"))
        H.wait_until(lambda: months(calendar_state(s, "selectedDay"), target) != n, what="the mini month moved")
    click(s, f'.cal-mini__day[data-day="{target}"]')
    H.wait_until(lambda: calendar_state(s, "selectedDay") == target, what=f"{target} selected")
    quiet(s)


def blocks(s):
    """The timed blocks of the time grid: (day, title, "HH:MM – HH:MM")."""
    return s.execute("""return [...document.querySelectorAll('.cal-time__column')].flatMap(c =>
        [...c.querySelectorAll('.cal-block')].map(b => [c.dataset.day,
          b.querySelector('.cal-block__title').textContent.trim(),
          b.querySelector('.cal-block__time').textContent.trim()]))""")


def scenario_calendar_series(s, windows):
    """A weekly event across a change of the window zone's clocks, made from a span of the week
    view; one occurrence dragged to another day; deleted and taken back; and the editor holding
    back a close request of the window."""
    import xkeys
    open_calendar(s, windows)
    zone = calendar_state(s, "zone")
    change = next_change(zone, today_in_window(s))
    H.check(change is not None, f"the window's zone {zone} changes its clocks (TZ of the e2e run)")
    first = add_days(change, -1 - (calendar_state_weekday(s, add_days(change, -1)) - 2) % 7)  # a Wednesday
    second = add_days(first, 7)
    choose_view(s, "week")
    go_to_day(s, first)

    # A span from 09:00 to 10:00 chosen with the pointer opens the editor on a timed event.
    scroll_to_minute(s, 540)
    pointer_drag(column_point(s, first, 540), column_point(s, first, 585), steps=6)
    H.wait_until(lambda: exists(s, ".cal-editor"), what="the editor on the selected span")
    editor = calendar_state(s, "editor")
    H.check((editor["data"]["start"], editor["data"]["end"], editor["data"]["allDay"], editor["data"]["timeZone"]) ==
            (f"{first}T09:00", f"{first}T10:00", False, zone), f"the new event's span: {editor['data']}")
    focus_keys(s)
    xdo("type", "--delay", "25", "E2E weekly")
    click(s, ".cal-editor__more")
    H.wait_until(lambda: exists(s, ".cal-editor__repeat"), what="the further fields")
    click(s, ".cal-editor__repeat")
    xdo("key", "Escape")
    xdo("type", "w")
    H.wait_until(lambda: exists(s, ".cal-editor__weekdays"), what="the weekly rule chosen from the keyboard")
    H.check(s.execute("return [...document.querySelectorAll('.cal-editor__weekday input')]"
                      ".map(b => [b.checked, b.disabled])") ==
            [[False, False]] * 2 + [[True, True]] + [[False, False]] * 4, "Wednesday ticked and fixed")
    click(s, ".cal-editor__save")
    H.wait_until(lambda: not exists(s, ".cal-editor"), what="the series saved")
    quiet(s)

    # Both weeks show it at 09:00 on the wall clock, an hour apart in absolute time.
    H.check([first, "E2E weekly", "09:00 – 10:00"] in blocks(s), f"the first week: {blocks(s)}")
    click(s, '.cal-toolbar [aria-label="Next"]')
    H.wait_until(lambda: calendar_state(s, "selectedDay") == second, what="the next week")
    quiet(s)
    H.check([second, "E2E weekly", "09:00 – 10:00"] in blocks(s), f"the week of the change: {blocks(s)}")
    found = invoke(s, "query_calendar", {"from": first, "to": add_days(second, 1), "timeZone": zone,
                                         "search": "E2E weekly"})
    H.check(len(found) == 2, f"two occurrences: {found}")
    shift = found[1]["startMs"] - found[0]["startMs"] - 7 * 86_400_000
    H.check(abs(shift) == 3_600_000, f"an hour's change between the two starts: {shift}")
    save_shot(s, "calendar-dst-week.png")

    # The second occurrence dragged to the next day at 14:15: the editor asks, scope "one". A drop
    # moves it by the pointer's displacement, so it is grabbed in its first quarter hour.
    scroll_to_minute(s, 600)
    grab_x, _ = centre(s, ".cal-block__open", [b[0] for b in blocks(s)].index(second))
    grab = (grab_x, column_point(s, second, 540)[1])
    target_day = add_days(second, 1)
    pointer_drag(grab, column_point(s, target_day, 855), s=s)
    H.wait_until(lambda: exists(s, ".cal-editor"), what="the editor after the drop")
    editor = calendar_state(s, "editor")
    H.check((editor["data"]["start"], editor["data"]["end"]) == (f"{target_day}T14:15", f"{target_day}T15:15"),
            f"the moved data: {editor['data']}")
    H.check(s.execute("return document.querySelector('input[name=editor-scope][value=one]').checked"),
            "the scope starts at this occurrence")
    save_shot(s, "calendar-dst-moved-editor.png")
    click(s, ".cal-editor__save")
    H.wait_until(lambda: not exists(s, ".cal-editor"), what="the occurrence saved")
    quiet(s)
    H.check([target_day, "E2E weekly", "14:15 – 15:15"] in blocks(s) and
            [second, "E2E weekly", "09:00 – 10:00"] not in blocks(s), f"the occurrence moved: {blocks(s)}")
    series = invoke(s, "get_calendar_event", {"id": found[0]["eventId"]})
    H.check([x["originalStart"] for x in series["exceptions"]] == [f"{second}T09:00"] and
            series["data"]["recurrence"]["weekdays"] == [2], f"one exception, the rule kept: {series}")

    # Deleted from its popover (this occurrence only), then taken back.
    click(s, ".cal-block__open", [b[0] for b in blocks(s)].index(target_day))
    H.wait_until(lambda: exists(s, ".cal-detail"), what="the popover of the moved occurrence")
    click(s, ".cal-detail__delete")
    H.wait_until(lambda: exists(s, ".cal-detail__confirm"), what="the delete prompt")
    H.check(s.execute("return document.querySelector('.cal-detail__prompt input[value=one]').checked"),
            "the delete scope starts at this occurrence")
    click(s, ".cal-detail__confirm")
    H.wait_until(lambda: exists(s, ".cal-undo"), what="the undo bar")
    quiet(s)
    H.check(all(b[1] != "E2E weekly" for b in blocks(s)), f"the occurrence deleted: {blocks(s)}")
    click(s, ".cal-undo__undo")
    H.wait_until(lambda: [target_day, "E2E weekly", "14:15 – 15:15"] in blocks(s), what="the occurrence back")

    # While the editor is open, a close request of the window asks and the window stays.
    click(s, ".cal-sidebar__create")
    H.wait_until(lambda: exists(s, ".cal-editor"), what="an editor")
    # The editor hands its close guard to the shell as it mounts; x_window's own call to the shell
    # answers after it, so the request below meets the guard.
    xkeys.request_close(x_window(s))
    H.wait_until(lambda: exists(s, ".cal-editor__discard"), what="the discard prompt after a close request")
    H.check("calendar" in labels(s), "the window stays")
    click(s, ".cal-editor__discard-button")
    H.wait_until(lambda: not exists(s, ".cal-editor"), what="the editor discarded")
    # Without an editor, a close request closes the window (the guard's release reaches the shell
    # before x_window's call answers).
    xkeys.request_close(x_window(s))
    s.switch(windows["main"])
    H.wait_until(lambda: "calendar" not in labels(s), what="the calendar window closed by its close request")
    del windows["calendar"]
    leave_dashboard(s, windows)


def calendar_state_weekday(s, day):
    return s.execute("return (new Date(arguments[0] + 'T00:00Z').getUTCDay() + 6) % 7", day)


def scenarios(harness):
    """No scenario needs the start-up state; the calendar's run after the others."""
    global H
    H = harness
    late = [
        ("calendar window", scenario_calendar_window),
        ("calendar screens", scenario_calendar_screens),
        ("calendar series", scenario_calendar_series),
    ]
    return [], late
