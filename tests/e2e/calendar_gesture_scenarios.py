"""End-to-end scenarios of the calendar window under a person's hands, with real pointer and key
input (xdotool): a short event dragged by its middle to another day and time, a resize kept to
its own day, the editor standing beside the span it was opened from, double clicks that leave the
details open, text selections dragged out of a dialog, an undo that can no longer work, today
moving on at midnight, and a month of 500 events. Each uses weeks of its own far from today, so
the other calendar scenarios never meet its events. Run by scenarios.py, which hands over its
helpers; the page helpers are the calendar scenarios' own."""

import datetime
import os
import subprocess
import time
import zoneinfo

import calendar_scenarios as C
from page_input import GALLERY, GALLERY_LOCALES, GALLERY_THEMES

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, OUT

# xdotool's double click: two presses 120 ms apart.
DOUBLE_CLICK = ("click", "--repeat", "2", "--delay", "120", "1")
# Longer than the dialogs' double-click time, so a later click on a backdrop is a click of its own:
# a person's pause, kept as a pause.
AFTER_DOUBLE_CLICK_S = 0.6


def store(s, key, value):
    H.ok(s, "const app = document.querySelector('#app').__vue_app__;"
            "app.config.globalProperties.$pinia._s.get('calendarWindow')[args[0]] = args[1]", key, value)


def show_day(s, day, view):
    C.choose_view(s, view)
    store(s, "selectedDay", day)
    H.wait_until(lambda: C.calendar_state(s, "selectedDay") == day, what=f"{day} selected")
    C.quiet(s)


def found(s, title, day_from, day_to):
    """The occurrences whose text holds `title`, in the window's zone."""
    return C.invoke(s, "query_calendar", {"from": day_from, "to": day_to, "timeZone": C.calendar_state(s, "zone"),
                                          "search": title})


def screen_box(s, selector, index=0):
    """The element's box on the screen, scrolled into view first: (left, top, width, height)."""
    box = H.ok(s, "const e = document.querySelectorAll(args[0])[args[1]];"
                  "if (!e) throw new Error('no element ' + args[0] + ' #' + args[1]);"
                  "e.scrollIntoView({block: 'nearest', inline: 'nearest'});"
                  "const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", selector, index)
    ox, oy = C.origin(s)
    return ox + box[0], oy + box[1], box[2], box[3]


def middle(box):
    return round(box[0] + box[2] / 2), round(box[1] + box[3] / 2)


def block_index(s, title, day):
    """The index among `.cal-block` of the block titled `title` in the day's column."""
    return s.execute("""return [...document.querySelectorAll('.cal-block')].findIndex(b =>
        b.closest('.cal-time__column').dataset.day === arguments[1] &&
        b.querySelector('.cal-block__title').textContent.trim() === arguments[0])""", title, day)


def chip_index(s, title, day):
    return s.execute("""return [...document.querySelectorAll('.cal-chip')].findIndex(c =>
        c.closest('.cal-cell').dataset.day === arguments[1] &&
        c.querySelector('.cal-chip__title').textContent.trim() === arguments[0])""", title, day)


def input_seen_at(s, point):
    """Moves the pointer to `point` and waits until the page has seen it there: the input sent
    before it (clicks included) has then been handled."""
    H.ok(s, "window.__e2eMoved = null; if (!window.__e2eMoveWatch) { window.__e2eMoveWatch = true;"
            " document.addEventListener('pointermove', (e) => { window.__e2eMoved = [e.clientX, e.clientY] }, true) }")
    ox, oy = C.origin(s)
    want = [point[0] - ox, point[1] - oy]
    nudge = [0]

    def seen():
        if s.execute("return window.__e2eMoved") == want:
            return True
        nudge[0] ^= 1
        C.xdo("mousemove", point[0] + nudge[0], point[1])
        C.xdo("mousemove", *point)
        return False
    H.wait_until(seen, timeout=5, what="the page to see the pointer")


def drawn(s):
    """Two frames drawn, and the window's part of the screen settled: the compositor has put them
    up."""
    H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    r = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
    H.screen_steady((r["x"], r["y"], r["width"], r["height"]), "the calendar window on the screen")


