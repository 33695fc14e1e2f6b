"""End-to-end scenarios of what the native side keeps safe: answers and events that reach a page
with their keys in the order the records declare; a call with a repeated key refused before it
runs; timers that complete on time while the notification service hangs; SIGTERM and logind's
shutdown notice saving like Quit (a running focus stage, a memo window's typed text); the
start-up toast in the stored language. Run by scenarios.py, which hands over its helpers."""

import json
import os
import signal
import sqlite3
import subprocess
import tempfile
import time

import app_scenarios as A
import memo_scenarios as M
import page_input as P

H = None  # the harness module (scenarios.py)

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- stand-ins ----------------------------------------------------------------------------------

class PrivateBus:
    """A message bus of our own, for a copy of the program that must not share the run's buses."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, name)
        self.address = f"unix:path={self.path}"
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={self.address}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        H.wait_until(lambda: os.path.exists(self.path), what=f"the bus {name}")

    def stop(self):
        stop_process(self.proc)


class StandIn:
    """A stand-in service script (logind.py, notifications.py) that prints "ready"."""

    def __init__(self, args, env=None):
        self.out = tempfile.NamedTemporaryFile(prefix="quillet-standin-", delete=False)
        self.proc = subprocess.Popen(["/usr/bin/python3", *args], env=env, stdout=self.out,
                                     stderr=subprocess.DEVNULL)
        H.wait_until(lambda: b"ready" in open(self.out.name, "rb").read(), what=f"the stand-in {args[0]}")

    def stop(self):
        stop_process(self.proc)
        os.unlink(self.out.name)


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def notifications(mode, log, env=None):
    return StandIn([os.path.join(HERE, "notifications.py"), mode, log], env=env)


def toasts_in(log):
    try:
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


# ---- in the run's own program -------------------------------------------------------------------

def scenario_key_order(s, windows):
    """An answer and an event payload keep the declared key order inside the page (WebDriver
    reorders objects itself, so the order is read with JSON.stringify there)."""
    s.switch(windows["main"])
    timer = H.ok(s, """
        const t = await window.__QUILLET__.invoke('create_timer',
            {id: 'e2e-order', name: 'Tea', durationSeconds: 180});
        await window.__QUILLET__.invoke('delete_timer', {id: 'e2e-order'});
        return JSON.stringify(t);""")
    H.check(list(json.loads(timer, object_pairs_hook=lambda pairs: [k for k, _ in pairs])) ==
            ["id", "name", "durationSeconds", "remainingSeconds", "deadlineEpochMs", "status"],
            f"the timer record's keys: {timer}")
    started = H.ok(s, """
        const q = window.__QUILLET__;
        const heard = new Promise((resolve) => {
          const id = q.listen('focus:started', (payload) => { q.unlisten(id); resolve(JSON.stringify(payload)); });
        });
        const state = await q.invoke('start_focus', {input: {mode: 'focus', title: 'order',
            durationSeconds: 600, targetFocusSeconds: 1200}});
        const payload = await heard;
        await q.invoke('cancel_focus');
        await q.invoke('finish_focus_goal');
        return [JSON.stringify(state.goal), payload];""")
    keys = [list(json.loads(text, object_pairs_hook=lambda pairs: [k for k, _ in pairs])) for text in started]
    H.check(keys[0] == ["title", "targetFocusSeconds", "focusedSeconds", "status", "startedAt", "completedAt"],
            f"the focus goal's keys: {started[0]}")
    H.check(keys[1] == ["mode", "plannedDurationSeconds", "completedFocusCount", "goalTargetSeconds",
                        "focusedSeconds", "goalCompleted"], f"the focus:started payload's keys: {started[1]}")
    # A page's own event reaches the others in the order it was written.
    relayed = H.ok(s, """
        const q = window.__QUILLET__;
        const heard = new Promise((resolve) => {
          const id = q.listen('e2e:order', (payload) => { q.unlisten(id); resolve(JSON.stringify(payload)); });
        });
        await q.emit('e2e:order', {zeta: 1, alpha: {omega: 2, beta: 3}});
        return await heard;""")
    H.check(relayed == '{"zeta":1,"alpha":{"omega":2,"beta":3}}', f"a page's event as written: {relayed}")


def scenario_repeated_keys(s, windows):
    """A message posted straight to the bridge with a repeated key is refused and changes nothing."""
    s.switch(windows["main"])
    outcome = H.ok(s, """
        const q = window.__QUILLET__;
        const memo = await q.invoke('create_memo', {title: 'keep me'});
        const raw = '{"kind":"invoke","cmd":"delete_memo","args":{"id":"nope","id":' + JSON.stringify(memo.id) + '}}';
        const reply = JSON.parse(await window.webkit.messageHandlers.quillet.postMessage(raw));
        const still = await q.invoke('get_memo', {id: memo.id});
        await q.invoke('delete_memo', {id: memo.id});
        return [reply, still.title];""")
    H.check(outcome[0] == {"ok": False, "value": "duplicate field `id`"}, f"the refusal: {outcome[0]}")
    H.check(outcome[1] == "keep me", f"the memo is still there: {outcome[1]}")


def scenario_hung_notifications(s_shared, windows_shared):
    """With a notification service that takes every toast and never answers, timers still
    complete at their deadlines: no toast holds up the supervisor. In a copy of its own, with a
    session bus where the stand-in owns the notification name."""
    copy = M.OwnCopy()
    buses = []
    log = os.path.join(H.OUT, "hung-notifications.jsonl")
    if os.path.exists(log):
        os.remove(log)
    try:
        session = PrivateBus(copy.folders.root, "session_bus")
        buses.append(session)
        copy.folders.env["DBUS_SESSION_BUS_ADDRESS"] = session.address
        buses.append(notifications("silent", log, env=copy.folders.env))
        s, windows = copy.start()
        s.switch(windows["main"])
        started = time.monotonic()
        H.ok(s, """
            const q = window.__QUILLET__;
            for (const [id, seconds] of [['e2e-hung-1', 1], ['e2e-hung-2', 2], ['e2e-hung-3', 3]]) {
              await q.invoke('create_timer', {id, name: id, durationSeconds: seconds});
              await q.invoke('start_timer', {id});
            }""")

        def completed():
            return H.ok(s, """
                const out = [];
                for (const id of ['e2e-hung-1', 'e2e-hung-2', 'e2e-hung-3']) {
                  const t = await window.__QUILLET__.invoke('get_timer', {id});
                  if (t && t.status === 'completed') out.push(id);
                }
                return out;""")
        H.wait_until(lambda: len(completed()) == 3, timeout=8, what="three timers completed")
        took = time.monotonic() - started
        H.check(took < 6, f"the last timer (3 s) completed after {took:.1f} s")
        H.wait_until(lambda: len(toasts_in(log)) >= 3, timeout=5, what="the toasts handed to the service")
        # Commands go on meanwhile.
        H.check(H.ok(s, "return (await window.__QUILLET__.invoke('get_focus_state')) !== null"), "a command answers")
        copy.quit(s)
    finally:
        copy.stop()
        for b in reversed(buses):
            b.stop()
        copy.folders.remove()


# ---- in copies of their own ---------------------------------------------------------------------

def focus_status(folders):
    with sqlite3.connect(folders.path("quillet.db")) as db:
        return db.execute("SELECT status FROM focus_runtime").fetchall()


def end_from_outside(how):
    """Starts a copy with a running focus stage and a memo window with typed text, ends it with
    `how(copy)` and checks that it saved like Quit and ended with status 0."""
    copy = M.OwnCopy()
    buses = []
    try:
        # Its own system bus and logind, so a shutdown notice reaches this copy only.
        system = PrivateBus(copy.folders.root, "system_bus")
        buses.append(system)
        logind = StandIn([os.path.join(HERE, "logind.py"), system.address])
        buses.append(logind)
        copy.folders.env["DBUS_SYSTEM_BUS_ADDRESS"] = system.address

        s, windows = copy.start()
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        H.ok(s, "await window.__QUILLET__.invoke('start_focus', {input: {title: 'e2e', targetFocusSeconds: 1500,"
                " mode: 'focus', durationSeconds: 1500}})")
        M.memo_tab(s, windows)
        label, page = M.new_memo(s, windows)
        memo_id = label[len("memo-"):]
        s.switch(page)
        M.type_into(s, copy.pid, label, ".memo-block__text", "Buy lemons")
        how(copy, system)
        H.wait_until(lambda: copy.status() is not None, timeout=30, what="the program to end")
        H.check(copy.status() == "0", f"status 0: {copy.status()}")
        H.check(focus_status(copy.folders) == [("paused",)], f"the stage is paused: {focus_status(copy.folders)}")
        with sqlite3.connect(copy.folders.path("quillet.db")) as db:
            text = db.execute("SELECT content FROM memo_blocks WHERE memo_id = ?", (memo_id,)).fetchall()
            H.check(db.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "the database is whole")
        H.check(text == [("Buy lemons",)], f"the memo's text was saved: {text}")
        with open(copy.folders.path(".window-state.json")) as f:
            H.check("main" in json.load(f), "the window state was saved")
    finally:
        copy.stop()
        for b in reversed(buses):
            b.stop()
        copy.folders.remove()


def scenario_sigterm(s_shared, windows_shared):
    end_from_outside(lambda copy, _: os.kill(copy.pid, signal.SIGTERM))


def scenario_shutdown_notice(s_shared, windows_shared):
    def announce(_, system):
        subprocess.run(["gdbus", "call", "--address", system.address, "--dest", "org.freedesktop.login1",
                        "--object-path", "/org/freedesktop/login1",
                        "--method", "dev.vantorel.quillet.E2E.PrepareForShutdown"],
                       check=True, timeout=10, stdout=subprocess.DEVNULL)
    end_from_outside(announce)


def scenario_second_sigterm(s_shared, windows_shared):
    """A second SIGTERM while the exit waits for a silent window ends the program at once."""
    copy = M.OwnCopy()
    try:
        s, windows = copy.start()
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'memo-silent',"
                " url: 'index.html#/e2e-silent', title: 'Memo', width: 320, height: 300, visible: false})")
        H.wait_until(lambda: H.by_label(s).get("memo-silent"), what="the silent window's page")
        os.kill(copy.pid, signal.SIGTERM)
        H.holds(lambda: copy.status() is None, 1, what="the exit waits for the silent window")
        asked = time.monotonic()
        os.kill(copy.pid, signal.SIGTERM)
        H.wait_until(lambda: copy.status() is not None, timeout=10, what="the program to end")
        H.check(time.monotonic() - asked < 3.5, "the second signal ended it before the 5 s wait was out")
        H.check(copy.status() == "0", f"status 0: {copy.status()}")
    finally:
        copy.stop()
        copy.folders.remove()


def scenario_startup_toast_language(s_shared, windows_shared):
    """A focus stage that ended while the program was off is announced 1 s after the start, before
    any window has told the native side its language: the toast speaks the stored language."""
    copy = M.OwnCopy()
    buses = []
    log = os.path.join(H.OUT, "startup-toast.jsonl")
    if os.path.exists(log):
        os.remove(log)
    try:
        s, windows = copy.start()
        s.switch(windows["main"])
        copy.quit(s)
        copy.stop()
        with open(copy.folders.path("settings.json"), "w") as f:
            json.dump({"settings": {"localePreference": "ko", "theme": "light"}}, f)
        with sqlite3.connect(copy.folders.path("quillet.db")) as db:
            ended = int(time.time() * 1000) - 60_000
            db.execute("INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) "
                       "VALUES (1, 3600, 'active')")
            db.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, remaining_seconds,"
                       " deadline_epoch_ms, last_heartbeat_epoch_ms) VALUES (1, 'focus', 'running', 60, 60, ?, ?)",
                       (ended, ended))
        # Its own session bus, with a notification service that writes down what it is shown.
        session = PrivateBus(copy.folders.root, "session_bus")
        buses.append(session)
        copy.folders.env["DBUS_SESSION_BUS_ADDRESS"] = session.address
        buses.append(notifications("record", log, env=copy.folders.env))

        s, windows = copy.start()
        toast = H.wait_until(lambda: toasts_in(log), timeout=20, what="the start-up toast")
        H.check(toast[0] == {"app": "Quillet", "title": P.text("ko", "notification.focusTitle"),
                             "body": P.text("ko", "notification.focusCompleted")}, f"the toast: {toast}")
        s.switch(windows["main"])
        copy.quit(s)
    finally:
        copy.stop()
        for b in reversed(buses):
            b.stop()
        copy.folders.remove()


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("key order", scenario_key_order),
        ("repeated keys", scenario_repeated_keys),
        ("hung notifications", scenario_hung_notifications),
        ("sigterm saves", scenario_sigterm),
        ("shutdown notice saves", scenario_shutdown_notice),
        ("second sigterm", scenario_second_sigterm),
        ("start-up toast language", scenario_startup_toast_language),
    ]
    return early, late
