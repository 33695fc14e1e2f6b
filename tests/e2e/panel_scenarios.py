"""End-to-end scenarios of the quick menu and the quick list above Nello: placed in the work area,
opened and closed by the focus, Escape and the margin, every item doing what it says (the
dashboard, the focus and calendar windows, the memo and timer lists with their shortcuts, hiding
the companion, quitting), driven with real X input; screenshots in every language and theme.
Run by scenarios.py, which hands over its helpers.

The e2e display has no window manager: a click on another application is stood in for by giving
that window the keyboard focus, as a window manager would."""

import subprocess
import time

import app_scenarios as A
import companion_scenarios as C
import page_input as P
import xscreen

H = None  # the harness module (scenarios.py)

SCREEN = (1280, 800)
COMPANION_AT = (860, 560)
COMPANION_SIZE = (160, 180)
MENU_SIZE = (420, 116)
LIST_SIZE = (260, 340)
GAP = 6
MENU_ITEMS = ["dashboard", "memo", "timer", "focus", "calendar", "hide", "quit"]


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def focused(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isFocused', {label: args[0]})", label)


def anchored(anchor, panel, area, gap):
    """Where a panel goes above its anchor, kept in the work area (x, y, width, height)."""
    ax, ay, aw, ah = anchor
    x, y = ax + round((aw - panel[0]) / 2), ay - panel[1] - gap
    def clamp(v, low, high):
        return low if high <= low else min(max(v, low), high)
    return clamp(x, area[0], area[0] + area[2] - panel[0]), clamp(y, area[1], area[1] + area[3] - panel[1])


def shown(s, selector):
    """The element is there and its appear transition has ended."""
    return s.execute("const e = document.querySelector(arguments[0]);"
                     "return !!e && getComputedStyle(e).opacity === '1' &&"
                     " !e.className.includes('-enter-')", selector)


def menu_button(item):
    return f'.quick-menu__button[data-item="{item}"]'


# ---- opening the menu ------------------------------------------------------------------------------

OPEN_MENU_STEPS = """
    const b = window.__QUILLET__;
    const c = await b.shell('window.outerRect');
    const m = await b.shell('window.outerRect', {label: 'companion-menu'});
    const area = (await b.shell('window.currentMonitor')).workArea;
    const gap = Math.round(6 * window.devicePixelRatio);
    const clamp = (v, lo, hi) => hi <= lo ? lo : Math.min(Math.max(v, lo), hi);
    const x = clamp(c.x + Math.round((c.width - m.width) / 2), area.x, area.x + area.width - m.width);
    const y = clamp(c.y - m.height - gap, area.y, area.y + area.height - m.height);
    await b.shell('window.setPosition', {label: 'companion-menu', x, y});
    await b.invoke('reveal_companion_panel', {label: 'companion-menu'});"""


def open_menu(s, windows):
    """A right click on Nello where the companion's view takes one; before that view exists, the
    same steps from the companion's page. Ends in the menu's page with its bar up."""
    s.switch(windows["companion"])
    if s.execute("return !!document.querySelector('.companion-character')"):
        x, y, w, h = P.window_box(H, s, "companion")
        # With no window manager to keep Nello above the other windows, raise him as it would.
        raised = C.window_placed(x, y, w, h)
        if raised is not None:
            P.xdo("windowraise", raised)
        P.xdo("mousemove", x + w // 2, y + h - 70)
        P.xdo("click", 3)
    else:
        H.ok(s, OPEN_MENU_STEPS)
    s.switch(windows["companion-menu"])
    H.wait_until(lambda: shown(s, ".quick-menu"), what="the quick menu's bar")
    H.wait_until(lambda: focused(s, "companion-menu"), what="the quick menu focused")


def close_panels(s, windows):
    """Gives the dashboard the focus, as a click on another application would."""
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show'); await window.__QUILLET__.shell('window.setFocus')")
    H.wait_until(lambda: not visible(s, "companion-menu") and not visible(s, "companion-list"),
                 what="both panels hidden")


def hide_dashboard(s, windows):
    """The list window may hide the dashboard; the dashboard may not hide itself."""
    s.switch(windows["companion-list"])
    H.run_js(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


def shot(name, box):
    """A screenshot of the screen cut to the box (x, y, width, height)."""
    path = H.screen_shot(name)
    x, y, w, h = box
    subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True, timeout=20)
    return path


def wait_box(s, label, want, what):
    """A panel is shown before the shell has moved it from where it was drawn unseen: wait for its
    place rather than read it once."""
    try:
        H.wait_until(lambda: P.window_box(H, s, label) == want, what=what)
    except H.Failure:
        raise H.Failure(f"{what}: {P.window_box(H, s, label)}, not {want}") from None


# ---- scenarios -------------------------------------------------------------------------------------

def scenario_quick_menu(s, windows):
    """The menu opens above Nello inside the work area; the list opens above the pressed button
    and the menu hides once the list has the focus; Escape in the list brings the menu back; a
    click elsewhere, or in the margin, closes them."""
    C.place_and_show(s, windows, {"main": (0, 0), "companion": COMPANION_AT})
    s.switch(windows["companion"])
    area = H.ok(s, "return (await window.__QUILLET__.shell('window.currentMonitor')).workArea")
    H.check(area == {"x": 0, "y": 0, "width": SCREEN[0], "height": SCREEN[1]}, f"the work area {area}")
    open_menu(s, windows)
    companion = P.window_box(H, s, "companion")
    expected = anchored(companion, MENU_SIZE, (0, 0, *SCREEN), GAP)
    wait_box(s, "companion-menu", (*expected, *MENU_SIZE), "the menu in its place")
    buttons = s.execute("return [...document.querySelectorAll('.quick-menu__button')].map(b => b.dataset.item)")
    H.check(buttons == MENU_ITEMS, f"the buttons {buttons}")
    H.check(s.execute("return document.querySelector('.quick-menu').getAttribute('aria-label')")
            == P.text("en", "companion.quickMenuLabel"), "the bar's label")

    # The tooltip of a hovered button.
    x, y, w, h = P.element_box(H, s, menu_button("focus"))
    P.xdo("mousemove", round(x + w / 2), round(y + h / 2))
    H.wait_until(lambda: s.execute("return [...document.querySelectorAll('.quick-menu__tooltip')]"
                                   ".map(t => getComputedStyle(t).opacity)")[3] == "1", what="the tooltip shown")
    tip = s.execute("return document.querySelectorAll('.quick-menu__tooltip')[3].textContent.trim()")
    H.check(tip == P.text("en", "companion.quickLaunch.focus"), f"the tooltip {tip!r}")

    # Timers: the list centred above the button, the menu hidden once the list has the focus.
    button = P.element_box(H, s, menu_button("timer"))
    P.click(H, s, menu_button("timer"))
    s.switch(windows["companion-list"])
    H.wait_until(lambda: shown(s, ".quick-list"), what="the quick list")
    anchor = tuple(round(v) for v in button)
    expected = anchored(anchor, LIST_SIZE, (0, 0, *SCREEN), GAP)
    wait_box(s, "companion-list", (*expected, *LIST_SIZE), "the list in its place")
    H.wait_until(lambda: not visible(s, "companion-menu"), what="the menu hidden behind the list")
    title = s.execute("return document.querySelector('.quick-list__title').textContent.trim()")
    H.check(title == P.text("en", "companion.quickLaunch.timer"), f"the list's title {title!r}")

    # Escape brings the menu back.
    P.xdo("key", "Escape")
    H.wait_until(lambda: not visible(s, "companion-list"), what="the list closed by Escape")
    s.switch(windows["companion-menu"])
    H.wait_until(lambda: visible(s, "companion-menu") and shown(s, ".quick-menu"), what="the menu back")

    # Another application takes the focus: both close.
    close_panels(s, windows)

    # A press on the menu's clear margin closes it.
    open_menu(s, windows)
    mx, my, _, _ = P.window_box(H, s, "companion-menu")
    P.xdo("mousemove", mx + 6, my + 6)
    P.xdo("click", 1)
    H.wait_until(lambda: not visible(s, "companion-menu"), what="the menu closed by its margin")
    hide_dashboard(s, windows)


def sorted_memos(memos):
    """Pinned first, then newest first; stable, like the memo store."""
    by_time = sorted(memos, key=lambda m: m["updatedAt"], reverse=True)
    return sorted(by_time, key=lambda m: not m["pinned"])


def list_titles(s):
    return s.execute("return [...document.querySelectorAll('.quick-list__row--entry')].map(r =>"
                     " [r.querySelector('.quick-list__entry-title').textContent.trim(),"
                     "  (r.querySelector('.quick-list__entry-meta') || {textContent: null}).textContent])")


def open_list(s, windows, kind):
    open_menu(s, windows)
    P.click(H, s, menu_button(kind))
    s.switch(windows["companion-list"])
    H.wait_until(lambda: shown(s, ".quick-list"), what=f"the {kind} list")
    H.wait_until(lambda: focused(s, "companion-list"), what="the list focused")


def close_window(s, windows, label):
    s.switch(H.by_label(s)[label])
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["companion"])
    H.wait_until(lambda: label not in A.labels(s), what=f"{label} closed")


def scenario_quick_list(s, windows):
    """The memo list shows the four newest memos and opens one or a new one; the timer list puts
    running and paused timers first, counts a running one down every second and makes a new
    "Timer" of 600 s."""
    C.place_and_show(s, windows, {"companion": COMPANION_AT})
    s.switch(windows["companion"])
    memos, timers = [], []
    try:
        for i in range(5):
            memo = H.ok(s, "return await window.__QUILLET__.invoke('create_memo', {title: args[0]})", f"Quick {i}")
            memos.append(memo["id"])
            time.sleep(1.05)  # distinct update stamps, a second apart
        every = H.ok(s, "return await window.__QUILLET__.invoke('list_memos')")
        expected = [m["title"] or P.text("en", "memo.untitled") for m in sorted_memos(every)[:4]]
        open_list(s, windows, "memo")
        H.wait_until(lambda: [t for t, _ in list_titles(s)] == expected,
                     what=f"the newest memos {expected}, not {list_titles(s)}")
        H.check(all(meta is None for _, meta in list_titles(s)), "memos have no meta")
        newest = sorted_memos(every)[0]["id"]
        P.click(H, s, ".quick-list__row--entry")
        H.wait_until(lambda: f"memo-{newest}" in A.labels(s) and visible(s, f"memo-{newest}"),
                     what="the memo's window opened")
        H.wait_until(lambda: not visible(s, "companion-list"), what="the list closed")
        close_window(s, windows, f"memo-{newest}")

        before = {m["id"] for m in H.ok(s, "return await window.__QUILLET__.invoke('list_memos')")}
        open_list(s, windows, "memo")
        P.click(H, s, ".quick-list__row--new")
        def new_memo():
            now = H.ok(s, "return await window.__QUILLET__.invoke('list_memos')")
            made = [m for m in now if m["id"] not in before]
            return made[0] if made else None
        made = H.wait_until(new_memo, what="a new memo")
        memos.append(made["id"])
        H.check(made["title"] == "", f"the new memo's title {made['title']!r}")
        H.wait_until(lambda: visible(s, f"memo-{made['id']}"), what="the new memo's window")
        close_window(s, windows, f"memo-{made['id']}")

        # Timers: one ready, one paused, one running.
        for name in ("Quick ready", "Quick paused", "Quick running"):
            tid = H.ok(s, "const id = crypto.randomUUID();"
                          "await window.__QUILLET__.invoke('create_timer', {id, name: args[0], durationSeconds: 3000});"
                          "return id;", name)
            timers.append(tid)
        H.ok(s, "await window.__QUILLET__.invoke('start_timer', {id: args[0]});"
                "await window.__QUILLET__.invoke('pause_timer', {id: args[0]});"
                "await window.__QUILLET__.invoke('start_timer', {id: args[1]});", timers[1], timers[2])
        every = H.ok(s, "return await window.__QUILLET__.invoke('list_timers')")
        active = [t for t in every if t["status"] in ("running", "paused")]
        rest = [t for t in every if t["status"] not in ("running", "paused")]
        expected = [t["name"] for t in (active + rest)[:4]]
        open_list(s, windows, "timer")
        H.wait_until(lambda: [t for t, _ in list_titles(s)] == expected, what=f"the timers {expected}")
        rows = dict(list_titles(s))
        H.check(rows["Quick ready"] == "50:00" and rows["Quick paused"] in ("50:00", "49:59"), f"{rows}")
        first = rows["Quick running"]
        H.wait_until(lambda: dict(list_titles(s))["Quick running"] != first, timeout=3,
                     what="the running timer counting down")
        H.check(dict(list_titles(s))["Quick paused"] == rows["Quick paused"], "the paused timer stands still")
        H.screen_shot("quick-list-timers.png")

        ids = {t["id"] for t in every}
        P.click(H, s, ".quick-list__row--new")
        def new_timer():
            now = H.ok(s, "return await window.__QUILLET__.invoke('list_timers')")
            made = [t for t in now if t["id"] not in ids]
            return made[0] if made else None
        made = H.wait_until(new_timer, what="a new timer")
        timers.append(made["id"])
        H.check((made["name"], made["durationSeconds"]) == (P.text("en", "timer.defaultName"), 600), f"{made}")
        H.wait_until(lambda: visible(s, f"timer-{made['id']}"), what="the new timer's window")
        close_window(s, windows, f"timer-{made['id']}")

        # The dashboard row.
        open_list(s, windows, "timer")
        P.click(H, s, '.quick-list__row[data-row="dashboard"]')
        H.wait_until(lambda: visible(s, "main"), what="the dashboard from the list")
        H.wait_until(lambda: not visible(s, "companion-list"), what="the list closed")
    finally:
        s.switch(windows["companion"])
        for tid in timers:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_timer', {id: args[0]})", tid)
        for mid in memos:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", mid)
        hide_dashboard(s, windows)


def scenario_quick_menu_items(s, windows):
    """Focus and calendar open their windows; hide hides the companion."""
    C.place_and_show(s, windows, {"companion": COMPANION_AT})
    for item, label in (("focus", "focus"), ("calendar", "calendar")):
        had = label in A.labels(s)
        open_menu(s, windows)
        P.click(H, s, menu_button(item))
        H.wait_until(lambda: label in A.labels(s) and visible(s, label), timeout=20, what=f"the {label} window")
        H.wait_until(lambda: not visible(s, "companion-menu"), what="the menu closed")
        if not had:
            close_window(s, windows, label)
    open_menu(s, windows)
    P.click(H, s, menu_button("hide"))
    H.wait_until(lambda: not visible(s, "companion") and not visible(s, "companion-menu"),
                 what="the companion hidden")
    C.place_and_show(s, windows, {"companion": COMPANION_AT})


def scenario_quick_panel_screenshots(s, windows):
    """The menu with a tooltip and the timer and memo lists over the dashboard, in each language and
    theme."""
    H.check_clean(s, windows, ("companion", "companion-menu", "companion-list", "main"))
    C.place_and_show(s, windows, {"main": (380, 160), "companion": COMPANION_AT})
    s.switch(windows["companion"])
    timers, memos = [], []
    names = {"en": "Tea", "ko": "차 우리기", "ja": "お茶", "zh-Hans": "泡茶"}
    memo_names = {"en": "Shopping list", "ko": "장보기 목록", "ja": "買い物リスト", "zh-Hans": "购物清单"}
    try:
        for locale in ("en", "ko", "ja", "zh-Hans"):
            tid = H.ok(s, "const id = crypto.randomUUID();"
                          "await window.__QUILLET__.invoke('create_timer', {id, name: args[0], durationSeconds: 185});"
                          "return id;", names[locale])
            timers.append(tid)
        H.ok(s, "await window.__QUILLET__.invoke('start_timer', {id: args[0]})", timers[0])
        for locale in P.GALLERY_LOCALES:
            s.switch(windows["companion"])
            # The newest two: a titled memo, then an untitled one.
            for title in (memo_names[locale], ""):
                memos.append(H.ok(s, "return (await window.__QUILLET__.invoke('create_memo', {title: args[0]})).id",
                                  title))
                time.sleep(1.05)  # distinct update stamps, a second apart
            C.settings_tab(s, windows)
            C.set_language(s, locale)
            for theme, index in P.GALLERY_THEME_RADIOS:
                s.switch(windows["main"])
                C.settings_tab(s, windows)
                C.click(s, ".theme-settings__radio", index)
                H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == theme,
                             what=f"theme {theme}")
                open_menu(s, windows)
                H.wait_until(lambda: s.execute("return [document.documentElement.lang,"
                                               " document.documentElement.dataset.theme]") == [locale, theme],
                             what=f"the menu in {locale}, {theme}")
                x, y, w, h = P.element_box(H, s, menu_button("dashboard"))
                P.xdo("mousemove", round(x + w / 2), round(y + h / 2))
                H.wait_until(lambda: s.execute("return document.querySelector(arguments[0]).matches(':hover')",
                                               menu_button("dashboard")), what="the dashboard item hovered")
                mx, my, mw, mh = P.window_box(H, s, "companion-menu")
                H.screen_steady((mx, my, mw, mh), "the hovered menu drawn")
                shot(f"quick-menu-{locale}-{theme}.png", (mx - 10, my - 10, mw + 20, mh + 200))
                P.click(H, s, menu_button("timer"))
                s.switch(windows["companion-list"])
                H.wait_until(lambda: shown(s, ".quick-list"), what="the timer list")
                H.wait_until(lambda: len(list_titles(s)) > 0, what="the timers listed")
                lx, ly, lw, lh = P.window_box(H, s, "companion-list")
                H.screen_steady((lx, ly, lw, lh), "the timer list drawn")
                shot(f"quick-list-{locale}-{theme}.png", (lx - 10, ly - 10, lw + 20, lh + 220))
                # Back to the menu with Backspace, then the memo list with an untitled memo.
                P.xdo("key", "BackSpace")
                s.switch(windows["companion-menu"])
                H.wait_until(lambda: visible(s, "companion-menu") and shown(s, ".quick-menu")
                             and not visible(s, "companion-list"), what="the menu back")
                P.click(H, s, menu_button("memo"))
                s.switch(windows["companion-list"])
                H.wait_until(lambda: shown(s, ".quick-list") and [t for t, _ in list_titles(s)][:2]
                             == [P.text(locale, "memo.untitled"), memo_names[locale]], what="the memo list")
                lx, ly, lw, lh = P.window_box(H, s, "companion-list")
                H.screen_steady((lx, ly, lw, lh), "the memo list drawn")
                shot(f"quick-list-memo-{locale}-{theme}.png", (lx - 10, ly - 10, lw + 20, lh + 220))
                close_panels(s, windows)
    finally:
        s.switch(windows["main"])
        C.settings_tab(s, windows)
        C.click(s, ".theme-settings__radio", 0)
        C.set_language(s, "system")
        C.click(s, ".tab-button", 0)
        for tid in timers:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_timer', {id: args[0]})", tid)
        for mid in memos:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", mid)
        hide_dashboard(s, windows)


