"""End-to-end scenarios of Nello's input through a window manager's frame and move loop, with real
X input: under a reparenting window manager whose frames take every click and never copy their
client's input shape (a stand-in, stand_in_window_manager.py: openbox copies it, but only when
told of a change), his frame is given his window's input shape, and clicks beside him reach the
window below; under openbox, whose move loop takes the button's release from the page, his next
press after a drag is a press of its own. Run by scenarios.py, which hands over its helpers."""

import contextlib
import os
import select
import subprocess
import threading
import time

import desktop_app_scenarios as A
import desktop_scenarios as D
import xkeys

H = None  # the harness module (scenarios.py): ok, check, wait_until, holds, by_label, screen_shot

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN_WM = os.path.join(HERE, "stand_in_window_manager.py")
INSET = 4  # the stand-in's frame around its client, on every side


class StandInWindowManager:
    """stand_in_window_manager.py, running until `close()`: what it framed, and the clicks its
    frames took."""

    def __init__(self):
        self.proc = subprocess.Popen(["python3", STAND_IN_WM, "--inset", str(INSET)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, cwd=HERE)
        self.managing = False
        self.frames = {}  # client -> frame
        self.frame_presses = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            if words == ["managing"]:
                self.managing = True
            elif words[:1] == ["framed"]:
                self.frames[int(words[1], 16)] = int(words[2], 16)
            elif words[:2] == ["frame", "press"]:
                self.frame_presses.append((int(words[2]), int(words[3])))

    def close(self):
        D.end_stand_in(self.proc)
        self.reader.join(10)


@contextlib.contextmanager
def plain_frames(s, windows):
    """The stand-in window manager for the length of the block; then the windows go back."""
    with D.windows_kept(s, windows):
        D.forget_window_manager()
        wm = StandInWindowManager()
        try:
            H.wait_until(lambda: wm.managing or wm.proc.poll() is not None,
                         what="the stand-in window manager managing the screen")
            H.check(wm.managing, f"the stand-in window manager runs (it ended with {wm.proc.returncode})")
            yield wm
        finally:
            wm.close()


def companion_client(s, wm):
    """Nello's X window once the stand-in has framed it and it holds still there: its id, its
    frame and its client area on the screen (x, y, width, height)."""
    last = {}

    def settled():
        r = D.rect(s, "companion")
        for w in A.quillet_windows():
            box = A.client_box(w)
            if w not in wm.frames or box is None or box[2:] != (r["width"], r["height"]):
                continue
            if A.under_root(w) != wm.frames[w]:
                continue
            held = last.get(w) == box
            last[w] = box
            if held:
                return w, wm.frames[w], box
        time.sleep(0.1)
        return None
    return H.wait_until(settled, timeout=20, what="Nello's window framed by the stand-in and still")


def moved_by(shape, dx, dy):
    return sorted((x + dx, y + dy, w, h) for x, y, w, h in shape)


def scenario_clicks_beside_nello_in_a_plain_frame(s, windows):
    """Under a window manager whose frames take every click and copy no input shape, Nello's frame
    is given his window's input shape at his place in it: a click in a corner of his window or just
    beside his feet reaches the window below, and one on his body reaches him."""
    with plain_frames(s, windows) as wm:
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        D.place(s, windows, "companion", 900, 300)
        s.switch(windows["companion"])
        companion, frame, box = companion_client(s, wm)
        x, y, w, h = box
        H.check((x, y) == (900 + INSET, 300 + INSET), f"his window at its place in its frame: {box}")

        # Read from the X server: the frame's input shape is his window's, moved by the inset,
        # and that is his figure's parts, not his whole window.
        def shapes_agree():
            mine, its = A.input_shape(companion), A.input_shape(frame)
            return mine and sum(a * b for _, _, a, b in mine) < w * h and sorted(its) == moved_by(mine, INSET, INSET)
        H.wait_until(shapes_agree, what=f"the frame given his input shape (his window {A.input_shape(companion)},"
                                        f" its frame {A.input_shape(frame)})")

        below = D.StandIn("--geometry", f"{w + 200}x{h + 200}+{x - 100}+{y - 100}")
        try:
            # The stand-in stacks a new window on top; a raise puts his frame back above it.
            def above():
                order = A.root_children()
                theirs = A.under_root(below.window)
                if frame in order and theirs in order and order.index(frame) > order.index(theirs):
                    return True
                D.xdo("windowraise", companion)
                time.sleep(0.1)
                return False
            H.wait_until(above, what="his frame stacked above the window below")
            s.switch(windows["companion"])
            areas = A.hit_area(s)
            hx, hy, hw, hh = areas["hit"]
            feet = (x + round(hx + hw / 2), y + min(h - 3, round(hy + hh) + 5))
            targets = [("top left", (x + 5, y + 5)), ("bottom right", (x + w - 6, y + h - 6)),
                       ("just under his hit area", feet)]
            A.count_companion_presses(s)
            try:
                for name, at in targets:
                    xkeys.click_at(*at)
                    line = below_line(below, 10)
                    H.check(line == f"press {at[0]} {at[1]}", f"a click {name} ({at}) reaches the window below:"
                            f" {line!r} (his frame took {wm.frame_presses}; input shapes: his window"
                            f" {A.input_shape(companion)}, its frame {A.input_shape(frame)})")
                H.check(not wm.frame_presses, f"his frame took none of them: {wm.frame_presses}")
                H.check(s.execute("return window.__beside") == 0, "Nello's page got none of them")
                body = (x + round(hx + hw / 2), y + round(hy + hh * 0.75))
                xkeys.click_at(*body)
                H.wait_until(lambda: s.execute("return window.__beside") == 1,
                             what=f"a click on his body at {body} reaching him (his frame took {wm.frame_presses})")
                H.check(below_line(below, 0.5) is None, "the window below did not get the click on his body")
            finally:
                A.stop_counting(s)
        finally:
            below.close()


def below_line(below, timeout):
    """The next line the window below printed, or None after `timeout` seconds."""
    out = below.proc.stdout
    ready, _, _ = select.select([out], [], [], timeout)
    return out.readline().strip() if ready else None


# ---- the press after a drag ----------------------------------------------------------------------

def count_pointer_buttons(s):
    """Counts the primary button's pointerdown and pointerup events the page dispatches."""
    H.ok(s, """
        window.__buttons = {down: 0, up: 0};
        window.__countButtons = (e) => { if (e.button === 0) window.__buttons[e.type === 'pointerdown' ? 'down' : 'up'] += 1; };
        for (const t of ['pointerdown', 'pointerup']) document.addEventListener(t, window.__countButtons, true);
        return null""")


def stop_counting_buttons(s):
    H.ok(s, "for (const t of ['pointerdown', 'pointerup']) document.removeEventListener(t, window.__countButtons, true);"
            "delete window.__countButtons; delete window.__buttons; return null")


def buttons(s):
    return s.execute("return window.__buttons")


def character_state(s):
    return s.execute("const c = document.querySelector('.companion-character');"
                     "return c ? {pressed: c.classList.contains('is-pressed'),"
                     " lifted: c.classList.contains('is-drag-lifted')} : null")


def drag_left(s, start, what):
    """Presses at `start` and moves left until the window manager has moved Nello's window more
    than 100 px; the button is left down. Answers where the pointer is."""
    before = D.rect(s, "companion")["x"]
    xkeys.move_to(*start)
    D.xdo("mousedown", 1)
    steps = []

    def follows():
        steps.append((start[0] - 20 * len(steps), start[1]))
        xkeys.move_to(*steps[-1])
        return D.rect(s, "companion")["x"] < before - 100
    H.wait_until(follows, timeout=15, what=f"{what}: the window following the drag ({buttons(s)},"
                                           f" {character_state(s)})")
    return steps[-1]


def scenario_press_after_a_drag(s, windows):
    """Dragged by openbox's move loop, which takes the button's release from the page, Nello's page
    is handed that release once the button is up: his next press is a press of its own (a
    pointerdown, his pressed look), and it drags him again."""
    with D.window_manager(s, windows):
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        D.place(s, windows, "companion", 1000, 300)
        s.switch(windows["companion"])
        companion, box = A.framed(s, "companion")
        hx, hy, hw, hh = A.hit_area(s)["hit"]
        on_body = (round(hx + hw / 2), round(hy + hh * 0.75))
        count_pointer_buttons(s)
        try:
            for turn in ("the first drag", "the drag after it"):
                box = A.client_box(companion)
                start = (box[0] + on_body[0], box[1] + on_body[1])
                try:
                    drag_left(s, start, turn)
                finally:
                    D.xdo("mouseup", 1)
                downs = buttons(s)["down"]
                H.wait_until(lambda: buttons(s)["up"] == downs,
                             what=f"{turn}: the page handed the release ({buttons(s)}, {character_state(s)})")
                H.wait_until(lambda: character_state(s) == {"pressed": False, "lifted": False},
                             what=f"{turn}: Nello set down ({character_state(s)})")
            # And a plain click on him where he lies now: a press and a release.
            box = A.client_box(companion)
            at = (box[0] + on_body[0], box[1] + on_body[1])
            xkeys.move_to(*at)
            D.xdo("mousedown", 1)
            try:
                H.wait_until(lambda: character_state(s)["pressed"],
                             what=f"the press at {at} taken as a press ({buttons(s)}, {character_state(s)})")
            finally:
                D.xdo("mouseup", 1)
            H.wait_until(lambda: buttons(s) == {"down": 3, "up": 3}, what=f"the click's release ({buttons(s)})")
        finally:
            stop_counting_buttons(s)


def scenarios(harness):
    """Two lists, as frontend_scenarios.scenarios: these run late, each with its window manager."""
    global H
    H = harness
    A.H = harness
    D.H = harness
    return [], [
        ("clicks beside nello in a plain frame", scenario_clicks_beside_nello_in_a_plain_frame),
        ("press after a drag with a window manager", scenario_press_after_a_drag),
    ]
