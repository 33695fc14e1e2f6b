"""End-to-end scenarios of leaving right after typing: a new memo typed into with the real keyboard
and, 0 ms to 1 s after the last key, ended by SIGTERM, logind's shutdown notice or the tray's
Quit, or its window closed as a window manager does. Every time the program ends (or the window
closes) and the stored title and body are what was typed. A crash (kill -9) during continuous
typing loses at most the last 5 s, and a save refused by a held write lock lands by itself once
the lock goes. Each scenario runs QUILLET_E2E_EXIT_ROUNDS rounds (1 unless told). Run by
scenarios.py, which hands over its helpers."""

import ctypes
import os
import signal
import sqlite3
import subprocess
import time

import app_scenarios as A
import memo_scenarios as M
import page_input as P
import storage_scenarios as S
import xkeys

H = None  # the harness module (scenarios.py)

ROUNDS = max(1, int(os.environ.get("QUILLET_E2E_EXIT_ROUNDS", "1")))
HERE = os.path.dirname(os.path.abspath(__file__))
KEY_DELAY_MS = 15


def typed_text(round_no, length=80):
    """A line of `length` characters that differs in every round."""
    line = f"Round {round_no:02d}: pack the tent, two lamps, dry socks and the blue map, then go. "
    while len(line) < length:
        line += line
    return line[:length]


def stored_memo(folders, memo_id, db=None):
    """The title and the text blocks' contents as the database holds them (read through `db`
    when given: a connection that holds the lock)."""
    if db is None:
        with sqlite3.connect(folders.path("quillet.db"), timeout=10) as own:
            return stored_memo(folders, memo_id, own)
    title = db.execute("SELECT title FROM memos WHERE id = ?", (memo_id,)).fetchall()
    blocks = db.execute("SELECT content FROM memo_blocks WHERE memo_id = ? ORDER BY position",
                        (memo_id,)).fetchall()
    return (title[0][0] if title else None), [content for (content,) in blocks]


def key_repeat(on):
    """A loaded machine can hold xdotool between a key's press and release long enough for the
    server to repeat the key: the scenarios turn repeating off, so what is stored is compared
    with what was sent."""
    xkeys._with_display(lambda dpy: (xkeys._x11.XAutoRepeatOn if on else xkeys._x11.XAutoRepeatOff)(
        ctypes.c_void_p(dpy)))


def title_focused(s):
    return s.execute("return document.activeElement?.classList.contains('memo-header__title') === true")


def new_memo_in_first_block(s, windows, pid, title=""):
    """A new memo from the dashboard's tab, `title` typed where the caret starts, then Return:
    the caret in the first block, through the real keyboard. Answers the label and memo id."""
    M.memo_tab(s, windows)
    label, page = M.new_memo(s, windows)
    s.switch(page)
    M.focus_window(pid, label)
    H.wait_until(lambda: title_focused(s), what="the caret in the new memo's title")
    if title:
        P.xdo("type", "--delay", KEY_DELAY_MS, "--", title)
    P.xdo("key", "Return")
    H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                 what="the caret in the first block")
    return label, label[len("memo-"):]


# A page held busy takes one key per slice of this long: 80 characters (and their shifts) reach
# it some 7 s after the last one was typed, as on a machine far busier than its cores.
BUSY_SLICE_MS = 80


def hold_page_busy(s):
    """A busy loop inside the web process: the page (and every page sharing its process) runs
    one task of BUSY_SLICE_MS between any two others, so the keys queue up in the shell and
    reach it one per slice, seconds behind the keyboard. Ends with the page."""
    s.execute("const slice = arguments[0];"
              "(function hog() {"
              "  const end = performance.now() + slice;"
              "  while (performance.now() < end) {}"
              "  setTimeout(hog, 0);"
              "})()", BUSY_SLICE_MS)


def new_memo_typing(s, windows, pid, title, body, busy=False):
    """`new_memo_in_first_block`, then `body` typed there (into a page held busy when told).
    Answers right after the last key was sent (the page may not have handled it yet)."""
    label, memo_id = new_memo_in_first_block(s, windows, pid, title)
    if busy:
        hold_page_busy(s)
    P.xdo("type", "--delay", KEY_DELAY_MS, "--", body)
    return label, memo_id


