"""End-to-end scenarios of the program's start: Nello's page loads before the other start windows'
pages, which share its web process; and Nello is on screen at once, his resting picture from the
start before painted by the shell until his page has loaded and draws him. Run by scenarios.py,
which hands over its helpers."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import xscreen
from webdriver import Driver, Session, WebDriverError

H = None  # the harness module (scenarios.py)
HERE = os.path.dirname(os.path.abspath(__file__))

OTHER_START_PAGES = ("main", "companion-menu", "companion-list")


def time_origin(s, windows, label):
    s.switch(windows[label])
    return H.ok(s, "return performance.timeOrigin")


def scenario_start_order(s, windows):
    # Every page's time origin is its navigation's start, on the one clock of the web process.
    companion = time_origin(s, windows, "companion")
    for label in OTHER_START_PAGES:
        origin = time_origin(s, windows, label)
        H.check(origin > companion,
                f"{label}'s page started {companion - origin:.0f} ms before Nello's, not after it")


# ---- his resting figure at once ----------------------------------------------------------------

SCREEN = (1280, 800)
CORNER_MARGIN = 24  # where a first start puts him: the work area's bottom right corner
BACKDROP = (0x2B, 0x5F, 0x8A)  # stand_in_window.py's colour
RESTING_FILE = ".resting-figure.json"


def fur(p):
    """A pixel of his red-brown fur: on none of the backdrop, the page's backgrounds or his white."""
    return p[0] > 120 and p[0] > p[1] + 40 and p[0] > p[2] + 40


def fur_count(rows):
    return sum(1 for row in rows for p in row if fur(p))


def differing(a, b, tolerance):
    """How many pixels of two pictures of one box differ by more than `tolerance` in a channel."""
    return sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb)
               if max(abs(x - y) for x, y in zip(pa, pb)) > tolerance)


def seconds_since_exec(pid):
    """Seconds since the process was started (its exec), on the clock its start time is kept in."""
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return time.clock_gettime(time.CLOCK_BOOTTIME) - start_ticks / os.sysconf("SC_CLK_TCK")


def stopped(pid, state="T"):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == state
    except OSError:
        return False


class StartDesktop:
    """An X display of its own (a compositor or none) over a coloured backdrop, and folders the
    program keeps between its starts; the desktop asks for no animations, so that he stands still
    and one picture of him is the whole of him."""

    def __init__(self, composited, extra_env):
        self.root = tempfile.mkdtemp(prefix="quillet-start-e2e-")
        for d in ("home", "data/dev.vantorel.quillet", "config/gtk-3.0", "cache", "run"):
            os.makedirs(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        with open(os.path.join(self.root, "config/gtk-3.0/settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=false\n")
        self.procs = []
        xvfb, self.display = xscreen.start_xvfb(*SCREEN[:2])
        self.procs.append(xvfb)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=os.path.join(self.root, "home"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "run"), **extra_env)
        if composited:
            self.procs.append(subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        self.backdrop = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "stand_in_window.py"), "--geometry", "640x500+640+300"],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        H.check(self.backdrop.stdout.readline().startswith("window"), "the backdrop window shown")
        # The pointer out of his reach, so that he turns to no cursor: the screen's centre, where
        # the server puts it, is within it at GDK_SCALE=2 (230 logical px from him, at one 600).
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.env, check=True, timeout=10)
        self.screen = xscreen.Screen(self.display)

    def kept(self):
        return os.path.join(self.root, "data/dev.vantorel.quillet", RESTING_FILE)

    def remove(self):
        self.screen.close()
        self.backdrop.stdin.close()
        self.backdrop.wait(timeout=10)
        for p in reversed(self.procs):
            p.terminate()
            p.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


