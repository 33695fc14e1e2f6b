"""End-to-end scenarios of the shell, run by tests/e2e/run under Xvfb.

Usage: scenarios.py <quillet binary> <output folder> [scenario...]
       scenarios.py --list
"""

import importlib
import json
import os
import signal
import struct
import subprocess
import sys
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import waits  # noqa: E402
import xscreen  # noqa: E402
from waits import Failure, holds, wait_until  # noqa: E402,F401
from webdriver import Driver, Session, WebDriverError  # noqa: E402

LISTING = sys.argv[1:2] == ["--list"]
BINARY = "" if LISTING else os.path.realpath(sys.argv[1])
OUT = "" if LISTING else sys.argv[2]
ONLY = set() if LISTING else set(sys.argv[3:])

START_LABELS = ["main", "companion", "companion-menu", "companion-list"]
START_SIZES = {"main": (800, 600), "companion": (160, 180), "companion-menu": (420, 116),
               "companion-list": (260, 340)}


def check(cond, what):
    if not cond:
        raise Failure(what)


def run_js(session, body, *args):
    """Runs an async function body in the page; answers ("ok", value) or ("err", reason)."""
    script = ("const done = arguments[arguments.length - 1];"
              "const args = Array.prototype.slice.call(arguments, 0, -1);"
              "(async (...args) => {" + body + "})(...args).then("
              "v => done({ok: true, v: v === undefined ? null : v}),"
              "e => done({ok: false, e: e instanceof Error ? 'Error: ' + e.message : e}));")
    r = session.execute_async(script, *args)
    return ("ok", r["v"]) if r["ok"] else ("err", r["e"])


def ok(session, body, *args):
    kind, value = run_js(session, body, *args)
    check(kind == "ok", f"expected success, got rejection {value!r} for: {body}")
    return value


def rejected(session, body, *args):
    kind, value = run_js(session, body, *args)
    check(kind == "err", f"expected a rejection, got {value!r} for: {body}")
    return value


def by_label(session):
    """Maps each window's label to its WebDriver handle, once every page has its bridge."""
    def collect():
        out = {}
        for h in session.handles():
            session.switch(h)
            label = session.execute("return window.__QUILLET__ ? window.__QUILLET__.label : null")
            if label:
                out[label] = h
        return out if len(out) == len(session.handles()) else None
    return wait_until(collect, what="the bridge in every window")


def end_programs(driver):
    """Asks every copy of the program under a driver of its own to end (SIGTERM)."""
    for p in descendants(driver.proc.pid):
        try:
            if os.path.realpath(f"/proc/{p}/exe") == BINARY:
                os.kill(p, signal.SIGTERM)
        except OSError:
            pass


def start_pages(session, what="the own copy's pages"):
    """Every start window's handle by label, once a freshly started copy has opened them all."""
    def pages():
        try:
            found = by_label(session)
        except Failure:
            return None
        return found if all(label in found for label in START_LABELS) else None
    return wait_until(pages, timeout=60, what=what)


DRIVER_PID = None


def quillet_pids():
    """The program's processes started by our driver (never anyone else's)."""
    pids = []
    for p in descendants(DRIVER_PID):
        try:
            if os.path.realpath(f"/proc/{p}/exe") == BINARY:
                pids.append(p)
        except OSError:
            pass
    return pids