def scenario_quick_menu_quit(s_shared, windows_shared):
    """Quit in the menu runs the coordinated exit: a copy of its own ends with status 0."""
    import memo_scenarios as M
    copy = M.OwnCopy()
    try:
        s, ws = copy.start()
        s.switch(ws["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]});"
                "await window.__QUILLET__.shell('window.show')", *COMPANION_AT)
        H.ok(s, OPEN_MENU_STEPS)
        s.switch(ws["companion-menu"])
        H.wait_until(lambda: shown(s, ".quick-menu"), what="the copy's quick menu")
        P.click(H, s, menu_button("quit"))
        H.wait_until(lambda: copy.status() is not None, timeout=30, what="the copy to end")
        H.check(copy.status() == "0", f"status 0: {copy.status()}")
    finally:
        copy.stop()


# The bar's middle row in the menu window: the bar (44-px buttons in a 9-px padded pill) sits at
# the bottom centre, 4 px up.
BAR_ROW = MENU_SIZE[1] - 4 - 31
# A quick menu counts as on screen once this many pixels of its middle row have changed clearly.
BAR_PIXELS = 150
# How fast the first menu shows (its drawing is rehearsed unseen at start; later menus take about
# 0.1-0.2 s) is a figure of bench/quick_menu_run, which reads it from this scenario's line.


def bar_on_screen(x, row, before):
    return sum(1 for a, b in zip(x.grab(*row)[0], before) if max(abs(p - q) for p, q in zip(a, b)) > 40) >= BAR_PIXELS


def seconds_to_bar(s, x, companion, row, before):
    """Right-clicks Nello and answers the seconds until the menu's bar shows on the screen, where
    the row showed `before`."""
    cx, cy, cw, ch = companion
    P.xdo("mousemove", cx + cw // 2, cy + ch - 70)
    clicked = time.monotonic()
    P.xdo("click", 3)
    while not bar_on_screen(x, row, before):
        H.check(time.monotonic() - clicked < 15 * H.waits.SCALE, "the quick menu's bar on screen")
        time.sleep(0.005)  # the measurement's pace
    return time.monotonic() - clicked


def scenario_first_quick_menu(s_shared, windows_shared):
    """In a program just started, the first right click on Nello shows the quick menu on the
    screen's pixels, and its bar is the one the page shows; Escape takes it off the screen and the
    next right click shows it again. Prints both times for the bench, never fails on them."""
    import memo_scenarios as M
    copy = M.OwnCopy()
    at = (200, 400)
    try:
        s, ws = copy.start()
        s.switch(ws["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]});"
                "await window.__QUILLET__.shell('window.show')", *at)
        companion = P.window_box(H, s, "companion")
        raised = C.window_placed(*companion)
        if raised is not None:
            P.xdo("windowraise", raised)
        mx, my = anchored(companion, MENU_SIZE, (0, 0, *SCREEN), GAP)
        row = (mx, my + BAR_ROW, MENU_SIZE[0], 1)
        s.switch(ws["companion-menu"])
        H.wait_until(lambda: s.execute("return document.readyState") == "complete", what="the menu's page loaded")
        # A moment after Nello shows, as a person who has just seen him.
        time.sleep(8)
        with xscreen.Screen() as x:
            bare = x.grab(*row)[0]
            first = seconds_to_bar(s, x, companion, row, bare)
            H.wait_until(lambda: shown(s, ".quick-menu"), what="the quick menu's bar")
            P.xdo("key", "Escape")
            H.wait_until(lambda: not visible(s, "companion-menu"), what="the menu closed by Escape")
            H.wait_until(lambda: not bar_on_screen(x, row, bare), what="the menu's bar gone from the screen")
            later = seconds_to_bar(s, x, companion, row, bare)
        print(f"      the bar on screen {first:.3f} s after the first right click, {later:.3f} s after the next")
    finally:
        copy.stop()


def scenarios(harness):
    global H
    H = harness
    return [], [
        ("quick menu", scenario_quick_menu),
        ("quick list", scenario_quick_list),
        ("quick menu items", scenario_quick_menu_items),
        ("quick panel screenshots", scenario_quick_panel_screenshots),
        ("quick menu quit", scenario_quick_menu_quit),
        ("first quick menu", scenario_first_quick_menu),
    ]
