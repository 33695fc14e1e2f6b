"""Whole-process figures of Quillet beside a floor program measured in the same run.

The floor (bench/floor/floor_shell.c) is a bare GTK/WebKitGTK program with four related views of
Quillet's start sizes and a bare reply handler. For each program: first frame of the
companion-sized window from exec, PSS of the process tree with the four start windows, idle CPU
and wake-ups per second by thread over quiet minutes with the companion shown and with every
window hidden; then the year query over 1,000 recurring series timed inside the page, beside the
floor answering the same text. Run by bench/process_run under the e2e harness (Xvfb, compositor,
private bus, throwaway folders). Prints figures; never fails on them.
QUILLET_BENCH_FIRST_ONLY=N measures only the first frame, N rounds of both programs, each start
with fresh folders.
"""

import ctypes
import ctypes.util
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import scenarios as S  # noqa: E402
from webdriver import Driver, Session  # noqa: E402

from proc_sample import HZ, pss_mib, terminate, threads, tree  # noqa: E402

FLOOR = os.environ.get("QUILLET_FLOOR") or os.path.join(os.path.dirname(S.BINARY), "floor_shell")
IDLE_SECONDS = int(os.environ.get("QUILLET_BENCH_IDLE", "60"))
FIRST_ONLY_ROUNDS = int(os.environ.get("QUILLET_BENCH_FIRST_ONLY", "0"))
SETTLE_SECONDS = 10
QUERIES = 20
SERIES = 1000
COMPANION_SIZE = (160, 180)

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


_display = _x11.XOpenDisplay(None)
_root = _x11.XDefaultRootWindow(_display)


