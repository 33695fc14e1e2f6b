"""End-to-end scenarios of playing with Nello through the real X pointer (xdotool on the real
companion window): a click greets, a double click greets excitedly, a rapid triple click flusters,
a stroke across the head pets, a drag moves the window with Nello hanging lifted, and the cursor
coming near makes him look toward it. Screenshots of each. Run by scenarios.py, which hands over
its helpers."""

import os
import subprocess
import time

import behaviour_scenarios as B
import companion_scenarios as C
import render_scenarios as R
import xscreen

H = None  # the harness module (scenarios.py)

AT = (900, 300)
SIZE = (160, 180)
# Inside the window: the character box is 154 × 160, bottom-centred with an 8 px margin, so it
# starts at (3, 12); its hit area is 126 × 108 at (14, 45) of the box and the head's pet area the
# top 92 × 52 of that.
BOX = (3, 12)
BODY = (BOX[0] + 14 + 63, BOX[1] + 45 + 80)
HEAD = (BOX[0] + 14 + 63, BOX[1] + 45 + 26)


def screen(point, at=AT):
    return at[0] + point[0], at[1] + point[1]


def xdo(*args):
    C.xdo(*args)


def away():
    """The pointer far from Nello, so the cursor plays no part."""
    xdo("mousemove", 40, 780)