class Copy(M.OwnCopy):
    """A copy of the program with its own system bus and stand-in logind, so a shutdown notice
    reaches this copy only."""

    def __init__(self):
        super().__init__()
        key_repeat(False)
        self.bus = S.PrivateBus(self.folders.root, "system_bus")
        self.logind = S.StandIn([os.path.join(HERE, "logind.py"), self.bus.address])
        self.folders.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus.address

    def stderr(self):
        path = os.path.join(H.OUT, f"memo-quit-run{self.runs}.stderr")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def pause_driver(self):
        """WebKitWebDriver closed every window of a program it saw ending (in some exits, at
        once), which no desktop session does: it sleeps while the program ends."""
        os.kill(self.driver.proc.pid, signal.SIGSTOP)

    def resume_driver(self):
        os.kill(self.driver.proc.pid, signal.SIGCONT)

    def announce_shutdown(self):
        subprocess.run(["gdbus", "call", "--address", self.bus.address, "--dest", "org.freedesktop.login1",
                        "--object-path", "/org/freedesktop/login1",
                        "--method", "dev.vantorel.quillet.E2E.PrepareForShutdown"],
                       check=True, timeout=10, stdout=subprocess.DEVNULL)

    def remove(self):
        key_repeat(True)
        self.stop()
        self.logind.stop()
        self.bus.stop()
        self.folders.remove()


SESSION_END_UNSAVED = "세션 종료, 저장하지 못한 채 끝낸다: "


def end_after_typing(how, delays, busy=False, session_end=False):
    """For each round and delay: a copy started, a new memo typed into (a page held busy when
    told), `how(copy)` after the delay; the program must end with status 0 holding what was
    typed. A session end must end within its bound even while keys still come: then it may end
    without the rest, saying so and naming the window."""
    copy = Copy()
    outcomes = []
    try:
        for round_no in range(1, ROUNDS + 1):
            for n, delay in enumerate(delays):
                s, windows = copy.start()
                s.switch(windows["main"])
                H.ok(s, "await window.__QUILLET__.shell('window.show')")
                # Every other memo keeps the empty title a new memo starts with.
                title = "" if (round_no + n) % 2 else f"Trip {round_no}"
                body = typed_text(round_no)
                label, memo_id = new_memo_typing(s, windows, copy.pid, title, body, busy)
                time.sleep(delay)
                copy.pause_driver()
                asked = time.monotonic()
                how(copy)
                where = f"round {round_no}, {delay:.1f} s after the last key"
                try:
                    # A Quit waits as long as the busy page still takes its keys.
                    H.wait_until(lambda: copy.status() is not None, timeout=90 if busy else 30,
                                 what="the program to end")
                    ended = copy.status()
                except H.Failure:
                    ended = f"still running; stderr {copy.stderr()[-300:]!r}"
                took = time.monotonic() - asked
                copy.resume_driver()
                copy.stop()
                got = stored_memo(copy.folders, memo_id)
                err = copy.stderr()
                told = SESSION_END_UNSAVED in err and label in err
                if (ended, got) == ("0", (title, [body])):
                    outcome = "ok"
                elif session_end and ended == "0" and told:
                    outcome = f"ok (ended unsaved in {took:.1f} s and said so; stored {len(''.join(got[1]))} of {len(body)})"
                else:
                    outcome = f"ended {ended} in {took:.1f} s, stored {got!r}"
                outcomes.append(f"{where}: {outcome}")
                print(f"      {outcomes[-1]}", flush=True)
    finally:
        copy.remove()
    failed = [line for line in outcomes if ": ok" not in line]
    H.check(not failed, f"{len(failed)} of {len(outcomes)} rounds lost text or kept running: {failed}")


def scenario_sigterm_after_typing(s_shared, windows_shared):
    end_after_typing(lambda copy: os.kill(copy.pid, signal.SIGTERM), (0, 0.3, 1.0))


def scenario_shutdown_after_typing(s_shared, windows_shared):
    end_after_typing(lambda copy: copy.announce_shutdown(), (0, 0.3))


def scenario_quit_after_typing(s_shared, windows_shared):
    end_after_typing(lambda copy: A.tray_click(copy.pid, A.tray_texts("en")[6]), (0, 0.3))


def scenario_sigterm_busy_page(s_shared, windows_shared):
    end_after_typing(lambda copy: os.kill(copy.pid, signal.SIGTERM), (0, 0.3), busy=True,
                     session_end=True)


def scenario_shutdown_busy_page(s_shared, windows_shared):
    end_after_typing(lambda copy: copy.announce_shutdown(), (0, 0.3), busy=True, session_end=True)


def scenario_quit_busy_page(s_shared, windows_shared):
    end_after_typing(lambda copy: A.tray_click(copy.pid, A.tray_texts("en")[6]), (0, 0.3), busy=True)


def scenario_close_busy_page(s_shared, windows_shared):
    close_after_typing(busy=True)


def scenario_close_after_typing(s_shared, windows_shared):
    close_after_typing()