def window_shot(s, name):
    """The calendar window's part of the screen, as the X server shows it (a drag's own picture
    included, which a page screenshot leaves out)."""
    r = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
    path = H.screen_shot(name)
    subprocess.run(["convert", path, "-crop", f"{r['width']}x{r['height']}+{r['x']}+{r['y']}", "+repage", path],
                   check=True, timeout=20)
    return path


# The photographs' looks: English and Korean, light and dark with QUILLET_E2E_GALLERY=1, else the
# galleries' one look.
LOOKS = ([(locale, theme) for theme in ("light", "dark") for locale in ("en", "ko")] if GALLERY
         else [(locale, theme) for theme in GALLERY_THEMES for locale in GALLERY_LOCALES])


def looks(s, windows):
    """Each of LOOKS in turn; the dashboard's choice is put back afterwards."""
    s.switch(windows["main"])
    if not C.exists(s, ".settings-panel"):
        H.ok(s, "document.querySelectorAll('.tab-button')[4].click()")
        H.wait_until(lambda: C.exists(s, ".language-settings__select"), what="the settings tab")
    before = s.execute("return [document.querySelector('.language-settings__select').value,"
                       " document.querySelector('.theme-settings__radio:checked').value]")
    s.switch(windows["calendar"])
    try:
        for locale, theme in LOOKS:
            C.set_look(s, windows, locale, theme)
            yield locale, theme
    finally:
        C.set_look(s, windows, *before)


# ---- dragging -----------------------------------------------------------------------------------

DRAG_WEEK = "2030-06-10"  # a Monday


def scenario_calendar_short_drag(s, windows):
    """A 15-minute event pressed in its middle and dropped two days on at 12:00 moves there and
    stays 15 minutes long; a resize dropped on another day's column changes nothing, one in its
    own column changes the end; a span chosen in the time grid opens the editor beside it."""
    C.open_calendar(s, windows)
    zone = C.calendar_state(s, "zone")
    monday, wednesday, thursday = DRAG_WEEK, C.add_days(DRAG_WEEK, 2), C.add_days(DRAG_WEEK, 3)
    C.add_event(s, C.event("default", "E2E quick", f"{monday}T10:00", f"{monday}T10:15", zone))
    C.add_event(s, C.event("default", "E2E long", f"{monday}T14:00", f"{monday}T15:00", zone))
    show_day(s, monday, "week")

    # Pressed in the middle of its 12 px block, the event moves and keeps its length.
    C.scroll_to_minute(s, 600)
    grab = middle(screen_box(s, ".cal-block", block_index(s, "E2E quick", monday)))
    C.pointer_drag(grab, C.column_point(s, wednesday, 720), s=s)

    def saved():
        span = [(o["data"]["start"], o["data"]["end"]) for o in found(s, "E2E quick", monday, C.add_days(monday, 7))]
        return span if span != [(f"{monday}T10:00", f"{monday}T10:15")] else None
    span = H.wait_until(saved, what="the quick event saved after its drop")
    H.check(span == [(f"{wednesday}T12:00", f"{wednesday}T12:15")],
            f"stored as 15 minutes at 12:00 on {wednesday}: {span}")
    C.quiet(s)

    # The drag in progress, in each look: the dashed preview and its times in sight under the
    # pointer. Escape ends each drag without a drop.
    for locale, theme in looks(s, windows):
        C.scroll_to_minute(s, 600)
        grab = middle(screen_box(s, ".cal-block", block_index(s, "E2E quick", wednesday)))

        def photograph():
            H.wait_until(lambda: C.page_text(s, ".cal-time__preview .cal-block__time") == "14:00 – 14:15",
                         what="the preview at 14:00")
            drawn(s)
            window_shot(s, f"calendar-drag-{locale}-{theme}.png")
            C.xdo("key", "Escape")
        C.pointer_drag(grab, C.column_point(s, thursday, 840), s=s, hold=photograph)
        H.wait_until(lambda: not C.exists(s, ".cal-time__preview"), what="the drag ended")
    C.quiet(s)
    H.check([wednesday, "E2E quick", "12:00 – 12:15"] in C.blocks(s), f"an ended drag moves nothing: {C.blocks(s)}")

    # A resize let go over another day's column changes nothing; in its own column it moves the end.
    C.scroll_to_minute(s, 840)
    handle = middle(screen_box(s, ".cal-block__handle", block_index(s, "E2E long", monday)))
    C.pointer_drag(handle, C.column_point(s, thursday, 960), s=s)
    C.quiet(s)
    long_ = found(s, "E2E long", monday, C.add_days(monday, 7))
    H.check([(o["data"]["start"], o["data"]["end"]) for o in long_] == [(f"{monday}T14:00", f"{monday}T15:00")],
            f"a resize dropped on another day changes nothing: {long_}")
    handle = middle(screen_box(s, ".cal-block__handle", block_index(s, "E2E long", monday)))
    C.pointer_drag(handle, C.column_point(s, monday, 960), s=s)
    H.wait_until(lambda: [monday, "E2E long", "14:00 – 16:15"] in C.blocks(s),
                 what=f"the long event ending at 16:15 (blocks: {C.blocks(s)})")

    # A span chosen with the pointer: the editor stands beside it, not beside the last button used.
    C.quiet(s)
    C.scroll_to_minute(s, 540)
    tuesday = C.add_days(monday, 1)
    C.pointer_drag(C.column_point(s, tuesday, 540), C.column_point(s, tuesday, 585), steps=6)
    H.wait_until(lambda: C.exists(s, ".cal-editor"), what="the editor on the selected span")
    where = s.execute("""const sel = document.querySelector('.cal-time__selection').getBoundingClientRect();
        const box = document.querySelector('.calendar-dialog').getBoundingClientRect();
        return [Math.round(sel.right + 12), Math.round(sel.top), Math.round(box.left), Math.round(box.top),
                innerWidth - Math.round(box.width) - 16, innerHeight - Math.round(box.height) - 16]""")
    sel_right, sel_top, left, top, max_left, max_top = where
    H.check(left == max(16, min(sel_right, max_left)) and top == max(16, min(sel_top, max_top)),
            f"the editor beside the selection (selection right + 12, top; editor left, top; limits): {where}")
    C.save_shot(s, "calendar-selection-editor.png")
    C.xdo("key", "Escape")
    H.wait_until(lambda: not C.exists(s, ".cal-editor"), what="the editor closed")
    C.close_calendar(s, windows)


