"""Nello's cost on screen, each figure beside the same figure of a bare page (bench/companion_floor:
his resting images on the same canvas, breathing as his renderer moves them, in a window of his
size) and of the native floor (bench/floor/figure_floor: pictures of the same breathing drawn once
and shown by GTK + cairo alone, in the same kind of window), measured in the same run and taking
turns: the pictures a second on screen
while he breathes and while he writes (memo-write); CPU and wake-ups of the whole process tree while
he breathes, at rest (the desktop asks for no animations) and hidden; the first frame from exec, at
a first start and at a later one (his page's resting picture kept, which the shell paints at once); the
PSS of the four start windows. The floors breathe at the rate Nello was seen drawing in the same
round, and stand still (one picture, nothing changing) for the figures at rest and hidden. Each run
is printed as soon as it is measured; a run that fails (a driver call that timed out) reads "n/a"
and the round goes on. Prints figures and never fails on them.

Run by bench/companion_run under the e2e harness (Xvfb, compositor, private bus).
Usage: companion_bench.py <quillet binary> <output folder>
The bare page sets for itself the environment the program sets for its own (see companion_floor.c);
COMPANION_FLOOR_PLAIN=1 runs it without, as this bench did before. After the table come the wake-ups
of each kind of thread (which a loaded machine distorts far less than CPU) and its CPU.
Environment: COMPANION_BENCH_ROUNDS (default 3), COMPANION_BENCH_SECONDS (default 30),
COMPANION_BENCH_FIRST_ONLY=1 (only the first frame, alternating with the bare page, default 7 rounds),
COMPANION_BENCH_MEMORY_ONLY=1 (only the settled PSS, process by process, of the program as it starts
and with each cost switched off in turn, beside the bare page, default 3 rounds: the share of each).
PSS is told apart into the processes' own memory (anonymous) and their part of mapped files: the
files' part depends on what else runs on the machine (see proc_sample.pss_parts).
The program's own environment passes through: QUILLET_FIGURE_PAINTER=shell measures his figure
painted by the shell (the resting picture at a later start is the shell's whichever draws him)."""

import ctypes
import ctypes.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from webdriver import Driver, Session  # noqa: E402

from proc_sample import HZ, children, pss_mib, pss_parts, process_name, threads, tree  # noqa: E402

BINARY = os.path.realpath(sys.argv[1])
OUT = sys.argv[2]
FLOOR = os.path.join(OUT, "companion_floor")
FLOOR_PAGE = "file://" + os.path.join(HERE, "companion_floor.html")
FLOOR_ENV = ["--plain-env", "1"] if os.environ.get("COMPANION_FLOOR_PLAIN") == "1" else []
# The native floor, built with the program (a bench target) and drawing his committed images.
NATIVE = os.path.join(os.path.dirname(BINARY), "figure_floor")
NATIVE_LAYERS = os.path.join(HERE, "..", "ui", "src", "assets", "companion", "nello", "layers")
PICTURE_SECONDS = 5
FIRST_ONLY = os.environ.get("COMPANION_BENCH_FIRST_ONLY") == "1"
MEMORY_ONLY = os.environ.get("COMPANION_BENCH_MEMORY_ONLY") == "1"
ROUNDS = int(os.environ.get("COMPANION_BENCH_ROUNDS", "7" if FIRST_ONLY else "3"))
SECONDS = float(os.environ.get("COMPANION_BENCH_SECONDS", "30"))
# With no window manager the floor's window opens at the screen's top left corner; Nello, with no
# saved place, in the bottom right corner of the work area, 24 px in.
FLOOR_REGION = (0, 0, 160, 180)
FIRST_PLACE_MARGIN = 24
BACKDROP = 0x3A6EA5
SETTLE_S = 8

