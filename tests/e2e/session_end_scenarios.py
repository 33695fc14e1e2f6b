"""End-to-end scenarios of the end of a session with the calendar's event editor open, in copies of
the program of their own: a SIGTERM or logind's shutdown notice right after a title was typed
stores the event and ends the program; an event the editor would not save ends it without the
event; Quit right after Enter waits for that save (also while another process holds the
database's write lock for a moment) and ends. Real keys and clicks throughout (xdotool). Run by
scenarios.py, which hands over its helpers."""

import json
import os
import signal
import sqlite3
import subprocess
import threading
import time

import app_scenarios as A
import calendar_scenarios as C
import memo_scenarios as M
import storage_scenarios as S

H = None  # the harness module (scenarios.py)

HERE = os.path.dirname(os.path.abspath(__file__))


def stored_titles(folders):
    """The titles of the events in the copy's database, read once it has ended."""
    with sqlite3.connect(folders.path("quillet.db")) as db:
        bodies = [b for (b,) in db.execute("SELECT body FROM calendar_items WHERE deleted = 0")]
        H.check(db.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "the database is whole")
    titles = []
    for body in bodies:
        node = json.loads(body)
        titles.append(node.get("data", node).get("title"))
    return sorted(titles)


class CalendarCopy:
    """A copy with its own system bus and logind stand-in, its calendar window open."""

    def __init__(self):
        self.copy = M.OwnCopy()
        self.buses = []
        self.system = S.PrivateBus(self.copy.folders.root, "system_bus")
        self.buses.append(self.system)
        self.buses.append(S.StandIn([os.path.join(HERE, "logind.py"), self.system.address]))
        self.copy.folders.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system.address

    def start(self):
        s, windows = self.copy.start()
        C.open_calendar(s, windows)
        return s, windows

    def open_editor(self, s, title):
        """A new event from the sidebar's button, its title typed with the keyboard."""
        C.click(s, ".cal-sidebar__create")
        H.wait_until(lambda: C.exists(s, ".cal-editor__title"), what="the event editor")
        H.wait_until(lambda: s.execute("return document.activeElement ==="
                                       " document.querySelector('.cal-editor__title')"),
                     what="the title field focused")
        C.focus_keys(s)
        if title:
            C.xdo("type", "--delay", "20", title)
            H.wait_until(lambda: s.execute("return document.querySelector('.cal-editor__title').value") == title,
                         what=f"{title!r} typed")

    def announce_shutdown(self):
        subprocess.run(["gdbus", "call", "--address", self.system.address, "--dest", "org.freedesktop.login1",
                        "--object-path", "/org/freedesktop/login1",
                        "--method", "dev.vantorel.quillet.E2E.PrepareForShutdown"],
                       check=True, timeout=10, stdout=subprocess.DEVNULL)

    def stderr_lines(self, having=""):
        """The lines of the copy's stderr that hold `having`."""
        try:
            with open(os.path.join(H.OUT, f"memo-quit-run{self.copy.runs}.stderr"), encoding="utf-8",
                      errors="replace") as f:
                return [line.strip() for line in f if having in line]
        except OSError:
            return []

    def exit_lines(self):
        """What the copy wrote about its exit, to say why it still runs."""
        return self.stderr_lines("종료")

    def ended(self, what, timeout=20):
        try:
            H.wait_until(lambda: self.copy.status() is not None, timeout=timeout,
                         what=f"the program to end ({what})")
        except H.Failure as e:
            raise H.Failure(f"{e}; it wrote {self.exit_lines()}") from None
        H.check(self.copy.status() == "0", f"status 0 ({what}): {self.copy.status()}")
        self.copy.stop()

    def remove(self):
        self.copy.stop()
        for b in reversed(self.buses):
            b.stop()
        self.copy.folders.remove()


def session_end_with_editor(how, what):
    """A title typed into the event editor, then the session ends: the event is stored."""
    c = CalendarCopy()
    try:
        s, _ = c.start()
        c.open_editor(s, "E2E dentist")
        C.save_shot(s, f"session-end-editor-{what}.png")
        how(c)
        c.ended(what)
        titles = stored_titles(c.copy.folders)
        H.check(titles == ["E2E dentist"], f"the typed event was stored ({what}): {titles}")
    finally:
        c.remove()


def scenario_sigterm_saves_editor(s_shared, windows_shared):
    session_end_with_editor(lambda c: os.kill(c.copy.pid, signal.SIGTERM), "SIGTERM")


def scenario_shutdown_saves_editor(s_shared, windows_shared):
    session_end_with_editor(lambda c: c.announce_shutdown(), "PrepareForShutdown")


