"""End-to-end scenarios found by using the program as a person does: what a real click, the wheel
and the keyboard do to the dashboard frame and the memo window, in the languages whose words
break anywhere. Run by scenarios.py, which hands over its helpers."""

import subprocess

import app_scenarios as A
import companion_scenarios as C
import memo_scenarios as M
import page_input as P

H = None  # the harness module (scenarios.py)


def frame_scroll(s):
    """How far the dashboard's document itself is scrolled, and how far it could be."""
    return s.execute("const d = document.documentElement;"
                     "return [window.scrollY, d.scrollHeight - d.clientHeight]")


def wheel_down(x, y, clicks=6):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True, timeout=10)
    for _ in range(clicks):
        subprocess.run(["xdotool", "click", "5"], check=True, timeout=10)


def size_main(s, windows, width, height):
    """Resizes the dashboard from the companion, which holds that permission."""
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setSize', {label: 'main', width: args[0], height: args[1]})",
         width, height)
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return window.innerWidth") == width, what=f"the dashboard {width} wide")


def scenario_frame_holds_still(s, windows):
    """The dashboard's frame never scrolls as a whole: not when a theme is chosen with a real click
    (which focuses its hidden radio), nor under the wheel over the sidebar; a newly chosen tab shows
    from its top; in Korean at a narrow width the row and card buttons keep their words on one
    line."""
    C.place_and_show(s, windows, {"main": M.MAIN_AT})
    s.switch(windows["main"])
    made = None
    try:
        C.settings_tab(s, windows)
        P.click(H, s, ".theme-settings__option", 2)
        H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == "dark",
                     what="the dark theme")
        P.next_frames(H, s)
        H.check(frame_scroll(s) == [0, 0], f"a chosen theme leaves the frame in place: {frame_scroll(s)}")
        x, y = P.element_centre(H, s, ".tab-sidebar")
        wheel_down(x, y + 100)
        P.next_frames(H, s)
        H.check(frame_scroll(s)[0] == 0, f"the wheel over the sidebar scrolls no frame: {frame_scroll(s)}")
        P.click(H, s, ".theme-settings__option", 0)
        H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == "system",
                     what="the theme of the system again")

        H.ok(s, "document.querySelector('.main-panel').scrollTop = 10000")
        H.check(s.execute("return document.querySelector('.main-panel').scrollTop") > 0, "the settings scrolled")
        P.click(H, s, ".tab-button", M.MEMO_TAB)
        H.wait_until(lambda: s.execute("return document.querySelector('.feature-panel .card__title')") is not None,
                     what="the memo tab")
        H.check(s.execute("return document.querySelector('.main-panel').scrollTop") == 0,
                "the memo tab shows from its top")

        made = H.ok(s, "return (await window.__QUILLET__.invoke('create_memo', {title: args[0]})).id",
                    "장보기 목록과 이번 주에 해야 할 일을 모두 적어 둔 메모")
        C.settings_tab(s, windows)
        C.set_language(s, "ko")
        size_main(s, windows, 420, 320)
        M.memo_tab(s, windows)
        H.wait_until(lambda: s.execute("return document.querySelectorAll('.entry__delete').length") > 0,
                     what="the memo rows")
        P.next_frames(H, s)
        P.shoot(H, s, "qa-memo-tab-narrow-ko.png")
        lines = s.execute("""
            return [...document.querySelectorAll('.entry__delete, .card__action')].map((e) => {
              const range = document.createRange();
              range.selectNodeContents(e);
              return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
            });""")
        H.check(set(lines) == {1}, f"every row and card button on one line: {lines}")
    finally:
        size_main(s, windows, 800, 600)
        if made:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", made)
        C.settings_tab(s, windows)
        C.click(s, ".theme-settings__radio", 0)
        C.set_language(s, "system")
        C.click(s, ".tab-button", 0)


BOXES = "input[type=checkbox], input[type=radio]"


def bright_boxes(s, name):
    """The checkboxes and radio buttons of the page, each scrolled into view and photographed,
    whose inside holds a near-white pixel: what the toolkit's own drawing shows in any theme."""
    found = []
    count = s.execute("return document.querySelectorAll(arguments[0]).length", BOXES)
    for index in range(count):
        box = H.ok(s, """
            const e = document.querySelectorAll(args[0])[args[1]];
            e.scrollIntoView({block: 'center'});
            const r = e.getBoundingClientRect();
            return [r.left, r.top, r.width, r.height, e.checked, e.className];""", BOXES, index)
        x, y, w, h = (round(v) for v in box[:4])
        if w < 8 or h < 8:
            continue  # a visually hidden input beside a drawn choice
        width, _, rows = H.read_png(P.shoot(H, s, f"{name}-{index}.png"))
        inside = [rows[yy][xx] for yy in range(y + 3, y + h - 3) for xx in range(x + 3, min(x + w - 3, width))]
        if any(min(px) > 215 for px in inside):
            found.append((index, box[4], box[5]))
    return found


def scenario_boxes_follow_the_theme(s, windows):
    """In the dark theme no checkbox or radio button of the settings tab, checked or not, is drawn
    as a bright white box."""
    C.place_and_show(s, windows, {"main": M.MAIN_AT})
    try:
        P.set_look(H, s, windows, "en", "dark")
        C.settings_tab(s, windows)
        H.wait_until(lambda: s.execute("return document.querySelectorAll(arguments[0]).length", BOXES) >= 3,
                     what="the settings' checkboxes")
        bright = bright_boxes(s, "qa-boxes-settings-dark")
        H.check(not bright, f"the settings' boxes in the theme's colours, not white: {bright}")
    finally:
        P.set_look(H, s, windows, "system", "system")
        s.switch(windows["main"])
        C.click(s, ".tab-button", 0)


def scenario_open_list_follows_the_theme(s, windows):
    """In the dark theme a <select>'s open list, which the toolkit draws in a window of its own, is
    dark too; in the light theme it is light."""
    C.place_and_show(s, windows, {"main": M.MAIN_AT})
    try:
        for theme in ("dark", "light"):
            P.set_look(H, s, windows, "en", theme)
            C.settings_tab(s, windows)
            x, y, w, h = (round(v) for v in P.element_box(H, s, ".language-settings__select"))
            before = H.read_png(H.screen_shot(f"qa-open-list-{theme}-closed.png"))[2]
            P.click(H, s, ".language-settings__select")

            def list_drawn():
                rows = H.read_png(H.screen_shot(f"qa-open-list-{theme}.png"))[2]
                # The list opens over or below the box; look where the box's own page is not.
                changed = [rows[yy][xx] for yy in range(y, min(y + 6 * h, len(rows)))
                           for xx in range(x + 4, x + w - 4) if rows[yy][xx] != before[yy][xx]]
                return changed if len(changed) > w * h else None

            changed = H.wait_until(list_drawn, what="the open list")
            P.xdo("key", "Escape")
            mean = sum(sum(px) for px in changed) / (3 * len(changed))
            if theme == "dark":
                H.check(mean < 110, f"the open list is dark in the dark theme: mean {mean:.0f}")
            else:
                H.check(mean > 150, f"the open list is light in the light theme: mean {mean:.0f}")
    finally:
        P.set_look(H, s, windows, "system", "system")
        s.switch(windows["main"])
        C.click(s, ".tab-button", 0)


def scenarios(harness):
    global H
    H = harness
    late = [
        ("frame holds still", scenario_frame_holds_still),
        ("boxes follow the theme", scenario_boxes_follow_the_theme),
        ("open list follows the theme", scenario_open_list_follows_the_theme),
    ]
    return [], late