# ---- the screen -----------------------------------------------------------------------------------

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x.XCreateSimpleWindow.restype = ctypes.c_ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """The composited screen, read back through the X server; a lowered window is the wallpaper."""

    def __init__(self):
        self.d = _x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("cannot open the display")
        self.root = _x.XDefaultRootWindow(self.d)
        w = _x.XCreateSimpleWindow(self.d, self.root, 0, 0, _x.XDisplayWidth(self.d, 0),
                                   _x.XDisplayHeight(self.d, 0), 0, 0, BACKDROP)
        _x.XMapWindow(self.d, w)
        _x.XLowerWindow(self.d, w)
        _x.XSync(self.d, 0)

    def grab(self, region):
        """The region's pixels as bytes (rows of BGRX), or None."""
        x, y, w, h = region
        p = _x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not p:
            return None
        img = _XImage.from_address(p)
        try:
            return ctypes.string_at(img.data, img.bytes_per_line * img.height), img.bytes_per_line
        finally:
            img.destroy_image(p)

    def pictures_per_second(self, region, seconds=PICTURE_SECONDS):
        """How many times a second the region shows a new picture, read about every 8 ms."""
        last, changes = None, 0
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            got = self.grab(region)
            now = got[0] if got else None
            if last is not None and now is not None and now != last:
                changes += 1
            last = now if now is not None else last
            time.sleep(0.008)
        return changes / (time.monotonic() - started)

    def changed_pixels(self, region):
        """How many pixels of the region are not the wallpaper."""
        x, y, w, h = region
        got = self.grab(region)
        if not got:
            return 0
        raw, stride = got
        count = 0
        want = (BACKDROP & 0xFF, (BACKDROP >> 8) & 0xFF, (BACKDROP >> 16) & 0xFF)
        for row in range(h):
            line = raw[row * stride:row * stride + w * 4]
            for i in range(0, len(line), 16):  # every 4th pixel is plenty
                b, g, r = line[i], line[i + 1], line[i + 2]
                if abs(b - want[0]) + abs(g - want[1]) + abs(r - want[2]) > 24:
                    count += 1
        return count


def companion_region(screen):
    w, h = _x.XDisplayWidth(screen.d, 0), _x.XDisplayHeight(screen.d, 0)
    return (w - 160 - FIRST_PLACE_MARGIN, h - 180 - FIRST_PLACE_MARGIN, 160, 180)


def wait_first_frame(screen, started, region, timeout=20):
    """Seconds from `started` until something is drawn in the region."""
    deadline = started + timeout
    while time.monotonic() < deadline:
        if screen.changed_pixels(region) >= 50:
            return time.monotonic() - started
        time.sleep(0.004)
    return None


# ---- processes ------------------------------------------------------------------------------------

