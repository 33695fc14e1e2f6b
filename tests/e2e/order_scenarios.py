"""End-to-end scenarios of keys and clicks in the order the person made them: a word typed into a
new memo's title, a real click into its body and more typed at once each land in the field they
were typed into, with the page keeping up and with the page held seconds behind the keyboard.
Run by scenarios.py, which hands over its helpers."""

import companion_scenarios as C
import exit_scenarios as E
import memo_scenarios as M
import page_input as P

H = None  # the harness module (scenarios.py)

TITLE = "Head"
BODY = "body text"
MOVE_STEPS = 6


def fields(s):
    return s.execute("return [document.querySelector('.memo-header__title')?.value,"
                     " document.querySelector('.memo-row textarea')?.value]")


def stored_of(s, memo_id):
    kind, memo = M.stored(s, memo_id)
    return [memo["title"], M.stored_rows(memo)] if kind == "ok" else None


def typed_around_a_click(s, windows, busy):
    """"Head" typed where a new memo's caret starts (its title), a click into its body and
    "body text" typed at once, through the real keyboard and pointer: the title holds "Head" and
    the body "body text", in the window and as stored."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": M.MAIN_AT})
    M.memo_tab(s, windows)
    label, page = M.new_memo(s, windows)
    memo_id = label[len("memo-"):]
    E.key_repeat(False)
    try:
        s.switch(page)
        M.focus_window(pid, label)
        H.wait_until(lambda: E.title_focused(s), what="the caret in the new memo's title")
        title_at = P.element_centre(H, s, ".memo-header__title")
        body_at = P.element_centre(H, s, ".memo-row textarea")
        P.xdo("mousemove", *title_at)
        if busy:
            E.hold_page_busy(s)
        # As fast as a person's hands: the title typed, the pointer moved down to the body in a
        # few steps and pressed there, the body typed.
        steps = []
        for i in range(1, MOVE_STEPS + 1):
            steps += ["mousemove", round(title_at[0] + (body_at[0] - title_at[0]) * i / MOVE_STEPS),
                      round(title_at[1] + (body_at[1] - title_at[1]) * i / MOVE_STEPS)]
        P.xdo("type", "--delay", E.KEY_DELAY_MS, "--", TITLE)
        P.xdo(*steps, "click", 1)
        P.xdo("type", "--delay", E.KEY_DELAY_MS, "--", BODY)
        # Every key taken (wherever it went), then the edits saved.
        H.wait_until(lambda: sum(len(v or "") for v in fields(s)) == len(TITLE + BODY), timeout=60,
                     what="every key typed taken")
        shown = fields(s)
        H.wait_until(lambda: stored_of(s, memo_id) == [shown[0], [shown[1]]], timeout=30,
                     what="what the window shows stored")
        stored = stored_of(s, memo_id)
        H.check(shown == [TITLE, BODY] and stored == [TITLE, [BODY]],
                f"the title and the body as typed ({'page busy' if busy else 'page keeping up'}): "
                f"the window shows {shown}, stored {stored}")
    finally:
        E.key_repeat(True)
        M.close_and_delete(s, windows, page, memo_id)


def scenario_typed_after_click(s, windows):
    typed_around_a_click(s, windows, busy=False)


def scenario_typed_after_click_busy(s, windows):
    typed_around_a_click(s, windows, busy=True)


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("keys after a click in order", scenario_typed_after_click),
        ("keys after a click in order, page busy", scenario_typed_after_click_busy),
    ]
    return early, late