def close_after_typing(busy=False):
    """A window manager's close right after typing closes the window with the text stored, also
    when the page is seconds behind the keyboard."""
    copy = Copy()
    outcomes = []
    try:
        s, windows = copy.start()
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        for round_no in range(1, ROUNDS + 1):
            for delay in (0, 0.3):
                title = f"Close {round_no}"
                body = typed_text(round_no)
                label, memo_id = new_memo_typing(s, windows, copy.pid, title, body, busy)
                time.sleep(delay)
                xkeys.request_close(A.x_window_of_label(copy.pid, label))
                s.switch(windows["main"])
                where = f"round {round_no}, {delay:.1f} s after the last key"
                try:
                    H.wait_until(lambda: label not in A.labels(s), timeout=90 if busy else 20,
                                 what="the memo window closed")
                    closed = True
                except H.Failure:
                    closed = False
                    s.switch(H.by_label(s)[label])
                    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
                    s.switch(windows["main"])
                got = stored_memo(copy.folders, memo_id)
                outcomes.append(f"{where}: " + ("ok" if closed and got == (title, [body])
                                                else f"closed {closed}, stored {got!r}"))
                print(f"      {outcomes[-1]}", flush=True)
        copy.quit(s)
    finally:
        copy.remove()
    failed = [line for line in outcomes if not line.endswith(": ok")]
    H.check(not failed, f"{len(failed)} of {len(outcomes)} closes lost text or stayed open: {failed}")


def scenario_crash_while_typing(s_shared, windows_shared):
    """kill -9 after 8 s of continuous typing: what is stored is what had been typed at most 5 s
    before the crash."""
    copy = Copy()
    outcomes = []
    try:
        for round_no in range(1, ROUNDS + 1):
            s, windows = copy.start()
            s.switch(windows["main"])
            H.ok(s, "await window.__QUILLET__.shell('window.show')")
            _, memo_id = new_memo_in_first_block(s, windows, copy.pid)
            # One key every 100 ms for 8 s, each sent at a known time.
            text = typed_text(round_no, 80)
            sent_at = []
            started = time.monotonic()
            for n, ch in enumerate(text):
                wait = started + n * 0.1 - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                P.xdo("type", "--", ch)
                sent_at.append(time.monotonic())
            killed_at = time.monotonic()
            os.kill(copy.pid, signal.SIGKILL)
            H.wait_until(lambda: copy.status() is not None, timeout=20, what="the program gone")
            copy.stop()
            _, blocks = stored_memo(copy.folders, memo_id)
            kept = blocks[0] if blocks else ""
            H.check(text.startswith(kept), f"round {round_no}: the stored text is a prefix: {kept!r}")
            # Every key sent more than 5 s before the crash is stored (with a little slack for
            # the key's own way to the page).
            due = sum(1 for at in sent_at if at < killed_at - 5.5)
            outcomes.append((round_no, len(kept), due))
            print(f"      round {round_no}: {len(kept)} characters kept, {due} typed over 5 s before",
                  flush=True)
            H.check(len(kept) >= due, f"round {round_no}: {len(kept)} characters kept, {due} were typed more "
                                      f"than 5 s before the crash")
    finally:
        copy.remove()


def scenario_save_under_lock(s_shared, windows_shared):
    """A save refused while another process holds the database's write lock: the header says it
    is not saved, and once the lock goes the save lands by itself, with no further key."""
    copy = Copy()
    try:
        s, windows = copy.start()
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        M.memo_tab(s, windows)
        label, page = M.new_memo(s, windows)
        memo_id = label[len("memo-"):]
        s.switch(page)
        lock = sqlite3.connect(copy.folders.path("quillet.db"), timeout=10, isolation_level=None)
        try:
            lock.execute("BEGIN EXCLUSIVE")
            M.type_into(s, copy.pid, label, ".memo-block__text", "Held by a lock")
            H.wait_until(lambda: M.state_text(s) == P.text("en", "memo.notSaved"), timeout=30,
                         what="the header saying it is not saved")
            H.check("database is locked" in (P.page_text(s, ".memo-error__text") or ""),
                    f"the error line: {P.page_text(s, '.memo-error__text')!r}")
            H.check(stored_memo(copy.folders, memo_id, lock)[1] == [""], "nothing stored under the lock")
        finally:
            lock.execute("ROLLBACK")
            lock.close()
        H.wait_until(lambda: stored_memo(copy.folders, memo_id)[1] == ["Held by a lock"], timeout=60,
                     what="the retry storing the text")
        H.wait_until(lambda: M.state_text(s) == P.text("en", "memo.saved"), what="the header saying saved")
        H.check(not s.execute("return !!document.querySelector('.memo-error')"), "the error line gone")
        copy.quit(s)
    finally:
        copy.remove()


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("sigterm after typing", scenario_sigterm_after_typing),
        ("shutdown notice after typing", scenario_shutdown_after_typing),
        ("quit after typing", scenario_quit_after_typing),
        ("close after typing", scenario_close_after_typing),
        ("sigterm after typing into a busy page", scenario_sigterm_busy_page),
        ("shutdown notice after typing into a busy page", scenario_shutdown_busy_page),
        ("quit after typing into a busy page", scenario_quit_busy_page),
        ("close after typing into a busy page", scenario_close_busy_page),
        ("crash while typing", scenario_crash_while_typing),
        ("save under a write lock", scenario_save_under_lock),
    ]
    return early, late