def scratch_env(automation, still=False, extra=None):
    """Throwaway folders; `still`: the desktop asks for no animations (reduced motion); `extra`:
    more of the environment (a cost switched off)."""
    root = tempfile.mkdtemp(prefix="companion-bench-")
    for d in ("home", "data", "config", "cache", "run"):
        os.makedirs(os.path.join(root, d))
    os.chmod(os.path.join(root, "run"), 0o700)
    if still:
        os.makedirs(os.path.join(root, "config", "gtk-3.0"))
        with open(os.path.join(root, "config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=false\n")
    env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               XDG_RUNTIME_DIR=os.path.join(root, "run"), GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    env.pop("QUILLET_AUTOMATION", None)
    env.update(extra or {})
    if automation:
        env["QUILLET_AUTOMATION"] = "1"
    return root, env


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---- one measurement each -------------------------------------------------------------------------

def thread_kind(process, thread, program):
    """Threads of one kind counted together ("llvmpipe-3" is "llvmpipe-*"), named alike in Nello's
    program and in the bare page's: "program", "(main)", and "(unnamed)" for a thread that kept
    its process's name."""
    if thread.endswith(" (main)"):
        thread = "(main)"
    elif thread == process:
        thread = "(unnamed)"
    return f"{'program' if program else process}: {re.sub(r'-[0-9]+$', '-*', thread)}"


def idle(pids, seconds):
    """% of one core and wake-ups a second (context switches of every thread) over a quiet stretch,
    and of each kind of thread its wake-ups a second and % of one core."""
    before = threads(pids)
    time.sleep(seconds)
    after = threads(pids)
    ticks = switches = 0
    kinds = {}
    for key, (t1, s1) in after.items():
        t0, s0 = before.get(key, (0, 0))
        ticks += max(0, t1 - t0)
        switches += max(0, s1 - s0)
        kind = thread_kind(key[0], key[1], key[2].split("/")[0] == str(pids[0]))
        rate, cpu = kinds.get(kind, (0, 0))
        kinds[kind] = (rate + max(0, s1 - s0) / seconds, cpu + max(0, t1 - t0) / HZ / seconds * 100)
    return ticks / HZ / seconds * 100, switches / seconds, kinds


def launch(argv, env):
    return subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def shown_run(screen, argv, region):
    """Starts a program showing its window: first frame, PSS once settled, the pictures a second
    on screen, then CPU and wake-ups."""
    root, env = scratch_env(automation=False)
    begun = time.monotonic()
    proc = launch(argv, env)
    try:
        first = wait_first_frame(screen, begun, region)
        time.sleep(SETTLE_S)
        parts = [pss_parts(p) for p in tree(proc.pid)]
        pss = sum(p["pss"] for p in parts)
        anon = sum(p["anon"] for p in parts)
        pictures = screen.pictures_per_second(region)
        cpu, wakeups, kinds = idle(tree(proc.pid), SECONDS)
        return {"first": first, "pss": pss, "pss anon": anon, "pictures": pictures, "cpu": cpu,
                "wakeups": wakeups, "threads": kinds}
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def still_run(screen, argv, region):
    """CPU and wake-ups of a program shown on a desktop that asks for no animations."""
    root, env = scratch_env(automation=False, still=True)
    begun = time.monotonic()
    proc = launch(argv, env)
    try:
        wait_first_frame(screen, begun, region)
        time.sleep(SETTLE_S)
        pictures = screen.pictures_per_second(region)
        cpu, wakeups, kinds = idle(tree(proc.pid), SECONDS)
        return {"cpu": cpu, "wakeups": wakeups, "pictures": pictures, "threads": kinds}
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def first_frame_run(screen, argv, region):
    """Only the first frame of a program started fresh."""
    root, env = scratch_env(automation=False)
    begun = time.monotonic()
    proc = launch(argv, env)
    try:
        return wait_first_frame(screen, begun, region)
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


RESTING_FILE = os.path.join("dev.vantorel.quillet", ".resting-figure.json")


def later_start_run(screen, argv, region):
    """The first frame of a start after a first one in the same folders, which left Nello's
    resting picture for the shell to paint at once."""
    root, env = scratch_env(automation=False)
    try:
        proc = launch(argv, env)
        try:
            wait_first_frame(screen, time.monotonic(), region)
            kept = os.path.join(env["XDG_DATA_HOME"], RESTING_FILE)
            deadline = time.monotonic() + 30
            while not os.path.exists(kept) and time.monotonic() < deadline:
                time.sleep(0.05)
        finally:
            stop(proc)
        begun = time.monotonic()
        proc = launch(argv, env)
        try:
            return wait_first_frame(screen, begun, region)
        finally:
            stop(proc)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def first_frames_only(screen):
    ours, later, floor = [], [], []
    for n in range(ROUNDS):
        ours.append(first_frame_run(screen, [BINARY], companion_region(screen)))
        later.append(later_start_run(screen, [BINARY], companion_region(screen)))
        floor.append(first_frame_run(screen, [FLOOR, FLOOR_PAGE, *FLOOR_ENV], FLOOR_REGION))
        print(f"round {n + 1}: first frame {ours[-1] or float('nan'):.3f} s, a later start "
              f"{later[-1] or float('nan'):.3f} s (bare page {floor[-1] or float('nan'):.3f})", flush=True)
    load = os.getloadavg()[0]
    print(f"\nmedians of {ROUNDS} rounds, load average {load:.1f} on {os.cpu_count()} cores")
    print(f"first frame from exec: Nello {median(ours):.3f} s (a later start {median(later):.3f} s), "
          f"bare page {median(floor):.3f} s, target ≤ 0.5 s")
    return 0


# The costs the memory runs switch off one at a time, each by the environment variable that turns
# it off (a program's own settings keep a value the environment already has).
MEMORY_VARIANTS = (
    ("as it starts", {}),
    ("no panel rehearsal", {"QUILLET_PRIME_PANELS": "0"}),
    ("engine's own thresholds", {"QUILLET_MEMORY_PRESSURE": "0"}),
    ("painting on the GPU", {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0"}),
    ("one malloc arena", {"MALLOC_ARENA_MAX": "1"}),
    # Not a cost switched off: the shell painting his figure, which decodes his images once more.
    ("the shell paints him", {"QUILLET_FIGURE_PAINTER": "shell"}),
)
PROCESS_KINDS = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}
# Seconds after the first frame of each memory sample: settled as the other runs read it, and past
# the engine's first memory check (30 s after its process started).
MEMORY_SAMPLES = (SETTLE_S, 40)


def tree_memory(pid):
    """{process kind: {"pss", "anon", "files"}} of a process tree, and its whole."""
    out = {}
    for member in tree(pid):
        kind = "program" if member == pid else PROCESS_KINDS.get(process_name(member), process_name(member))
        mine = out.setdefault(kind, {"pss": 0.0, "anon": 0.0, "files": 0.0})
        for key, value in pss_parts(member).items():
            mine[key] += value
    out["whole tree"] = {key: sum(p[key] for p in out.values()) for key in ("pss", "anon", "files")}
    return out


def memory_run(screen, argv, region, extra):
    """[tree_memory at each of MEMORY_SAMPLES] of a program started fresh."""
    root, env = scratch_env(automation=False, extra=extra)
    begun = time.monotonic()
    proc = launch(argv, env)
    try:
        if wait_first_frame(screen, begun, region) is None:
            raise RuntimeError("no first frame")
        drawn = time.monotonic()
        samples = []
        for at in MEMORY_SAMPLES:
            time.sleep(max(0.0, drawn + at - time.monotonic()))
            samples.append(tree_memory(proc.pid))
        return samples
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def memory_only(screen):
    """The settled PSS of each process as the program starts and with each cost off, beside the
    bare page's: each cost's share is its own memory (anonymous) the program holds without it."""
    runs = [(name, [BINARY], extra) for name, extra in MEMORY_VARIANTS]
    runs.append(("bare page", floor_page(16), None))
    results = {(name, at): [] for name, *_ in runs for at in MEMORY_SAMPLES}
    for n in range(ROUNDS):
        print(f"round {n + 1}:", flush=True)
        for name, argv, extra in runs:
            region = FLOOR_REGION if extra is None else companion_region(screen)
            try:
                samples = memory_run(screen, argv, region, extra or {})
            except Exception as e:  # noqa: BLE001 - a failed start loses that run only
                print(f"  {name}: n/a ({type(e).__name__}: {str(e)[:120]})", flush=True)
                continue
            for at, got in zip(MEMORY_SAMPLES, samples):
                results[(name, at)].append(got)
                print(f"  {name} at {at} s: " + ", ".join(f"{kind} {p['pss']:.1f} ({p['anon']:.1f} own)"
                                                         for kind, p in got.items()), flush=True)
    load = os.getloadavg()[0]
    print(f"\nmedians of {ROUNDS} rounds, load average {load:.1f}; MiB at the given seconds after the "
          "first frame; PSS (own memory / files' part); share: own memory above the run without it")
    for at in MEMORY_SAMPLES:
        print(f"at {at} s:")
        print_memory(runs, {name: results[(name, at)] for name, *_ in runs})
    return 0


def print_memory(runs, results):
    base = None
    for name, *_ in runs:
        got = results[name]
        if not got:
            print(f"{name:22s} n/a")
            continue
        kinds = sorted({k for r in got for k in r}, key=lambda k: (k == "whole tree", k != "program", k))
        cells = []
        for kind in kinds:
            med = {key: median([r.get(kind, {}).get(key) for r in got]) for key in ("pss", "anon", "files")}
            cells.append(f"{kind} {med['pss']:.1f} ({med['anon']:.1f} / {med['files']:.1f})")
        own = median([r["whole tree"]["anon"] for r in got])
        if base is None:
            base = own
            share = ""
        else:
            share = f"  share {base - own:+.1f}" if name != "bare page" else ""
        print(f"{name:24s} " + ", ".join(cells) + share)


def floor_hidden_run(argv=None):
    root, env = scratch_env(automation=False)
    proc = launch(argv or [FLOOR, FLOOR_PAGE, "--hide-after", "3000", *FLOOR_ENV], env)
    try:
        time.sleep(3 + SETTLE_S)
        cpu, wakeups, kinds = idle(tree(proc.pid), SECONDS)
        return {"cpu": cpu, "wakeups": wakeups, "threads": kinds}
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def run_js(session, body):
    script = ("const done = arguments[arguments.length - 1];"
              "(async () => {" + body + "})().then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));")
    r = session.execute_async(script)
    if not r["ok"]:
        raise RuntimeError(r["e"])
    return r["v"]


def companion_handle(session):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for h in session.handles():
            session.switch(h)
            if session.execute("return window.__QUILLET__ ? window.__QUILLET__.label : null") == "companion":
                return h
        time.sleep(0.1)
    raise RuntimeError("no companion window")


# Nello writing in a focused memo, as the engine asks for it while the user types there.
WRITING = """
  const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('companion');
  store.alert = null;
  store.running = null;
  store.activeFeature = 'memo';
  store.state = {activity: 'working', context: 'memo'};
"""


def quillet_hidden_run(screen):
    """Under automation: the pictures a second while Nello writes, then hidden by the program's own
    command, as the tray's hide does."""
    root, env = scratch_env(automation=True)
    driver = Driver(os.path.join(OUT, "companion-bench-driver.log"), env=env)
    try:
        session = Session(driver, BINARY)
        session.switch(companion_handle(session))
        run_js(session, "while (!(await window.__QUILLET__.shell('window.isVisible')))"
                        " await new Promise((r) => setTimeout(r, 50));")
        time.sleep(SETTLE_S)
        run_js(session, WRITING)
        time.sleep(1)
        writing = screen.pictures_per_second(companion_region(screen))
        run_js(session, "await window.__QUILLET__.invoke('hide_companion');")
        program = [p for p in children(driver.proc.pid) if os.path.realpath(f"/proc/{p}/exe") == BINARY]
        time.sleep(SETTLE_S)
        cpu, wakeups, kinds = idle(tree(program[0]), SECONDS)
        session.delete()
        return {"writing": writing, "cpu": cpu, "wakeups": wakeups, "threads": kinds}
    finally:
        driver.stop()
        shutil.rmtree(root, ignore_errors=True)


def build_floor():
    if os.path.exists(FLOOR) and os.path.getmtime(FLOOR) > os.path.getmtime(os.path.join(HERE, "companion_floor.c")):
        return
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True,
                           text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", FLOOR, os.path.join(HERE, "companion_floor.c"), *flags], check=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def floor_page(fps):
    return [FLOOR, f"{FLOOR_PAGE}?fps={fps}", *FLOOR_ENV]


def native_floor(fps, *more):
    return [NATIVE, NATIVE_LAYERS, "--fps", str(fps), *more]


def measured(who, run, measure):
    """One run, printed at once; a run that fails (a driver call that timed out, a window that
    never came) gives no figures, which read "n/a", and the round goes on."""
    try:
        result = measure()
    except Exception as e:  # noqa: BLE001 - any failure of one run loses that run only
        print(f"  {who} {run}: n/a ({type(e).__name__}: {str(e)[:120]})", flush=True)
        return {"threads": {}}
    shown = ", ".join(f"{k} {fmt(v)}" for k, v in result.items() if k != "threads")
    print(f"  {who} {run}: {shown}", flush=True)
    return result


ROWS = (
    # key, label, unit, target, Nello's figure, the bare page's figure
    ("breathing", "pictures/s while breathing", "/s", "≥ 12", "shown", "pictures"),
    ("writing", "pictures/s while writing", "/s", "≥ 12", "hidden", "writing"),
    ("cpu", "CPU breathing, whole tree", "%", "≤ 5 %", "shown", "cpu"),
    ("wakeups", "wake-ups/s breathing", "/s", "", "shown", "wakeups"),
    ("rest cpu", "CPU at rest (no animations)", "%", "≤ 1 %", "still", "cpu"),
    ("rest wakeups", "wake-ups/s at rest", "/s", "", "still", "wakeups"),
    ("hidden cpu", "CPU hidden, whole tree", "%", "≤ 0.5 %", "hidden", "cpu"),
    ("hidden wakeups", "wake-ups/s hidden", "/s", "", "hidden", "wakeups"),
    ("first", "first frame from exec, first start", "s", "≤ 0.5 s", "shown", "first"),
    ("later first", "first frame from exec, a later one", "s", "≤ 0.5 s", "later", "first"),
    ("pss", "PSS, four start windows", "MiB", "≤ 250 MiB", "shown", "pss"),
    ("pss anon", "  of it their own (anonymous)", "MiB", "", "shown", "pss anon"),
)


def main():
    os.makedirs(OUT, exist_ok=True)
    build_floor()
    screen = Screen()
    # The backdrop on screen before anything is timed: a first start saw the bare root as drawn.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and (screen.changed_pixels(companion_region(screen)) or
                                           screen.changed_pixels(FLOOR_REGION)):
        time.sleep(0.02)
    # The pointer far from both windows, so Nello has no cursor to look at.
    subprocess.run(["xdotool", "mousemove", "640", "40"], check=False)
    if FIRST_ONLY:
        return first_frames_only(screen)
    if MEMORY_ONLY:
        return memory_only(screen)
    figures = [{key: [] for key, *_ in ROWS} for _ in SIDES]
    loads = []
    kinds = {run: tuple({} for _ in SIDES) for run in STATES}
    for n in range(ROUNDS):
        print(f"round {n + 1}:", flush=True)
        nello = {"shown": measured("Nello", "shown", lambda: shown_run(screen, [BINARY], companion_region(screen))),
                 "still": measured("Nello", "at rest", lambda: still_run(screen, [BINARY], companion_region(screen))),
                 "hidden": measured("Nello", "hidden", lambda: quillet_hidden_run(screen)),
                 "later": measured("Nello", "a later start",
                                   lambda: {"first": later_start_run(screen, [BINARY], companion_region(screen))})}
        # The floors draw the same images as often as Nello was seen drawing them.
        seen = nello["shown"].get("pictures")
        fps = max(1, round(seen)) if seen else 16
        floor = {"shown": measured("bare page", "shown", lambda: shown_run(screen, floor_page(fps), FLOOR_REGION)),
                 "still": measured("bare page", "at rest", lambda: still_run(screen, floor_page(0), FLOOR_REGION)),
                 "hidden": measured("bare page", "hidden", floor_hidden_run)}
        floor["later"] = floor["shown"]
        native = {"shown": measured("native", "shown", lambda: shown_run(screen, native_floor(fps), FLOOR_REGION)),
                  "still": measured("native", "at rest", lambda: still_run(screen, native_floor(0), FLOOR_REGION)),
                  "hidden": measured("native", "hidden",
                                     lambda: floor_hidden_run(native_floor(0, "--hide-after", "3000")))}
        native["later"] = native["shown"]
        loads.append(os.getloadavg()[0])
        for side, result in enumerate((nello, floor, native)):
            for run in STATES:
                for kind, rate in result[run]["threads"].items():
                    kinds[run][side].setdefault(kind, []).append(rate)
            for key, _, _, _, run, figure in ROWS:
                figures[side][key].append(result[run].get(figure))
        print(f"round {n + 1} (load {loads[-1]:.1f}, floors at {fps} pictures/s): " + ", ".join(
            f"{key} {' / '.join(fmt(f[key][-1]) for f in figures)}" for key, *_ in ROWS), flush=True)
    print(f"\nmedians of {ROUNDS} rounds, {SECONDS:.0f} s windows, load average "
          f"{min(loads):.1f}–{max(loads):.1f} on {os.cpu_count()} cores")
    print(f"{'figure':34s} {'Nello':>10s} {'bare page':>12s} {'native':>12s} {'× page':>7s} {'× native':>8s} "
          f"{'target':>10s}")
    for key, label, unit, target, _, _ in ROWS:
        a, b, c = (median(f[key]) for f in figures)
        print(f"{label:34s} {fmt(a):>7s} {unit:3s} {fmt(b):>8s} {unit:3s} {fmt(c):>8s} {unit:3s} "
              f"{ratio(a, b):>7s} {ratio(a, c):>8s} {target:>10s}")
    print_thread_kinds(kinds)
    return 0


def ratio(a, b):
    return f"{a / b:.2f}" if a == a and b == b and b else ""


# The runs whose wake-ups are told by thread: breathing, at rest and hidden.
STATES = {"shown": "breathing", "still": "at rest", "hidden": "hidden"}
SIDES = ("Nello", "bare page", "native")


def print_thread_kinds(kinds):
    """Medians of the wake-ups a second and the % of one core of each kind of thread (a round
    without it counts 0), Nello's beside the bare page's and the native floor's, the busiest
    first."""
    for run, label in STATES.items():
        rows = []
        for kind in set().union(*kinds[run]):
            figures = [[statistics.median([r[i] for r in side.get(kind, [])]
                                          + [0] * (ROUNDS - len(side.get(kind, []))))
                        for side in kinds[run]] for i in (0, 1)]
            if max(figures[0]) >= 0.5 or max(figures[1]) >= 0.05:
                rows.append((figures, kind))
        rows.sort(key=lambda r: (-max(r[0][1]), -max(r[0][0]), r[1]))
        print(f"\nby thread, {label}: wake-ups/s {'Nello':>8s} {'bare page':>10s} {'native':>8s}"
              f"   % CPU {'Nello':>7s} {'bare page':>10s} {'native':>8s}")
        for (rates, cpus), kind in rows:
            print(f"  {kind:38s} {rates[0]:8.1f} {rates[1]:10.1f} {rates[2]:8.1f}"
                  f"         {cpus[0]:7.2f} {cpus[1]:10.2f} {cpus[2]:8.2f}")


def fmt(value):
    return "n/a" if value is None or value != value else f"{value:.2f}"


if __name__ == "__main__":
    sys.exit(main())