def place(s, windows, at=AT):
    """Shows the companion at `at`; answers where it was, for `put_back`."""
    B.companion_ready(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    was["shown"] = B.unveil(s, windows)
    C.place_and_show(s, windows, {"companion": at})
    return was


def put_back(s, windows, was):
    away()
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
    was["shown"]()


def wait_quiet(s, windows):
    """Until nothing runs, so the next reaction starts from rest."""
    return B.wait_engine(s, windows, lambda e: e["behavior"] is None and not e["alerting"], "Nello at rest",
                         timeout=15)


def shot(name, at=AT):
    """The companion's part of the screen, photographed."""
    path = H.screen_shot(name)
    subprocess.run(["convert", path, "-crop", f"{SIZE[0] + 80}x{SIZE[1] + 40}+{at[0] - 40}+{at[1] - 20}",
                    "+repage", path], check=True, timeout=20)
    return path


def character_classes(s, windows):
    s.switch(windows["companion"])
    return s.execute("const e = document.querySelector('.companion-character');"
                     "return e ? [...e.classList] : []")


def pose_image(s, windows):
    """The pose image Nello is drawn with, or None while the layered rig draws him."""
    s.switch(windows["companion"])
    return s.execute("const i = document.querySelector('.nello-layered.is-posed .nello-layered__posed img');"
                     "return i ? i.getAttribute('src') : null")


def reaction(s, windows, gesture, behaviour, name):
    """Plays `gesture` at rest and waits for `behaviour` to start; photographs it."""
    away()
    before = wait_quiet(s, windows)
    gesture()
    seen = B.wait_engine(s, windows, lambda e: B.used_at(e, behaviour) > B.used_at(before, behaviour),
                         f"{behaviour} played")
    # Photographed in the reaction itself, past its wind-up.
    B.wait_engine(s, windows, lambda e: e["behavior"] == f"{behaviour}/react", f"{behaviour} reacting")
    # A moment into the reaction: he moves, so no still screen tells when (a photograph's timing).
    time.sleep(0.15)
    shot(name)
    return before, seen


def scenario_clicks(s, windows):
    """One click greets, two quick ones greet excitedly, three rapid ones fluster Nello."""
    was = place(s, windows)
    try:
        body = screen(BODY)

        def click(n, delay):
            def play():
                xdo("mousemove", *body)
                xdo("click", "--repeat", n, "--delay", delay, 1)
            return play

        before, seen = reaction(s, windows, click(1, 0), "greetWave", "companion-click.png")
        H.check(B.used_at(seen, "greetExcited") == B.used_at(before, "greetExcited"), "one click is no double")
        before, seen = reaction(s, windows, click(2, 120), "greetExcited", "companion-double-click.png")
        before, seen = reaction(s, windows, click(3, 80), "flustered", "companion-triple-click.png")
        H.check(B.used_at(seen, "greetWave") == B.used_at(before, "greetWave")
                and B.used_at(seen, "greetExcited") == B.used_at(before, "greetExcited"),
                f"a rapid triple click only flusters: {seen}")
    finally:
        put_back(s, windows, was)


def scenario_petting(s, windows):
    """Strokes back and forth across the head pet Nello, without moving the window."""
    was = place(s, windows)
    try:
        x, y = screen(HEAD)
        rect = C.rect(s, "companion")

        def stroke():
            xdo("mousemove", x, y)
            xdo("mousedown", 1)
            try:
                for dx in (-6, -12, -6, 0, 6, 0, -6, -12):
                    time.sleep(0.05)  # a hand's pace
                    xdo("mousemove", x + dx, y)
            finally:
                xdo("mouseup", 1)

        before, seen = reaction(s, windows, stroke, "petComfort", "companion-petting.png")
        H.check(B.used_at(seen, "greetWave") == B.used_at(before, "greetWave"), f"a stroke is no click: {seen}")
        H.check(C.rect(s, "companion") == rect, "petting moves no window")
    finally:
        put_back(s, windows, was)


def stroke_head(x, y):
    """Strokes back and forth across the head with the button held; leaves it held."""
    xdo("mousemove", x, y)
    xdo("mousedown", 1)
    for dx in (-6, -12, -6, 0, 6, 0, -6, -12):
        time.sleep(0.05)  # a hand's pace
        xdo("mousemove", x + dx, y)


# His eyes' ink: an open eye is a filled disc of it, about 40 px on screen, a closed one a thin
# arc that leaves few pixels of it whole.
EYE_INK = (0x2E, 0x1A, 0x12)
EYE_REACH = 9


def eye_ink(x, at=AT):
    """How many pixels of eye ink the screen shows around each of his eyes."""
    eyes = [(round(ex), round(ey)) for ex, ey in R.EYES]
    left, top = eyes[0][0] - EYE_REACH, eyes[0][1] - EYE_REACH
    width, height = eyes[1][0] - left + EYE_REACH + 1, 2 * EYE_REACH + 1
    rows = x.grab(at[0] + left, at[1] + top, width, height)
    return [sum(1 for row in rows for p in row[ex - left - EYE_REACH:ex - left + EYE_REACH + 1]
                if R.near(p, EYE_INK, 24)) for ex, _ in eyes]


def scenario_long_pet(s, windows):
    """A pet held on the head for 8 s stays a pet: no idle move opens his eyes, on the screen, or
    starts it over."""
    was = place(s, windows)
    try:
        x, y = screen(HEAD)
        away()
        before = wait_quiet(s, windows)
        with xscreen.Screen() as scr:
            # At rest, between blinks.
            rest = H.wait_until(lambda: (lambda ink: ink if min(ink) >= 20 else None)(eye_ink(scr)),
                                what="his eyes open at rest")
            last = {}

            def closed(ink):
                last["ink"] = ink
                return all(now < 0.4 * then for now, then in zip(ink, rest))
            stroke_head(x, y)
            try:
                B.wait_engine(s, windows, lambda e: B.used_at(e, "petComfort") > B.used_at(before, "petComfort"),
                              "the pet recognised")
                try:
                    H.wait_until(lambda: closed(eye_ink(scr)), what="his eyes closed for the pet")
                except H.Failure as failure:
                    raise H.Failure(f"{failure} (eye ink at rest {rest}, last {last.get('ink')})") from None
                petted = B.engine(s, windows)
                print(f"      eye ink at rest {rest}, closed {last['ink']}")
                shot("companion-long-pet-start.png")

                def still_petted():
                    now = B.engine(s, windows)
                    H.check(B.used_at(now, "idlePosture") == B.used_at(petted, "idlePosture")
                            and now["behavior"] in (None, "petComfort/react"),
                            f"nothing else plays while the pet is held: {now}")
                    ink = eye_ink(scr)
                    H.check(closed(ink), f"his eyes stay closed: eye ink {ink}, at rest {rest}")
                    return True
                H.holds(still_petted, 8)
                shot("companion-long-pet-8s.png")
            finally:
                xdo("mouseup", 1)
    finally:
        put_back(s, windows, was)


def scenario_pet_pull_drag(s, windows):
    """A press on the head pulled down out of the stroke band moves Nello like a drag."""
    was = place(s, windows)
    try:
        away()
        wait_quiet(s, windows)
        x, y = screen(HEAD)
        xdo("mousemove", x, y)
        xdo("mousedown", 1)
        try:
            for dy in range(4, 64, 4):
                xdo("mousemove", x, y + dy)
                time.sleep(0.03)  # a hand's pace
            H.wait_until(lambda: "is-drag-lifted" in character_classes(s, windows), what="Nello lifted by the pull")
            for i in range(1, 10):
                xdo("mousemove", x - 8 * i, y + 60)
                time.sleep(0.02)  # a hand's pace
            now = C.rect(s, "companion")
            H.check((now["x"], now["y"]) != AT, f"the window follows the pull: {now}")
            shot("companion-pet-pull-drag.png", (now["x"], now["y"]))
        finally:
            xdo("mouseup", 1)
        H.wait_until(lambda: "is-drag-lifted" not in character_classes(s, windows), what="Nello set down")
        dropped = C.rect(s, "companion")
        H.check((dropped["x"], dropped["y"]) != AT, f"the window stays where it was dropped: {dropped}")
    finally:
        put_back(s, windows, was)


STROKE_CURSOR = {"width": 32, "height": 32, "xhot": 16, "yhot": 20}


def cursor_over(screen_, point, test, what):
    """The cursor the pointer shows at a screen point, once it passes `test` (the page sets it a
    moment after the pointer arrives)."""
    xdo("mousemove", *point)
    seen = []

    def settled():
        c = screen_.cursor()
        seen[:] = [c]
        return c if (c["x"], c["y"]) == point and test(c) else None
    try:
        return H.wait_until(settled, what=what)
    except H.Failure as e:
        c = seen[0] if seen else {}
        raise H.Failure(f"{e}: {c.get('width')}x{c.get('height')} at {c.get('xhot')},{c.get('yhot')}")


def set_look(s, windows, locale, theme):
    s.switch(windows["main"])
    C.settings_tab(s, windows)
    C.set_language(s, locale)
    C.click(s, ".theme-settings__radio", {"light": 1, "dark": 2}[theme])
    H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == theme,
                 what=f"theme {theme}")


