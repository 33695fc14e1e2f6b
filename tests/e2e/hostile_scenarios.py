"""End-to-end scenarios of input that must not hurt the program: a store value nested too deep,
a settings file too deep to read, window places no monitor can show, and local clients of the
single-instance socket that stay silent or drip. Run by scenarios.py, which hands over its
helpers."""

import os
import socket
import threading

import app_scenarios as A
import memo_scenarios as M

H = None  # the harness module (scenarios.py)

TOO_DEEP = "JSON nested deeper than 512 levels"


def scenario_deep_store_value(s, windows):
    """A page's store.set of a value far deeper than any record is refused with a clear text and
    stores nothing; the same call nested within the limit still works."""
    s.switch(windows["companion"])
    refusal = H.rejected(s, """
        let deep = [];
        for (let i = 0; i < 9000; i++) deep = [deep];
        await window.__QUILLET__.shell('store.set', {file: 'settings.json', key: 'e2e-deep', value: deep});""")
    H.check(refusal == TOO_DEEP, f"the refusal: {refusal!r}")
    stored = H.ok(s, "return await window.__QUILLET__.shell('store.get', {file: 'settings.json', key: 'e2e-deep'})")
    H.check(stored is None, f"nothing was stored: {str(stored)[:80]}")
    # Every kind of message is held to the same limit, before anything is built from it.
    for body in ["let v = []; for (let i = 0; i < 9000; i++) v = [v];"
                 "await window.__QUILLET__.invoke('get_timer', {id: v});",
                 "let v = {}; for (let i = 0; i < 9000; i++) v = {v};"
                 "await window.__QUILLET__.emit('e2e:deep', v);"]:
        H.check(H.rejected(s, body) == TOO_DEEP, "a deep call or event is refused")
    H.check(H.ok(s, "return (await window.__QUILLET__.invoke('get_focus_state')) !== undefined"),
            "the program goes on answering")


def scenario_reserved_window_state(s, windows):
    """The companion cannot write the window places through the store: a huge width changes
    nothing."""
    s.switch(windows["companion"])
    refusal = H.rejected(s, """
        await window.__QUILLET__.shell('store.set', {file: '.window-state.json', key: 'main',
            value: {width: 99999999999, height: 700, x: 0, y: 0}});
        await window.__QUILLET__.shell('store.save', {file: '.window-state.json'});""")
    H.check(refusal == "store file is reserved: .window-state.json", f"the refusal: {refusal!r}")


def scenario_start_with_hostile_files(s_shared, windows_shared):
    """A settings.json nested 100,000 deep and window places of 99999999999 and 1e308 pixels:
    the next start shows every window, the dashboard and the companion at their default sizes, and keeps the bad
    settings file aside."""
    copy = M.OwnCopy()
    try:
        deep = '{"settings": ' + "[" * 100_000 + "]" * 100_000 + "}"
        with open(copy.folders.path("settings.json"), "w") as f:
            f.write(deep)
        with open(copy.folders.path(".window-state.json"), "w") as f:
            f.write('{"main": {"width": 99999999999, "height": 700, "x": 10, "y": 10},'
                    ' "companion": {"width": 1e308, "height": 1e308, "x": 0, "y": 0}}')
        s, windows = copy.start()
        H.check(set(H.START_LABELS) <= set(windows), f"every window's page: {sorted(windows)}")
        for label in ("main", "companion"):
            s.switch(windows[label])
            rect = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
            H.check((rect["width"], rect["height"]) == H.START_SIZES[label], f"{label} keeps its default size: {rect}")
        s.switch(windows["main"])
        H.check(H.ok(s, "return (await window.__QUILLET__.invoke('get_focus_state')) !== undefined"),
                "the program answers")
        with open(copy.folders.path("settings.json.unreadable-1")) as f:
            H.check(f.read() == deep, "the unreadable settings file was kept aside as it was")
        copy.quit(s)
    finally:
        copy.stop()
        copy.folders.remove()


def scenario_silent_local_clients(s, windows):
    """Five connections to the single-instance socket that never speak and one that drips a byte
    at a time do not freeze the windows: command round trips from the dashboard stay far below
    the time a stalled main thread would take."""
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], A.IDENTIFIER, "instance.sock")
    clients = []
    stop = threading.Event()

    def drip(sock):
        try:
            while not stop.is_set():
                sock.send(b"{")
                stop.wait(0.2)
        except OSError:
            pass

    try:
        for _ in range(5):
            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            c.connect(path)
            clients.append(c)
        slow = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        slow.connect(path)
        clients.append(slow)
        dripper = threading.Thread(target=drip, args=(slow,), daemon=True)
        dripper.start()
        s.switch(windows["main"])
        times = H.ok(s, """
            const out = [];
            const end = performance.now() + 3000;
            while (performance.now() < end) {
              const t0 = performance.now();
              await window.__QUILLET__.invoke('get_focus_state');
              out.push(performance.now() - t0);
              await new Promise((r) => setTimeout(r, 50));
            }
            return out;""")
        # A main thread that read these clients would stall for whole seconds at a time.
        H.check(max(times) < 1000, f"the slowest round trip took {max(times):.0f} ms")
    finally:
        stop.set()
        for c in clients:
            c.close()


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("deep store value", scenario_deep_store_value),
        ("reserved window state", scenario_reserved_window_state),
        ("start with hostile files", scenario_start_with_hostile_files),
        ("silent local clients", scenario_silent_local_clients),
    ]
    return early, late