def children(pid):
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(p))
        except (OSError, IndexError, ValueError):
            pass
    return out


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        for c in children(todo.pop()):
            out.append(c)
            todo.append(c)
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def read_png(path):
    """Decodes an 8-bit RGB/RGBA PNG into (width, height, rows of (r, g, b))."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", chunk[:10])
            check(depth == 8 and color in (2, 6), "unexpected PNG format")
            bpp = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def leftovers(session, windows, label):
    """What scenarios added to a window's page and left there: every element they add has an id
    that begins with "e2e-"."""
    session.switch(windows[label])
    return session.execute("return [...document.querySelectorAll('[id^=\"e2e-\"]')].map((e) => e.id)")


def check_clean(session, windows, labels=("companion",)):
    """A photograph shows the program, nothing a scenario drew into its pages."""
    for label in labels:
        left = leftovers(session, windows, label)
        check(not left, f"{label} holds what a scenario left in its page: {left}")


# How long the pixels of a photographed box must stay the same before it counts as settled: a few
# of the compositor's frames, more on a busy machine, where it puts them up later (up to half a
# second, so a clock that ticks every second still leaves room).
STEADY_S = 0.2


def screen_steady(box, what="the screen to settle", display=None, timeout=10, ready=None):
    """Waits until `box` (x, y, width, height) of the screen shows the same pixels over STEADY_S
    (scaled) and, if given, `ready(pixels)` holds, pixels being `box` sampled every second pixel
    of every second row (xscreen.grab_sampled): how a photograph waits for the compositor once
    the page has drawn. Only for what keeps still (an animated Nello never does)."""
    with xscreen.Screen(display) as x:
        box = x.clip(*box)

        def settled():
            first = x.grab_sampled(*box, 2)
            if ready is not None and not ready(first):
                return False
            try:
                holds(lambda: x.grab_sampled(*box, 2) == first, min(STEADY_S * waits.SCALE, 0.5), what)
            except Failure:
                return False
            return True
        wait_until(settled, timeout, what)


def screen_shot(name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", "root", "-depth", "8", "PNG24:" + path], check=True, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


# ---- scenarios ---------------------------------------------------------------------------------

def scenario_window_set(s, windows):
    check(sorted(windows) == sorted(START_LABELS), f"windows at start: {sorted(windows)}")
    s.switch(windows["main"])
    labels = ok(s, "return await window.__QUILLET__.shell('window.labels')")
    check(labels == START_LABELS, f"labels in manifest order: {labels}")
    for label in START_LABELS:
        s.switch(windows[label])
        rect = ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
        check((rect["width"], rect["height"]) == START_SIZES[label], f"{label} size {rect}")
        if label == "companion":
            # Nello shows himself once his images are ready, without taking the focus.
            wait_until(lambda: ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                       what="the companion to show itself")
            check(ok(s, "return await window.__QUILLET__.shell('window.isFocused')") is False,
                  "the companion did not take the focus")
        else:
            check(ok(s, "return await window.__QUILLET__.shell('window.isVisible')") is False,
                  f"{label} is hidden at start")


def scenario_round_trip(s, windows):
    for label in START_LABELS:
        s.switch(windows[label])
        reason = rejected(s, "return await window.__QUILLET__.invoke('no_such_command', {})")
        check(reason == "command not found: no_such_command", f"{label}: unknown command: {reason!r}")
        status = ok(s, "return await window.__QUILLET__.invoke('get_game_mode')")
        check(isinstance(status, dict) and "revision" in status, f"{label}: a known command answers: {status!r}")
        # The label is the sending view's: a label in the payload changes nothing.
        rect = ok(s, "return await window.__QUILLET__.shell('window.outerRect', {})")
        check((rect["width"], rect["height"]) == START_SIZES[label], f"{label}: own rect")


def scenario_permissions(s, windows):
    s.switch(windows["companion"])
    reason = rejected(s, "return await window.__QUILLET__.shell('window.hide')")
    check(reason == "shell operation window.hide is not allowed", f"companion hide: {reason!r}")
    reason = rejected(s, "return await window.__QUILLET__.shell('window.setTitle', {title: 'x'})")
    check(reason == "shell operation window.setTitle is not allowed", f"companion title: {reason!r}")
    rejected(s, "return await window.__QUILLET__.shell('notification.show', {title: 'a', body: 'b'})")
    s.switch(windows["main"])
    reason = rejected(s, "return await window.__QUILLET__.shell('opener.openUrl', {url: 'file:///etc/passwd'})")
    check("not allowed to open url" in reason, f"opener refuses file urls: {reason!r}")
    reason = rejected(s, "return await window.__QUILLET__.shell('store.get', {file: '../x.json', key: 'a'})")
    check("not allowed" in reason, f"store name confinement: {reason!r}")
    ok(s, "await window.__QUILLET__.shell('store.set', {file: 'e2e.json', key: 'k', value: {n: 1}});"
          "await window.__QUILLET__.shell('store.save', {file: 'e2e.json'});")
    s.switch(windows["companion"])
    value = ok(s, "return await window.__QUILLET__.shell('store.get', {file: 'e2e.json', key: 'k'})")
    check(value == {"n": 1}, f"a store file is shared by every window: {value!r}")
    path = os.path.join(os.environ["XDG_DATA_HOME"], "dev.vantorel.quillet", "e2e.json")
    with open(path) as f:
        check(json.load(f) == {"k": {"n": 1}}, "saved store file")


def scenario_events(s, windows):
    s.switch(windows["main"])
    ok(s, "window.__got = []; window.__QUILLET__.listen('e2e:ping', (p, m) => window.__got.push([p, m]));")
    s.switch(windows["companion"])
    got = ok(s, """
        const seen = new Promise((resolve) => {
          window.__QUILLET__.listen('e2e:ping', (payload, meta) => resolve([payload, meta]));
        });
        await window.__QUILLET__.emit('e2e:ping', {n: 7});
        return await seen;""")
    check(got == [{"n": 7}, {"event": "e2e:ping", "source": "companion"}], f"sender receives its own event: {got}")
    s.switch(windows["main"])
    got = wait_until(lambda: s.execute("return window.__got.length ? window.__got : null"), what="event in main")
    check(got == [[{"n": 7}, {"event": "e2e:ping", "source": "companion"}]], f"main receives it: {got}")
    # To one window only.
    ok(s, "window.__only = []; window.__QUILLET__.listen('e2e:only', (p) => window.__only.push(p));")
    s.switch(windows["companion-list"])
    ok(s, "window.__only = []; window.__QUILLET__.listen('e2e:only', (p) => window.__only.push(p));")
    s.switch(windows["companion"])
    ok(s, "await window.__QUILLET__.emitTo('companion-list', 'e2e:only', 'x')")
    s.switch(windows["companion-list"])
    wait_until(lambda: s.execute("return window.__only.length === 1"), what="emitTo delivery")
    s.switch(windows["main"])
    holds(lambda: s.execute("return window.__only.length") == 0, 0.3, "emitTo reaches only its target")


def scenario_navigation(s, windows):
    s.switch(windows["main"])
    before = s.url()
    check(before.startswith("quillet://localhost/"), f"page url {before}")
    s.execute("window.location.href = 'https://example.invalid/'; return null")
    holds(lambda: check(s.url() == before, f"foreign navigation refused: {s.url()}") is None, 0.5)
    opened = s.execute("return window.open('https://example.invalid/') === null")
    check(opened, "window.open to another origin yields nothing")
    try:
        s.navigate("https://example.invalid/", timeout=3)
    except (OSError, WebDriverError):
        pass
    check(s.url() == before, f"driver navigation refused: {s.url()}")
    check(s.execute("return !!window.__QUILLET__"), "the page keeps its bridge")
    # A frame inside the page is not one of our top-level documents: its calls never run.
    outcome = ok(s, """
        const heard = new Promise((resolve) => {
          window.addEventListener('message', (e) => resolve(e.data));
          setTimeout(() => resolve('no answer'), 1500);
        });
        const f = document.createElement('iframe');
        f.src = 'data:text/html,<script>' +
          'window.webkit.messageHandlers.quillet.postMessage(JSON.stringify(' +
          '{kind: "invoke", cmd: "no_such_command", args: {}}))' +
          '.then((r) => parent.postMessage(["reply", r], "*"), (e) => parent.postMessage(["error", String(e)], "*"));' +
          '</script>';
        document.body.appendChild(f);
        const result = await heard;
        f.remove();
        return result;""")
    check(outcome == "no answer" or "command not found" not in json.dumps(outcome),
          f"a frame's call is refused: {outcome!r}")
    print(f"      frame call: {outcome!r}")


def scenario_one_web_process(s, windows):
    # A window made later joins the same web process and is a page of its own.
    s.switch(windows["main"])
    ok(s, "await window.__QUILLET__.shell('window.create', {label: 'memo-e2e', url: 'index.html#/memo/e2e',"
          " title: 'Memo', width: 320, height: 400, visible: false})")
    check(ok(s, "return await window.__QUILLET__.shell('window.exists', {label: 'memo-e2e'})") is True,
          "the new window exists")
    reason = rejected(s, "return await window.__QUILLET__.shell('window.create', {label: 'memo-e2e',"
                         " url: 'index.html', title: 'x', width: 10, height: 10})")
    check(reason == "window exists", f"a label is used once: {reason!r}")
    memo = wait_until(lambda: by_label(s).get("memo-e2e"), what="the memo window's page")
    s.switch(memo)
    check(ok(s, "return window.__QUILLET__.label") == "memo-e2e", "the new page knows its label")
    ok(s, "await window.__QUILLET__.shell('window.setTitle', {title: 'Groceries'})")
    pids = quillet_pids()
    check(len(pids) == 1, f"one quillet process: {pids}")
    web = [p for p in descendants(pids[0]) if process_name(p).startswith("WebKitWebProces")]
    check(len(web) == 1, f"one web process for every window: {web}")
    ok(s, "window.__QUILLET__.shell('window.close'); return null")
    s.switch(windows["main"])
    wait_until(lambda: ok(s, "return await window.__QUILLET__.shell('window.labels')") == START_LABELS,
               what="the memo window to go")


def scenario_second_instance(s, windows):
    s.switch(windows["companion-list"])
    visible = "return await window.__QUILLET__.shell('window.isVisible', {label: 'companion'})"
    # Nello is on screen since the start: hide him so the second launch has something to bring back.
    ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")
    wait_until(lambda: ok(s, visible) is False, what="the companion hidden before")
    # The second copy's data folder holds a file that is no database: it hands over before it
    # would open one.
    import tempfile
    with tempfile.TemporaryDirectory() as data:
        os.makedirs(os.path.join(data, "dev.vantorel.quillet"))
        with open(os.path.join(data, "dev.vantorel.quillet", "quillet.db"), "w") as f:
            f.write("not a database")
        started = time.monotonic()
        r = subprocess.run([BINARY], timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           env=dict(os.environ, XDG_DATA_HOME=data))
    err = r.stderr.decode(errors="replace")
    check(r.returncode == 0, f"a second copy ends with 0: {r.returncode} {err[-300:]!r}")
    check("DB" not in err, f"the second copy opened no database: {err[-300:]!r}")
    check(time.monotonic() - started < 10, "a second copy ends quickly")
    check(len(quillet_pids()) == 1, "the first copy keeps running")
    wait_until(lambda: ok(s, visible), what="the first copy's companion brought forward")


def scenario_screenshots(s, windows):
    places = {"main": (0, 0), "companion": (720, 40), "companion-menu": (840, 260),
              "companion-list": (880, 400)}
    # The companion draws a disc on a clear page: around it the window must show what is below.
    s.switch(windows["companion"])
    ok(s, """
        document.documentElement.style.background = 'transparent';
        document.body.style.background = 'transparent';
        document.body.style.margin = '0';
        const d = document.createElement('div');
        d.id = 'e2e-screenshot-disc';
        d.style.cssText = 'position:fixed;left:40px;top:50px;width:80px;height:80px;' +
                          'border-radius:50%;background:rgb(220,40,30)';
        document.body.appendChild(d);""")
    # Every window is placed from the companion, which holds that permission.
    s.switch(windows["companion"])
    for label in START_LABELS:
        x, y = places[label]
        ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: args[1], y: args[2]})",
           label, x, y)
    def disc_shown(pixels):
        # The middle of the disc's 60 px box, sampled every second pixel of every second row.
        v = pixels[15 * 30 + 15]
        return (v >> 16) & 255 > 180 and (v >> 8) & 255 < 90 and v & 255 < 90

    def show(labels):
        for label in labels:
            s.switch(windows[label])
            ok(s, "await window.__QUILLET__.shell('window.show')")
        # The first frame after a show comes a little later.
        for label in labels:
            s.switch(windows[label])
            ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        # Then the compositor puts them on the screen: what lies below the companion's place,
        # or the disc, drawn where Nello might move.
        cx, cy = places["companion"]
        if "companion" in labels:
            screen_steady((cx + 50, cy + 60, 60, 60), "the companion's disc on the screen", ready=disc_shown)
        else:
            screen_steady((cx, cy, 160, 180), "what lies below the companion's place on the screen")

    try:
        # Nello shows himself at start: the picture of what lies below him is taken without him
        # (the quick list may hide windows).
        s.switch(windows["companion-list"])
        ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")
        show([l for l in START_LABELS if l != "companion"])
        _, _, below = read_png(screen_shot("without-companion.png"))
        show(["companion"])
        _, _, px = read_png(screen_shot("windows.png"))
        cx, cy = places["companion"]
        disc = px[cy + 90][cx + 80]
        check(disc[0] > 180 and disc[1] < 90 and disc[2] < 90, f"companion disc drawn: {disc}")
        # The companion straddles the edge of "main": around its disc, what lies below shows through.
        for dx, dy in ((3, 3), (156, 3), (3, 176), (156, 176)):
            check(px[cy + dy][cx + dx] == below[cy + dy][cx + dx],
                  f"see-through at +{dx},+{dy}: {px[cy + dy][cx + dx]} vs {below[cy + dy][cx + dx]}")
    finally:
        # The disc goes whatever happened, so nothing later photographs it.
        s.switch(windows["companion"])
        ok(s, "document.getElementById('e2e-screenshot-disc')?.remove()")
    # Each window as it is, Nello without the disc.
    s.switch(windows["companion"])
    ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    check_clean(s, windows, START_LABELS)
    for label in START_LABELS:
        s.switch(windows[label])
        shot = s.screenshot()
        if shot:
            import base64
            with open(os.path.join(OUT, f"window-{label}.png"), "wb") as f:
                f.write(base64.b64decode(shot))
    # Nello takes the pointer again, and the two panels, hidden at start, hide again
    # (see-through, they would still catch the clicks meant for what lies below).
    for label in ("companion-menu", "companion-list"):
        s.switch(windows[label])
        ok(s, "await window.__QUILLET__.shell('window.hide')")


SCENARIOS = [
    ("window set", scenario_window_set),
    ("round trip", scenario_round_trip),
    ("permissions", scenario_permissions),
    ("events", scenario_events),
    ("navigation", scenario_navigation),
    ("one web process", scenario_one_web_process),
    ("second instance", scenario_second_instance),
    ("screenshots", scenario_screenshots),
]

# Each area's scenarios live in a module of its own (<area>_scenarios.py): the older modules in
# their established order, then any other in name order.
_ESTABLISHED = ["frontend_scenarios", "update_scenarios", "app_scenarios", "companion_scenarios"]
_HERE = os.path.dirname(os.path.abspath(__file__))
_OTHERS = sorted(
    f[:-3] for f in os.listdir(_HERE) if f.endswith("_scenarios.py") and f[:-3] not in _ESTABLISHED
)
for _name in _ESTABLISHED + _OTHERS:
    _early, _late = importlib.import_module(_name).scenarios(sys.modules[__name__])
    SCENARIOS[1:1] = _early
    SCENARIOS += _late


def main():
    global DRIVER_PID
    names = [name for name, _ in SCENARIOS]
    if LISTING:
        print("\n".join(names))
        return 0
    unknown = sorted(ONLY - set(names))
    if unknown:
        # A misspelt name would otherwise run nothing and pass.
        print("e2e: no scenario named " + ", ".join(repr(n) for n in unknown) + "; the scenarios are:",
              file=sys.stderr)
        print("\n".join(names), file=sys.stderr)
        return 2
    driver = Driver(os.path.join(OUT, "quillet.log"))
    DRIVER_PID = driver.proc.pid
    failures = 0
    try:
        session = Session(driver, BINARY)
        try:
            windows = by_label(session)
            for name, fn in SCENARIOS:
                if ONLY and name not in ONLY:
                    continue
                started = time.monotonic()
                try:
                    fn(session, windows)
                    print(f"ok    {name} ({time.monotonic() - started:.1f} s)")
                except Exception as e:  # noqa: BLE001 - a scenario's own fault fails it, not the run
                    failures += 1
                    print(f"FAIL  {name}: {e}")
                    if not isinstance(e, Failure):
                        traceback.print_exc()
                    try:
                        screen_shot("fail-" + name.replace(" ", "-") + ".png")
                    except (OSError, subprocess.SubprocessError):
                        pass
        finally:
            session.delete()
    finally:
        for pid in quillet_pids():
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        driver.stop()
    print(f"e2e: {failures} failed; screenshots in {OUT}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