def grab(x, y, w, h):
    """The screen's pixels of a rectangle, as bytes (what the compositor shows)."""
    ptr = _x11.XGetImage(_display, _root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not ptr:
        return b""
    image = _XImage.from_address(ptr)
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    _x11.XFree(image.data)
    _x11.XFree(ptr)
    return data


def windows_of_size(size):
    """(x, y) of every top-level window with this size, mapped or not."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = []
    for w, h, x, y in re.findall(r"\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", out):
        if (int(w), int(h)) == size:
            found.append((int(x), int(y)))
    return found


def first_frame_ms(started, screen_before, timeout=20):
    """Milliseconds from `started` until a companion-sized window shows pixels of its own."""
    w, h = COMPANION_SIZE
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for x, y in windows_of_size(COMPANION_SIZE):
            if x < 0 or y < 0 or x + w > 1280 or y + h > 800:
                continue
            now = grab(x, y, w, h)
            before = b"".join(screen_before[(y + r) * 1280 * 4 + x * 4:(y + r) * 1280 * 4 + (x + w) * 4]
                              for r in range(h))
            if now and now != before:
                return (time.monotonic() - started) * 1000
        time.sleep(0.005)
    return None


def idle(pids, seconds):
    """CPU (% of one core) and wake-ups per second by thread name over a quiet stretch."""
    before = threads(pids)
    time.sleep(seconds)
    after = threads(pids)
    ticks = 0
    by_name = {}
    for key, (t1, s1) in after.items():
        t0, s0 = before.get(key, (0, 0))
        ticks += max(0, t1 - t0)
        name = (key[0], key[1])
        rate, count = by_name.get(name, (0, 0))
        by_name[name] = (rate + max(0, s1 - s0) / seconds, count + 1)
    return ticks / HZ / seconds * 100, by_name


def total_wakeups(wakeups):
    return sum(rate for rate, _ in wakeups.values())


def print_idle(what, cpu, wakeups):
    print(f"  {what}: CPU {cpu:.2f} % of one core, {total_wakeups(wakeups):.1f} wake-ups/s")
    for (proc, name), (rate, count) in sorted(wakeups.items(), key=lambda kv: -kv[1][0]):
        if rate >= 0.5:
            print(f"      {proc:16s} {name:18s} x{count:<3d} {rate:6.1f}/s")


def measure(label, argv, env, hide):
    """First frame, PSS, idle shown and hidden of one program started fresh."""
    screen = grab(0, 0, 1280, 800)
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    figures = {"first frame ms": first_frame_ms(started, screen)}
    time.sleep(SETTLE_SECONDS)
    pids = tree(proc.pid)
    figures["PSS MiB"] = pss_mib(pids)
    cpu, wakeups = idle(pids, IDLE_SECONDS)
    figures["idle shown %"], figures["wake-ups/s shown"] = cpu, total_wakeups(wakeups)
    print(f"{label}:")
    print_idle(f"companion shown, {IDLE_SECONDS} s", cpu, wakeups)
    hide(proc)
    time.sleep(SETTLE_SECONDS)
    cpu, wakeups = idle(tree(proc.pid), IDLE_SECONDS)
    figures["idle hidden %"], figures["wake-ups/s hidden"] = cpu, total_wakeups(wakeups)
    print_idle(f"every window hidden, {IDLE_SECONDS} s", cpu, wakeups)
    stop(proc)
    return figures


def hide_quillet(proc):
    import app_scenarios as A  # the tray's own item, clicked over D-Bus as a desktop's tray host would
    A.H = S
    with open(os.path.join(os.path.dirname(__file__), "..", "locales", "en.json"), encoding="utf-8") as f:
        label = json.load(f)["tray"]["toggleCompanion"]
    A.tray_click(proc.pid, label)


def hide_floor(proc):
    proc.stdin.write("hide\n")
    proc.stdin.flush()


def stop(proc):
    """Ends a started program, killing it when it does not end within 15 s."""
    proc.terminate()
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def plain_env():
    env = dict(os.environ)
    env.pop("QUILLET_AUTOMATION", None)
    return env


SEED = """
  const q = window.__QUILLET__;
  const zones = ['Asia/Seoul', 'America/New_York', 'Europe/Berlin'];
  const kinds = ['monthly', 'monthly', 'monthly', 'yearly', 'yearly', 'yearly', 'weekly', 'weekly', 'daily', 'daily'];
  const pad = (n) => String(n).padStart(2, '0');
  for (let i = args[0]; i < args[1]; i++) {
    const month = 1 + (i % 12), day = 1 + (i % 28), hour = 8 + (i % 10), minute = (i % 4) * 15;
    const date = `2024-${pad(month)}-${pad(day)}`;
    const frequency = kinds[i % 10];
    const weekday = (new Date(date + 'T00:00:00Z').getUTCDay() + 6) % 7;
    await q.invoke('save_calendar_event', {id: null, revision: 0, original: null, data: {
      calendarId: 'default', title: `Series ${i}`, description: 'Weekly planning with the team',
      location: 'Room 4', start: `${date}T${pad(hour)}:${pad(minute)}`,
      end: `${date}T${pad(hour + 1)}:${pad(minute)}`, allDay: false, timeZone: zones[i % 3],
      recurrence: {frequency, interval: frequency === 'weekly' ? 6 : frequency === 'daily' ? 30 : 1,
                   weekdays: frequency === 'weekly' ? [weekday] : [], until: null, count: null}}});
  }
  return true;
"""

QUERY = """
  const q = window.__QUILLET__;
  const range = {from: '2024-01-01', to: '2025-01-01', timeZone: 'Asia/Seoul', search: ''};
  // Shown, as for a person reading the calendar: a hidden page runs at a crawl.
  await q.shell('window.show');
  await new Promise((done) => setTimeout(done, 500));
  await q.invoke('query_calendar', range);
  const times = [];
  let answer = null;
  for (let i = 0; i < args[0]; i++) {
    const t0 = performance.now();
    answer = await q.invoke('query_calendar', range);
    times.push(performance.now() - t0);
  }
  return {times, text: JSON.stringify(answer)};
"""


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else None


def year_query():
    """Milliseconds of the year query timed in the page, and the answer's text."""
    driver = Driver(os.path.join(S.OUT, "process-bench.log"))
    S.DRIVER_PID = driver.proc.pid
    try:
        session = Session(driver, S.BINARY)
        windows = S.by_label(session)
        session.switch(windows["main"])
        for first in range(0, SERIES, 100):
            S.ok(session, SEED, first, min(SERIES, first + 100))
        r = S.ok(session, QUERY, QUERIES)
        session.delete()
        return median(r["times"]), r["text"]
    finally:
        terminate(S.quillet_pids())
        driver.stop()


def floor_query(text):
    path = os.path.join(S.OUT, "year-answer.json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    proc = subprocess.Popen([FLOOR, "--answer", path, "--query", str(QUERIES + 1)], env=plain_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    timer = threading.Timer(180, proc.kill)  # a floor that never answers reads "n/a"
    timer.start()
    try:
        for line in proc.stdout:
            if line.startswith("query "):
                times = [float(t) for t in line.split()[1:]][1:]  # the first warms the path
                return median(times)
        return None
    finally:
        timer.cancel()
        proc.terminate()
        proc.wait()


def fmt(value, unit):
    return "n/a" if value is None else f"{value:.1f}{unit}"


def fresh_env():
    """The harness's environment with folders of its own: every start is a first start."""
    root = tempfile.mkdtemp(prefix="process-bench-")
    env = plain_env()
    for var, name in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[var] = os.path.join(root, name)
        os.makedirs(env[var], mode=0o700)
    return root, env


def first_frame_once(argv):
    root, env = fresh_env()
    screen = grab(0, 0, 1280, 800)
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        return first_frame_ms(started, screen)
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def first_frames_only(rounds):
    ours, floor = [], []
    for n in range(rounds):
        floor.append(first_frame_once([FLOOR]))
        ours.append(first_frame_once([S.BINARY]))
        time.sleep(1)  # both gone from the screen before the next start
        print(f"round {n + 1}: quillet {fmt(ours[-1], ' ms')}, floor {fmt(floor[-1], ' ms')}", flush=True)

    def med(values):
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else None

    print(f"\nmedians of {rounds} rounds, load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'first frame of the companion':34s} {fmt(med(ours), ' ms'):>12s} {fmt(med(floor), ' ms'):>12s}")
    return 0


def main():
    if FIRST_ONLY_ROUNDS > 0:
        return first_frames_only(FIRST_ONLY_ROUNDS)
    print("measuring the floor", flush=True)
    floor = measure("floor", [FLOOR], plain_env(), hide_floor)
    print("measuring quillet", flush=True)
    quillet = measure("quillet", [S.BINARY], plain_env(), hide_quillet)
    print("the year query", flush=True)
    q_ms, text = year_query()
    f_ms = floor_query(text)
    print()
    print(f"{'figure':34s} {'quillet':>12s} {'floor':>12s}")
    rows = [("first frame of the companion", "first frame ms", " ms"),
            ("PSS, four start windows", "PSS MiB", " MiB"),
            (f"idle CPU, companion shown, {IDLE_SECONDS} s", "idle shown %", " %"),
            (f"idle CPU, all hidden, {IDLE_SECONDS} s", "idle hidden %", " %"),
            ("wake-ups/s, companion shown", "wake-ups/s shown", ""),
            ("wake-ups/s, all hidden", "wake-ups/s hidden", "")]
    for title, key, unit in rows:
        print(f"{title:34s} {fmt(quillet[key], unit):>12s} {fmt(floor[key], unit):>12s}")
    print(f"{'year query, 1,000 series, in page':34s} {fmt(q_ms, ' ms'):>12s} {fmt(f_ms, ' ms'):>12s}"
          f"   ({len(text) / 1e6:.1f} MB answer)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