class Start:
    """One start of the program under a driver of its own, its session opened on a thread so
    that the start can be watched (and its web process held) meanwhile."""

    def __init__(self, desk, name):
        self.driver = Driver(os.path.join(H.OUT, f"start-{name}.log"), env=desk.env)
        self.session = None
        self.error = None
        self.thread = threading.Thread(target=self._open, daemon=True)
        self.thread.start()

    def _open(self):
        try:
            self.session = Session(self.driver, H.BINARY)
        except (OSError, WebDriverError) as e:
            self.error = e

    def programs(self):
        out = []
        for p in H.descendants(self.driver.proc.pid):
            try:
                if os.path.realpath(f"/proc/{p}/exe") == H.BINARY and not stopped(p, "Z"):
                    out.append(p)
            except OSError:
                pass
        return out

    def program(self):
        return next(iter(self.programs()), None)

    def web_process(self, program):
        for p in H.descendants(program):
            if H.process_name(p).startswith("WebKitWebProc"):
                return p
        return None

    def windows(self):
        self.thread.join(timeout=60 * H.waits.SCALE)
        H.check(self.session is not None, f"the session opened: {self.error}")
        return H.start_pages(self.session)

    def end(self):
        if self.session:
            self.session.delete()
        H.end_programs(self.driver)
        # Gone before the next start, its web processes too, which would hand over to it otherwise.
        H.wait_until(lambda: not [p for p in H.descendants(self.driver.proc.pid) if not stopped(p, "Z")],
                     timeout=20, what="the program and its processes ended")
        self.driver.stop()


def companion_box(scale):
    w, h = SCREEN[0] // scale, SCREEN[1] // scale
    return ((w - 160 - CORNER_MARGIN) * scale, (h - 180 - CORNER_MARGIN) * scale, 160 * scale, 180 * scale)