# ---- clicks and dialogs -------------------------------------------------------------------------

CLICK_DAY = "2030-05-15"


def away_from_dialog(s):
    """A point of the window outside the dialog's box: on its backdrop."""
    x, y = s.execute("""const r = document.querySelector('.calendar-dialog').getBoundingClientRect();
        return r.left > 200 ? [100, innerHeight - 60] : [innerWidth - 60, innerHeight - 60]""")
    ox, oy = C.origin(s)
    return ox + x, oy + y


def double_click_opens(s, selector, index, what):
    """A double click on the element opens its details, and they stay open."""
    point = middle(screen_box(s, selector, index))
    H.ok(s, "window.__e2eDetailSeen = false; new MutationObserver((_, watch) => {"
            " if (document.querySelector('.cal-detail')) { window.__e2eDetailSeen = true; watch.disconnect(); } })"
            ".observe(document.body, {childList: true, subtree: true})")
    C.xdo("mousemove", *point)
    C.xdo(*DOUBLE_CLICK)
    H.wait_until(lambda: s.execute("return window.__e2eDetailSeen"), what=f"the details of {what} opened")
    input_seen_at(s, (point[0] + 2, point[1] + 2))
    C.quiet(s)
    H.check(C.exists(s, ".cal-detail"), f"a double click on {what} leaves its details open")