def session_end_with_busy_editor(how, what):
    """A title typed into the event editor of a page held busy (seconds behind the keyboard),
    then the session ends at once or 0.3 s later: the event is stored with the whole title, or,
    when its keys came too late for the session's bound, the program ends within it having
    stored at most what came, and says the calendar is not saved."""
    import exit_scenarios as E
    outcomes = []
    E.key_repeat(False)
    try:
        for n, delay in enumerate((0, 0.3)):
            typed = f"E2E C{n} meeting <b>x</b> {{{{ 7*7 }}}} and the rest"
            c = CalendarCopy()
            try:
                s, _ = c.start()
                c.open_editor(s, "")
                E.hold_page_busy(s)
                C.xdo("type", "--delay", "15", "--", typed)
                time.sleep(delay)
                asked = time.monotonic()
                how(c)
                c.ended(what, timeout=30)
                took = time.monotonic() - asked
                titles = stored_titles(c.copy.folders)
                # The reasons of the windows that did not save come on lines of their own.
                named = c.stderr_lines("저장하지 못한 창 calendar") + [
                    line for line in c.stderr_lines(E.SESSION_END_UNSAVED) if "calendar" in line]
            finally:
                c.remove()
            told = any(E.SESSION_END_UNSAVED in line for line in named)
            whole = titles == [typed]
            short = told and (titles == [] or (len(titles) == 1 and typed.startswith(titles[0])))
            ok = (whole or short) and took < 8
            outcomes.append(f"{delay:.1f} s after the last key: {'ok' if ok else 'FAILED'}, ended in "
                            f"{took:.1f} s, stored {titles}, said {named}")
            print(f"      {what}, {outcomes[-1]}", flush=True)
    finally:
        E.key_repeat(True)
    failed = [line for line in outcomes if ": ok" not in line]
    H.check(not failed, f"the whole title stored, or a part and the window named, within the bound "
                        f"({what}): {failed}")


def scenario_sigterm_busy_editor(s_shared, windows_shared):
    session_end_with_busy_editor(lambda c: os.kill(c.copy.pid, signal.SIGTERM), "SIGTERM")


def scenario_shutdown_busy_editor(s_shared, windows_shared):
    session_end_with_busy_editor(lambda c: c.announce_shutdown(), "PrepareForShutdown")


def scenario_session_end_invalid_event(s_shared, windows_shared):
    """A title typed and wiped again: the editor's Save would refuse the event, so the session end
    ends without it, well before the end's 5 s are out."""
    c = CalendarCopy()
    try:
        s, _ = c.start()
        c.open_editor(s, "E2E gone")
        C.xdo("key", "ctrl+a")
        C.xdo("key", "BackSpace")
        H.wait_until(lambda: s.execute("return document.querySelector('.cal-editor__title').value") == "",
                     what="the title wiped")
        asked = time.monotonic()
        os.kill(c.copy.pid, signal.SIGTERM)
        c.ended("SIGTERM with an invalid event")
        H.check(time.monotonic() - asked < 4.5, f"ended without waiting out the deadline: {time.monotonic() - asked:.1f} s")
        H.check(stored_titles(c.copy.folders) == [], "no event stored")
    finally:
        c.remove()


def hold_write_lock(path, held, release):
    """Holds the database's write lock from another process's connection until told to let go."""
    db = sqlite3.connect(path, timeout=10, isolation_level=None)
    try:
        db.execute("BEGIN IMMEDIATE")
        held.set()
        release.wait(15)
        db.execute("COMMIT")
    finally:
        db.close()


def scenario_quit_after_enter(s_shared, windows_shared):
    """Enter in the event editor and Quit from the tray right after, while the save still runs:
    the exit waits for it, and the event is there. Once as it comes; once while another process
    holds the write lock, so the save is seen running when Quit is clicked and goes on only 1 s
    later."""
    c = CalendarCopy()
    try:
        for round_, lock in ((1, False), (2, True)):
            s, _ = c.start()
            title = f"E2E round {round_}"
            c.open_editor(s, title)
            # The tray's Quit looked up first, so it is clicked the moment it is wanted.
            quit_label = A.tray_texts("en")[6]
            name, items = H.wait_until(lambda: A.tray_menu(c.copy.pid), what="the tray menu on the bus")
            ids = [i for i, text, _, _ in items if text == quit_label]
            H.check(len(ids) == 1, f"one tray item {quit_label!r}: {items}")
            holder = None
            release = threading.Event()
            if lock:
                held = threading.Event()
                holder = threading.Thread(target=hold_write_lock,
                                          args=(c.copy.folders.path("quillet.db"), held, release))
                holder.start()
                H.check(held.wait(10), "the write lock taken")
            try:
                C.xdo("key", "Return")
                if lock:
                    H.wait_until(lambda: C.calendar_state(s, "busy") is True, what="the save running")
                H.check(A.gdbus("com.canonical.dbusmenu.Event", str(ids[0]), "clicked", "<int32 0>", "0",
                                dest=name, path=A.TRAY_PATH + "/Menu") is not None, "Quit clicked")
                if lock:
                    time.sleep(1)
                    H.check(c.copy.status() is None, "the exit waits while the save is held up")
            finally:
                release.set()
                if holder:
                    holder.join()
            c.ended(f"Quit after Enter, round {round_}")
        titles = stored_titles(c.copy.folders)
        H.check(titles == ["E2E round 1", "E2E round 2"], f"both events stored: {titles}")
    finally:
        c.remove()


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("sigterm saves the event editor", scenario_sigterm_saves_editor),
        ("shutdown notice saves the event editor", scenario_shutdown_saves_editor),
        ("session end without an invalid event", scenario_session_end_invalid_event),
        ("sigterm with the event editor busy", scenario_sigterm_busy_editor),
        ("shutdown notice with the event editor busy", scenario_shutdown_busy_editor),
        ("quit after enter in the event editor", scenario_quit_after_enter),
    ]
    return early, late