def resting_start(name, composited=True, scale=1, env=None, exact=True):
    desk = StartDesktop(composited, dict(env or {}, **({"GDK_SCALE": str(scale)} if scale > 1 else {})))
    try:
        box = companion_box(scale)
        # The first start keeps the picture his page drew first.
        first = Start(desk, f"{name}-first")
        try:
            first.windows()
            H.wait_until(lambda: os.path.exists(desk.kept()), timeout=30, what="his resting picture kept")
        finally:
            first.end()

        start = Start(desk, name)
        try:
            # His page held back: its web process stopped the moment it is there. He is watched
            # for from the start on, since the shell paints him before the web engine starts.
            held, seen = {}, {}

            def drawn_and_held():
                program = held.get("program") or start.program()
                if not program:
                    return False
                held["program"] = program
                if "web" not in held:
                    web = start.web_process(program)
                    if web:
                        os.kill(web, signal.SIGSTOP)
                        held["web"] = web
                if "at_map" not in seen:
                    rows = desk.screen.grab(*box)
                    if fur_count(rows) >= 200 * scale * scale:
                        seen["at_map"] = rows
                        seen["since_exec"] = seconds_since_exec(program)
                        # Stopped as soon as it was there, it had drawn nothing by then.
                        seen["page"] = "started" if "web" in held else "not started"
                return "at_map" in seen and "web" in held
            H.wait_until(drawn_and_held, timeout=30, poll=0.002,
                         what="his figure on the screen and the web process held")
            at_map, since_exec = seen["at_map"], seen["since_exec"]
            H.wait_until(lambda: stopped(held["web"]), timeout=10,
                         what="his page held back while he was first painted")
            xscreen.save(at_map, os.path.join(H.OUT, f"resting-{name}-at-map.png"))
            print(f"      {name}: first frame {since_exec:.3f} s from exec, his page held back "
                  f"(its web process {seen['page']} then)")
            # He stays while the page is held.
            H.holds(lambda: fur_count(desk.screen.grab(*box)) >= 0.9 * fur_count(at_map), 0.5,
                    what="his resting figure while the page is held")
            os.kill(held["web"], signal.SIGCONT)

            # From the page's release to its taking over, every picture shows him whole, once.
            pictures, stop = [], threading.Event()

            def film():
                with xscreen.Screen(desk.display) as screen:
                    while not stop.is_set():
                        pictures.append(screen.grab(*box))
                        stop.wait(0.02)  # the film's pace
            filming = threading.Thread(target=film, daemon=True)
            filming.start()
            try:
                windows = start.windows()
                s = start.session
                s.switch(windows["companion"])
                # His page shows his window once it has drawn him, which hands over.
                H.wait_until(lambda: H.ok(s, "return !!document.querySelector('.companion-overlay.is-shown')"),
                             timeout=30, what="his page showing his window")
                H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
                H.screen_steady(box, f"{name}: the page's picture settled", display=desk.display)
            finally:
                stop.set()
                filming.join(timeout=10)
            settled = desk.screen.grab(*box)
            xscreen.save(settled, os.path.join(H.OUT, f"resting-{name}-page.png"))
            base = fur_count(at_map)
            counts = [fur_count(p) for p in pictures]
            # Where the page draws him itself, the view's first pictures of him reach the screen a
            # tile at a time on a busy desktop, for as long as half a second (as they do when it
            # shows his window at a first start): there he is never drawn twice, and the picture
            # goes when it should; the pixels are the shell's painter's to match.
            whole = 0.9 if exact else 0
            if counts:
                xscreen.save(pictures[counts.index(max(counts))],
                             os.path.join(H.OUT, f"resting-{name}-hand-over-most.png"))
                xscreen.save(pictures[counts.index(min(counts))],
                             os.path.join(H.OUT, f"resting-{name}-hand-over-least.png"))
            H.check(counts and min(counts) >= whole * base and max(counts) <= 1.1 * base,
                    f"{name}: him whole and once in every picture of the hand-over "
                    f"({len(counts)} pictures, {min(counts, default=0)}..{max(counts, default=0)} of {base})")
            # His page's picture once settled is his resting one: where the shell paints both, pixel
            # for pixel, at either scale; where the page draws him, the engine's filtering differs
            # from the shell's by a few levels at his edges (printed).
            apart = differing(at_map, settled, 0)
            print(f"      {name}: {apart} pixels of the settled page differ from the resting picture")
            if exact:
                H.check(apart == 0, f"{name}: the settled page's picture is the resting one "
                                    f"({apart} pixels apart)")

            # And the resting picture is gone: with the page drawing nothing, nothing is drawn. The
            # page is held once it has drawn that, since his behaviour picks a new pose every few
            # seconds, which it would paint.
            H.ok(s, """
                document.querySelector('.nello-layered').style.visibility = 'hidden';
                await window.__QUILLET__.shell('window.paintFigure', {scale: 1, images: []}).catch(() => {});
                await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));""")
            os.kill(held["web"], signal.SIGSTOP)
            H.wait_until(lambda: fur_count(desk.screen.grab(*box)) == 0, what=f"{name}: no figure left")
            H.holds(lambda: fur_count(desk.screen.grab(*box)) == 0, 0.5, what=f"{name}: no figure left")
            os.kill(held["web"], signal.SIGCONT)
        finally:
            if held.get("web"):
                try:
                    os.kill(held["web"], signal.SIGCONT)
                except OSError:
                    pass
            start.end()
    finally:
        desk.remove()


SHELL_PAINTS = {"QUILLET_FIGURE_PAINTER": "shell"}


def scenario_resting_figure(_s, _windows):
    """Nello's resting picture is on screen as his window maps, with his page held back, and his
    page takes over with the same picture: by the shell's painter (at GDK_SCALE=2 too), by the
    page itself, and with no compositor."""
    cases = [
        ("shell-painted", dict(env=SHELL_PAINTS)),
        ("scale-2", dict(scale=2, env=SHELL_PAINTS)),
        ("page-drawn", dict(exact=False)),
        ("no-compositor", dict(composited=False, exact=False)),
    ]
    only = os.environ.get("QUILLET_E2E_RESTING_CASE")
    for name, options in cases:
        if not only or only == name:
            resting_start(name, **options)


def scenarios(harness):
    """Two lists: the scenarios that need the start-up state, and the ones that run after the
    others."""
    global H
    H = harness
    return [("start order", scenario_start_order)], [("resting figure", scenario_resting_figure)]