def scenario_pet_cursor(s, windows):
    """Over the head the cursor is a hand that strokes; over the body, the grab hand of a drag.
    Photographed with the pointer in each language and theme (en, ko; light, dark)."""
    H.check_clean(s, windows)
    was = place(s, windows)
    s.switch(windows["companion"])
    styles = s.execute("return ['.companion-character__pet', '.companion-character__hit'].map("
                       "(q) => getComputedStyle(document.querySelector(q)).cursor)")
    H.check("cursor-stroke" in styles[0] and styles[0].endswith("pointer"), f"the head's cursor: {styles[0]}")
    H.check(styles[1] == "grab", f"the body's cursor: {styles[1]}")
    head, body = screen(HEAD), screen(BODY)
    box = (AT[0] - 40, AT[1] - 20, SIZE[0] + 80, SIZE[1] + 40)
    try:
        with xscreen.Screen() as x:
            for locale in ("en", "ko"):
                for theme, colour in R.BACKDROPS.items():
                    set_look(s, windows, locale, theme)
                    wallpaper = R.Wallpaper(colour)
                    try:
                        away()
                        wait_quiet(s, windows)
                        stroke = cursor_over(x, head, lambda c: {k: c[k] for k in STROKE_CURSOR} == STROKE_CURSOR,
                                             "the stroking hand over the head")
                        grab = cursor_over(x, body, lambda c: c["rgba"] != stroke["rgba"],
                                           "another cursor, the grab hand, over the body")
                        for area, point, cursor in (("pet", head, stroke), ("grab", body, grab)):
                            xdo("mousemove", *point)
                            xscreen.save_with_cursor(x.grab(*box), box[:2], cursor,
                                                     os.path.join(H.OUT, f"companion-cursor-{area}-{locale}-{theme}.png"))
                    finally:
                        wallpaper.close()
    finally:
        s.switch(windows["main"])
        C.settings_tab(s, windows)
        C.click(s, ".theme-settings__radio", 0)
        C.set_language(s, "system")
        C.click(s, ".tab-button", 0)
        put_back(s, windows, was)


