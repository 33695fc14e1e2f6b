"""End-to-end scenarios of Nello's input through a window manager's frame, with real X input: under
a reparenting window manager whose frames take every click and never copy their client's input
shape (a stand-in, stand_in_window_manager.py: openbox copies it, but only when told of a change),
his frame is given his window's input shape, and clicks beside him reach the window below. Run by
scenarios.py, which hands over its helpers."""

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
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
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


def scenarios(harness):
    """Two lists, as frontend_scenarios.scenarios: these run late, each with its window manager."""
    global H
    H = harness
    A.H = harness
    D.H = harness
    return [], [
        ("clicks beside nello in a plain frame", scenario_clicks_beside_nello_in_a_plain_frame),
    ]