def select_out_of(s, selector):
    """Drags a text selection from the end of the field's text straight to the left, out of the
    dialog, and lets go on the backdrop."""
    left, top, width, height = screen_box(s, selector)
    # Just inside the end of the text (a press in the empty part of the field starts no selection).
    text_end = s.execute("""const f = document.querySelector(arguments[0]); const css = getComputedStyle(f);
        const ctx = document.createElement('canvas').getContext('2d'); ctx.font = css.font;
        return parseFloat(css.borderLeftWidth) + parseFloat(css.paddingLeft) + ctx.measureText(f.value).width""",
                         selector)
    start = (round(left + text_end - 3), round(top + height / 2))
    dialog_left = screen_box(s, ".calendar-dialog")[0]
    end = (round(dialog_left - 40), start[1])
    C.xdo("mousemove", *start)
    C.xdo("mousedown", "1")
    for i in range(1, 13):
        C.xdo("mousemove", start[0] + (end[0] - start[0]) * i // 12, start[1] + (end[1] - start[1]) * i // 12)
        time.sleep(0.02)  # a hand's pace
    C.xdo("mouseup", "1")
    input_seen_at(s, (end[0] + 2, end[1]))


def scenario_calendar_clicks(s, windows):
    """Double clicks on month chips and week blocks leave the details open; a single click on the
    backdrop still closes them. A selection dragged out of the new calendar's name, or out of the
    editor's title, and let go outside keeps the dialog, its text, and asks nothing."""
    C.open_calendar(s, windows)
    zone = C.calendar_state(s, "zone")
    C.add_event(s, C.event("default", "E2E double", f"{CLICK_DAY}T09:00", f"{CLICK_DAY}T09:15", zone))

    for view, selector in (("month", ".cal-chip"), ("week", ".cal-block__open")):
        show_day(s, CLICK_DAY, view)
        if view == "week":
            C.scroll_to_minute(s, 540)
        for attempt in range(3):
            index = (chip_index(s, "E2E double", CLICK_DAY) if view == "month"
                     else block_index(s, "E2E double", CLICK_DAY))
            double_click_opens(s, selector, index, f"a {view} {selector} (try {attempt + 1})")
            if attempt == 0:
                C.save_shot(s, f"calendar-double-click-{view}.png")
            time.sleep(AFTER_DOUBLE_CLICK_S)
            C.xdo("mousemove", *away_from_dialog(s))
            C.xdo("click", "1")
            H.wait_until(lambda: not C.exists(s, ".cal-detail"), what="the details closed by a click on the backdrop")

    # The new calendar's name, selected by a drag that ends outside the dialog.
    C.click(s, '.cal-list__head button[aria-label="New calendar"]')
    H.wait_until(lambda: C.exists(s, ".cal-name-form"), what="the new-calendar dialog")
    C.type_into(s, ".cal-name-form__name", "E2E Holidays")
    time.sleep(AFTER_DOUBLE_CLICK_S)
    select_out_of(s, ".cal-name-form__name")
    H.check(C.exists(s, ".cal-name-form"), "the new-calendar dialog stays after a selection let go outside")
    H.check(s.execute("return document.querySelector('.cal-name-form__name').value") == "E2E Holidays",
            "the name kept")
    C.save_shot(s, "calendar-name-selected.png")
    C.click(s, ".cal-name-form .cal-actions .cal-button")
    H.wait_until(lambda: not C.exists(s, ".cal-name-form"), what="the dialog cancelled")

    # The same in the editor's title: no discard question.
    C.click(s, ".cal-sidebar__create")
    H.wait_until(lambda: C.exists(s, ".cal-editor"), what="the editor")
    C.type_into(s, ".cal-editor__title", "E2E keep")
    time.sleep(AFTER_DOUBLE_CLICK_S)
    select_out_of(s, ".cal-editor__title")
    H.check(C.exists(s, ".cal-editor") and not C.exists(s, ".cal-editor__discard"),
            "the editor stays and asks nothing after a selection let go outside")
    H.check(s.execute("return document.querySelector('.cal-editor__title').value") == "E2E keep", "the title kept")
    C.xdo("key", "Escape")
    H.wait_until(lambda: C.exists(s, ".cal-editor__discard"), what="Escape asking to discard the typed title")
    C.click(s, ".cal-editor__discard-button")
    H.wait_until(lambda: not C.exists(s, ".cal-editor"), what="the editor discarded")
    C.close_calendar(s, windows)


# ---- an undo that can no longer work ------------------------------------------------------------

SERIES_START = "2030-07-01"  # a Monday


def scenario_calendar_undo_conflict(s, windows):
    """One occurrence of a weekly series deleted, the series then edited: Undo closes its bar and
    says that the occurrence cannot come back."""
    C.open_calendar(s, windows)
    zone = C.calendar_state(s, "zone")
    weekly = {"frequency": "weekly", "interval": 1, "weekdays": [0], "until": None, "count": 4}
    series = C.add_event(s, C.event("default", "E2E series", f"{SERIES_START}T09:00", f"{SERIES_START}T10:00", zone,
                                    recurrence=weekly))
    second = C.add_days(SERIES_START, 7)
    show_day(s, second, "month")
    C.click(s, ".cal-chip", chip_index(s, "E2E series", second))
    H.wait_until(lambda: C.exists(s, ".cal-detail"), what="the occurrence's details")
    C.click(s, ".cal-detail__delete")
    H.wait_until(lambda: C.exists(s, ".cal-detail__confirm"), what="the delete prompt")
    C.click(s, ".cal-detail__confirm")
    H.wait_until(lambda: C.exists(s, ".cal-undo") and not C.exists(s, ".cal-detail"), what="the undo bar")
    C.quiet(s)

    # The series edited meanwhile (as another window or a later edit would).
    stored = C.invoke(s, "get_calendar_event", {"id": series["id"]})
    C.invoke(s, "save_calendar_event", {"id": stored["id"], "revision": stored["revision"],
                                        "data": {**stored["data"], "title": "E2E series renamed"}, "original": None})
    C.quiet(s)
    C.click(s, ".cal-undo__undo")
    H.wait_until(lambda: not C.exists(s, ".cal-undo"), what="the undo bar closed by the refused undo")
    H.check(C.page_text(s, ".cal-banner__text") == C.text("en", "calendar.undoConflict"),
            f"the banner says why: {C.page_text(s, '.cal-banner__text')!r}")
    C.save_shot(s, "calendar-undo-conflict.png")
    left = [o["originalStart"] for o in found(s, "E2E series", SERIES_START, C.add_days(SERIES_START, 28))]
    H.check(f"{second}T09:00" not in left and len(left) == 3, f"the occurrence stays deleted: {left}")
    C.close_calendar(s, windows)


# ---- midnight -----------------------------------------------------------------------------------

def scenario_calendar_midnight(s, windows):
    """The page's clock crossing midnight moves today in the mini month and the grid together;
    Today then shows the new day."""
    C.open_calendar(s, windows)
    C.choose_view(s, "month")
    zone = C.calendar_state(s, "zone")
    today = C.today_in_window(s)
    tomorrow = C.add_days(today, 1)
    midnight = datetime.datetime.combine(datetime.date.fromisoformat(tomorrow), datetime.time(0),
                                         zoneinfo.ZoneInfo(zone))
    # The page's clock jumps so that midnight falls on a whole half-minute a few seconds from now.
    H.ok(s, """const real = Date.now.bind(Date);
        const at = Math.ceil((real() + 8000) / 30000) * 30000;
        const offset = args[0] - at;
        Date.now = () => real() + offset;""", int(midnight.timestamp() * 1000))

    def today_marks():
        return s.execute("""const mini = document.querySelector('.cal-mini__day--today');
            const cell = document.querySelector('.cal-cell__number--today');
            return [mini && mini.dataset.day, cell && cell.closest('.cal-cell').dataset.day]""")
    H.check(today_marks() == [today, today], f"today marked before midnight: {today_marks()}")
    H.wait_until(lambda: today_marks()[1] == tomorrow, timeout=45, what="the grid's today past midnight")
    H.check(today_marks() == [tomorrow, tomorrow], f"the mini month's today moves on with the grid's: {today_marks()}")
    H.check(C.calendar_state(s, "selectedDay") == today, "the selected day stays")
    C.click(s, ".cal-toolbar__today")
    H.wait_until(lambda: C.calendar_state(s, "selectedDay") == tomorrow, what="Today showing the new day")
    C.close_calendar(s, windows)


# ---- a month of 500 events ----------------------------------------------------------------------

BUSY_MONTH = "2030-03"


def month_events(zone, month, count, title):
    """`count` events over the month's days: timed ones of 15 to 90 minutes through the day, and
    every 20th an all-day one of one to three days."""
    first = datetime.date.fromisoformat(f"{month}-01")
    events = []
    for i in range(count):
        day = first + datetime.timedelta(days=i % 31)
        if i % 20 == 0:
            end = day + datetime.timedelta(days=1 + i % 3)
            events.append(C.event("default", f"{title} {i}", day.isoformat(), end.isoformat(), zone, all_day=True))
            continue
        start = 7 * 60 + (i * 37) % (13 * 60)
        length = 15 * (1 + i % 6)
        at = datetime.datetime.combine(day, datetime.time(0)) + datetime.timedelta(minutes=start)
        events.append(C.event("default", f"{title} {i}", at.strftime("%Y-%m-%dT%H:%M"),
                              (at + datetime.timedelta(minutes=length)).strftime("%Y-%m-%dT%H:%M"), zone))
    return events


def add_events(s, events, batch=50):
    """Saves the events from the current page, one after another, a batch per script (each within
    the driver's time limit)."""
    for i in range(0, len(events), batch):
        H.ok(s, """for (const data of args[0]) {
                await window.__QUILLET__.invoke('save_calendar_event', {id: null, revision: 0, data, original: null});
            }""", events[i:i + batch])


def scenario_calendar_busy_month(s, windows):
    """A month of 500 events in every look: each cell as full as it holds, with its "+N more"."""
    s.switch(windows["companion"])
    zone = H.ok(s, "return Intl.DateTimeFormat().resolvedOptions().timeZone")
    add_events(s, month_events(zone, BUSY_MONTH, 500, "E2E busy"))
    C.open_calendar(s, windows)
    show_day(s, f"{BUSY_MONTH}-15", "month")
    H.check(C.calendar_state(s, "zone") == zone, "the window's zone is the page's")
    H.wait_until(lambda: len(C.texts(s, ".cal-cell__more")) > 20, what="the busy month drawn")
    for locale, theme in looks(s, windows):
        C.quiet(s)
        C.save_shot(s, f"calendar-month-500-{locale}-{theme}.png")
    # The agenda over the month draws only the rows in view, however many the answer holds.
    show_day(s, f"{BUSY_MONTH}-01", "agenda")
    H.wait_until(lambda: agenda_rows(s)[1] > 300, what="the busy month's agenda")
    drawn, total = agenda_rows(s)
    H.check(0 < drawn < 80, f"the agenda draws its window only: {drawn} of {total} rows")
    for locale, theme in looks(s, windows):
        C.quiet(s)
        C.save_shot(s, f"calendar-agenda-500-{locale}-{theme}.png")
    # Scrolled by keys past the window's edge, the focus stays on a drawn row.
    C.click(s, ".cal-agenda__row", 0)
    H.wait_until(lambda: C.exists(s, ".cal-detail"), what="the detail popover")
    C.xdo("key", "Escape")
    H.wait_until(lambda: not C.exists(s, ".cal-detail"), what="the popover closed")
    H.ok(s, "document.querySelector('.cal-agenda__row[tabindex=\"0\"]').focus()")
    C.xdo("key", "End")
    H.wait_until(lambda: focused_row(s) == total - 1, what="the last row focused by End")
    C.save_shot(s, "calendar-agenda-500-end.png")
    # A search of the busy month shows its loading state, then its own answer.
    C.choose_view(s, "month")
    store(s, "searchFrom", f"{BUSY_MONTH}-01")
    store(s, "searchTo", f"{BUSY_MONTH}-31")
    C.quiet(s)
    C.type_into(s, ".cal-toolbar__search", "E2E busy 1")
    H.wait_until(lambda: C.calendar_state(s, "loading") is False and C.exists(s, ".cal-agenda__row"),
                 what="the search's answer")
    drawn, total = agenda_rows(s)
    H.check(0 < drawn < 80 and total > 0, f"the search draws its window only: {drawn} of {total} rows")
    C.type_into(s, ".cal-toolbar__search", "")
    H.wait_until(lambda: C.exists(s, ".cal-month"), what="the search cleared")
    C.close_calendar(s, windows)


def agenda_rows(s):
    """The agenda's drawn rows and the rows its list holds."""
    return s.execute("const item = document.querySelector('.cal-agenda__item');"
                     "return [document.querySelectorAll('.cal-agenda__row').length,"
                     " item ? Number(item.getAttribute('aria-setsize')) : 0]")


def focused_row(s):
    return s.execute("const e = document.activeElement;"
                     "return e && e.dataset.index !== undefined ? Number(e.dataset.index) : null")


def scenarios(harness):
    """No scenario needs the start-up state."""
    global H
    H = harness
    C.H = harness
    late = [
        ("calendar short drag", scenario_calendar_short_drag),
        ("calendar clicks", scenario_calendar_clicks),
        ("calendar undo conflict", scenario_calendar_undo_conflict),
        ("calendar midnight", scenario_calendar_midnight),
        ("calendar busy month", scenario_calendar_busy_month),
    ]
    return [], late