def scenario_drag(s, windows):
    """A drag moves the window; Nello hangs lifted while it lasts and lands where it is dropped."""
    was = place(s, windows)
    try:
        away()
        wait_quiet(s, windows)
        start = screen(BODY)
        xdo("mousemove", *start)
        xdo("mousedown", 1)
        try:
            at = start
            for i in range(1, 40):
                at = (start[0] - 6 * i, start[1] + 3 * i)
                xdo("mousemove", *at)
                time.sleep(0.02)  # a hand's pace
                if "is-drag-lifted" in character_classes(s, windows):
                    break
            H.check("is-drag-lifted" in character_classes(s, windows), "Nello lifted by the drag")
            H.check("drag-lifted" in (pose_image(s, windows) or ""),
                    f"hanging in his lifted pose: {pose_image(s, windows)}")
            for i in range(1, 10):
                xdo("mousemove", at[0] - 8 * i, at[1])
                time.sleep(0.02)  # a hand's pace
            now = C.rect(s, "companion")
            H.check((now["x"], now["y"]) != AT, f"the window follows the drag: {now}")
            shot("companion-drag.png", (now["x"], now["y"]))
        finally:
            xdo("mouseup", 1)
        H.wait_until(lambda: "is-drag-lifted" not in character_classes(s, windows), what="Nello set down")
        dropped = C.rect(s, "companion")
        H.check((dropped["x"], dropped["y"]) != AT, f"the window stays where it was dropped: {dropped}")
    finally:
        put_back(s, windows, was)


def scenario_cursor(s, windows):
    """The cursor coming near turns Nello's gaze toward its side."""
    was = place(s, windows)
    try:
        centre = screen((BOX[0] + 77, BOX[1] + 80))
        # From outside the radius, so that coming near is what turns him (wherever the pointer was,
        # the move of his window may have brought him near it already).
        away()
        H.wait_until(lambda: "look-" not in (pose_image(s, windows) or ""),
                     what=f"Nello looking ahead: {pose_image(s, windows)}")
        before = wait_quiet(s, windows)
        for side, dx in (("left", -300), ("right", 300)):
            xdo("mousemove", centre[0] + dx, centre[1])
            if side == "left":
                B.wait_engine(s, windows, lambda e: B.used_at(e, "lookAtCursor") > B.used_at(before, "lookAtCursor"),
                              "Nello turning to the cursor")
            H.wait_until(lambda: f"look-{side}" in (pose_image(s, windows) or ""),
                         what=f"Nello looking {side}: {pose_image(s, windows)}")
            shot(f"companion-cursor-{side}.png")
    finally:
        put_back(s, windows, was)


# Counts the companion page's pointer reads and motion watches as they leave for the program,
# without touching the page's bridge (which is frozen); STOP_COUNTING puts everything back.
COUNT_POINTER_CALLS = """
    const handler = window.webkit.messageHandlers.quillet;
    if (!window.__e2ePointerCalls) {
      const calls = window.__e2ePointerCalls = {reads: 0, watches: 0, motions: 0, log: [], stops: []};
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (text) => {
        if (text.includes('"window.cursorPosition"')) { calls.reads += 1; calls.log.push(['r', Date.now()]); }
        if (text.includes('"window.watchPointerMotion"')) { calls.watches += 1; calls.log.push(['w', Date.now()]); }
        return post(text);
      };
      const note = (event, what) => calls.stops.push(window.__QUILLET__.listen(event, what));
      note('shell:pointer-moved', () => { calls.motions += 1; calls.log.push(['m', Date.now()]); });
      for (const e of ['shell:moved', 'shell:scale-changed']) note(e, (p) => calls.log.push([e, Date.now(), p]));
    }
    const {stops, ...calls} = window.__e2ePointerCalls;
    return JSON.parse(JSON.stringify(calls));"""
