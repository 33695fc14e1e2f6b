"""End-to-end scenarios found by using the program as a person does: what a real click, the wheel
and the keyboard do to the dashboard frame and the memo window, in the languages whose words
break anywhere. Run by scenarios.py, which hands over its helpers."""

import subprocess

import app_scenarios as A
import companion_scenarios as C
import memo_scenarios as M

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
        M.real_click(s, ".theme-settings__option", 2)
        H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == "dark",
                     what="the dark theme")
        M.next_frames(s)
        H.check(frame_scroll(s) == [0, 0], f"a chosen theme leaves the frame in place: {frame_scroll(s)}")
        x, y = M.element_centre(s, ".tab-sidebar")
        wheel_down(x, y + 100)
        M.next_frames(s)
        H.check(frame_scroll(s)[0] == 0, f"the wheel over the sidebar scrolls no frame: {frame_scroll(s)}")
        M.real_click(s, ".theme-settings__option", 0)
        H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == "system",
                     what="the theme of the system again")

        H.ok(s, "document.querySelector('.main-panel').scrollTop = 10000")
        H.check(s.execute("return document.querySelector('.main-panel').scrollTop") > 0, "the settings scrolled")
        M.real_click(s, ".tab-button", M.MEMO_TAB)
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
        M.next_frames(s)
        M.save_shot(s, "qa-memo-tab-narrow-ko.png")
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


def scenarios(harness):
    global H
    H = harness
    late = [
        ("frame holds still", scenario_frame_holds_still),
    ]
    return [], late