STOP_COUNTING = """
    const calls = window.__e2ePointerCalls;
    if (calls) {
      delete window.webkit.messageHandlers.quillet.postMessage;
      for (const id of calls.stops) window.__QUILLET__.unlisten(id);
      delete window.__e2ePointerCalls;
    }"""


def pointer_calls(s, windows):
    s.switch(windows["companion"])
    return H.ok(s, COUNT_POINTER_CALLS)


def last_pointer_call(s, windows):
    calls = [c[0] for c in pointer_calls(s, windows)["log"] if c[0] in ("r", "w")]
    return calls[-1] if calls else None


def scenario_cursor_rest(s, windows):
    """A pointer resting far from Nello is not polled; moving it next to him turns him to it as
    quickly as ever."""
    was = place(s, windows)
    try:
        away()
        before = wait_quiet(s, windows)
        pointer_calls(s, windows)
        # Still outside the radius, the page asks for the next motion and stops reading. Only his
        # own moves (the idle scheduler's) may look at the pointer meanwhile, once each as they end.
        for attempt in range(15):
            wait_quiet(s, windows)
            try:
                H.wait_until(lambda: last_pointer_call(s, windows) == "w", timeout=10,
                             what="the companion waiting for the pointer to move")
            except H.Failure as e:
                raise H.Failure(f"{e}; its pointer calls: {pointer_calls(s, windows)}")
            resting, was_engine = pointer_calls(s, windows), B.engine(s, windows)
            # 2 s at rest; one of his own moves meanwhile starts the watch over.
            def at_rest():
                now = B.engine(s, windows)
                return now["sequence"] == was_engine["sequence"] and now["behavior"] is None
            try:
                H.holds(at_rest, 2, "Nello at rest")
            except H.Failure:
                continue
            still = pointer_calls(s, windows)
            break
        else:
            raise H.Failure("no 2 s without one of Nello's own moves")
        H.check(still["reads"] == resting["reads"],
                f"no pointer reads while the pointer rests: {resting} then {still} 2 s later")
        centre = screen((BOX[0] + 77, BOX[1] + 80))
        moved_at = time.monotonic()
        xdo("mousemove", centre[0] + 300, centre[1])
        B.wait_engine(s, windows, lambda e: B.used_at(e, "lookAtCursor") > B.used_at(before, "lookAtCursor"),
                      "Nello turning to the cursor")
        H.wait_until(lambda: "look-right" in (pose_image(s, windows) or ""),
                     what=f"Nello looking right: {pose_image(s, windows)}")
        after = pointer_calls(s, windows)
        print(f"      turned {time.monotonic() - moved_at:.2f} s after the motion; pointer calls {still} -> {after}")
        H.check(after["reads"] > still["reads"], f"polling resumed with the motion: {after}")
        shot("companion-cursor-after-rest.png")
    finally:
        s.switch(windows["companion"])
        H.ok(s, STOP_COUNTING)
        put_back(s, windows, was)


def scenarios(harness):
    global H
    H = harness
    late = [
        ("companion clicks", scenario_clicks),
        ("companion petting", scenario_petting),
        ("companion drag tilt", scenario_drag),
        ("companion long pet", scenario_long_pet),
        ("companion pet pull drag", scenario_pet_pull_drag),
        ("companion pet cursor", scenario_pet_cursor),
        ("companion cursor", scenario_cursor),
        ("companion cursor rest", scenario_cursor_rest),
    ]
    return [], late
