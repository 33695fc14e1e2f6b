"""End-to-end scenario of a full update installation, in a program run of its own: a loopback
HTTPS update service with a CA made for the run offers a release whose "installer" is a test
script signed with a throwaway minisign key; the dashboard's settings page checks, downloads and
installs it; every window saves and acknowledges, the program saves, starts the installer and ends
with status 0. Run by scenarios.py, which hands over its helpers."""

import base64
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

import page_input as P
from webdriver import Driver, Session, WebDriverError

H = None  # the harness module (scenarios.py)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "native", "updater", "data", "loopback_server.py")
IDENTIFIER = "dev.vantorel.quillet"
WINDOWS = ["main", "companion", "companion-menu", "companion-list"]


class Service:
    """tests/native/updater/data/loopback_server.py serving `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.proc = subprocess.Popen([sys.executable, SERVICE, folder], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        H.check(len(line) == 2, "the loopback update service did not start")
        self.ca_file, self.origin = line[0], f"https://127.0.0.1:{line[1]}"

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(self.folder, name), mode) as f:
            f.write(content)

    def remove(self, name):
        try:
            os.remove(os.path.join(self.folder, name))
        except FileNotFoundError:
            pass

    def stop(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()


def minisign(cwd, *args):
    subprocess.run(["minisign", *args], cwd=cwd, check=True, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def save_shot(s, name):
    shot = s.screenshot()
    H.check(shot, f"screenshot {name}")
    with open(os.path.join(H.OUT, name), "wb") as f:
        f.write(base64.b64decode(shot))


def click(s, selector):
    H.ok(s, "const e = document.querySelector(args[0]);"
            "if (!e) throw new Error('no element ' + args[0]); e.click();", selector)


def enabled_button(s, selector):
    return s.execute("const b = document.querySelector(arguments[0]); return !!b && !b.disabled", selector)


def press_until(s, button, target, timeout, what):
    """Clicks `button` whenever it is enabled until `target` is: a request that found the updater
    busy (the daily check may start meanwhile) answers without a change and is asked again."""
    def step():
        if enabled_button(s, target):
            return True
        if enabled_button(s, button):
            click(s, button)
        return False
    H.wait_until(step, timeout=timeout, what=what)


def check_until(s, state_of, reached, what):
    """Presses the check button whenever it is enabled until the update state is `reached`."""
    def step():
        if reached(state_of()):
            return True
        if enabled_button(s, ".update-settings__check"):
            click(s, ".update-settings__check")
        return False
    H.wait_until(step, timeout=30, what=what)


def page_lines(s):
    """The page's last-check, phase and error lines, in order."""
    return s.execute("return [...document.querySelectorAll('.update-settings__checked,"
                     " .update-settings__status, .update-settings__error')].map((p) => p.textContent.trim())")


def shoot_looks(s, windows, name, state_of, settled, lines):
    """The update page in English and Korean, light and dark, each once the update state is
    `settled` again (a failed check may be tried again meanwhile) and the page shows `lines` lines."""
    for locale in ("en", "ko"):
        for theme in ("light", "dark"):
            P.set_look(H, s, windows, locale, theme)
            s.switch(windows["main"])
            H.wait_until(lambda: settled(state_of()) and len(page_lines(s)) == lines, timeout=30,
                         what=f"the update page {name} in {locale} and {theme}")
            H.ok(s, "document.querySelector('.update-settings').scrollIntoView();")
            P.shoot(H, s, f"update-{name}-{locale}-{theme}.png")
    P.set_look(H, s, windows, "system", "system")
    s.switch(windows["main"])


def scenario_full_install(_shared_session, _shared_windows):
    work = tempfile.mkdtemp(prefix="quillet-update-e2e-")
    service = driver = session = None
    try:
        for d in ("home", "data", "config", "cache", "run", "service", "keys"):
            os.makedirs(os.path.join(work, d))
        os.chmod(os.path.join(work, "run"), 0o700)
        app_dir = os.path.join(work, "data", IDENTIFIER)
        marker = os.path.join(work, "installer-started")

        # The release: a test installer signed with a key made for this run.
        keys = os.path.join(work, "keys")
        installer = f"#!/bin/sh\necho \"installer ran as $0\" > '{marker}'\n".encode()
        with open(os.path.join(keys, "installer.sh"), "wb") as f:
            f.write(installer)
        minisign(keys, "-G", "-W", "-p", "k.pub", "-s", "k.key")
        minisign(keys, "-S", "-s", "k.key", "-m", "installer.sh", "-x", "installer.sh.minisig",
                 "-t", "quillet 1.1.0")
        public_key = base64.b64encode(read(os.path.join(keys, "k.pub"), "rb")).decode()
        signature = base64.b64encode(read(os.path.join(keys, "installer.sh.minisig"), "rb")).decode()

        service = Service(os.path.join(work, "service"))
        service.write("package.bin", installer)
        # No release is offered until the page has been photographed after a check that found none.
        manifest = json.dumps({
            "version": "1.1.0", "notes": "e2e release", "pub_date": "2026-12-01T00:00:00Z",
            "platforms": {"linux-x86_64-user": {"url": service.origin + "/package.bin",
                                                "signature": signature}}})

        # The program runs under a wrapper that records its exit status.
        status_file = os.path.join(work, "exit-status")
        wrapper = os.path.join(work, "quillet-wrapper")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\n"$QUILLET_E2E_REAL_BINARY" "$@"\necho $? > "$QUILLET_E2E_STATUS_FILE"\n')
        os.chmod(wrapper, 0o700)
        env = dict(os.environ,
                   HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
                   QUILLET_TEST_UPDATE_ENDPOINT=service.origin + "/updates/beta/latest.json",
                   QUILLET_TEST_UPDATE_PUBLIC_KEY=public_key, QUILLET_TEST_CA_FILE=service.ca_file,
                   QUILLET_E2E_REAL_BINARY=H.BINARY, QUILLET_E2E_STATUS_FILE=status_file)
        driver = Driver(os.path.join(H.OUT, "quillet-update.log"), env=env)
        session = Session(driver, wrapper)
        s = session
        windows = H.by_label(s)
        H.check(sorted(windows) == sorted(WINDOWS), f"windows of the update run: {sorted(windows)}")

        s.switch(windows["main"])
        H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window')"),
                     what="the dashboard mounted")
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        H.ok(s, "const b = document.querySelectorAll('.tab-sidebar .tab-button')[4]; b.click();")
        H.wait_until(lambda: enabled_button(s, ".update-settings__check"), what="the check button")

        # The usage page shows the consent and changes it.
        box = ".usage-settings input[type=checkbox]"
        H.wait_until(lambda: s.execute(f"const b = document.querySelector('{box}'); return !!b && !b.disabled"),
                     what="the usage consent box")
        H.check(s.execute(f"return document.querySelector('{box}').checked") is True, "usage is on at first")
        click(s, box)
        H.wait_until(lambda: H.ok(s, "return (await window.__QUILLET__.invoke('get_usage_analytics')).enabled")
                     is False, what="usage switched off")
        H.wait_until(lambda: s.execute(f"return document.querySelector('{box}').checked") is False,
                     what="the box shows consent off")
        H.ok(s, "document.querySelector('.usage-settings').scrollIntoView();"
                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        save_shot(s, "usage-settings-off.png")
        click(s, box)
        H.wait_until(lambda: H.ok(s, "return (await window.__QUILLET__.invoke('get_usage_analytics')).enabled")
                     is True, what="usage switched on again")

        state_of = lambda: H.ok(s, "return await window.__QUILLET__.invoke('get_update_state')")
        en = P.text("en", "updater.phases.upToDate")

        # A check that finds nothing says so and when it ran.
        up_to_date = lambda st: st["phase"] == "upToDate" and st["checkedAt"] and not st["error"]
        check_until(s, state_of, up_to_date, "a check that found nothing")
        H.wait_until(lambda: len(page_lines(s)) == 2, what="the page following the check")
        lines = page_lines(s)
        H.check(lines[0].startswith("Last checked: ") and lines[1:] == [en], f"the lines after it: {lines}")
        shoot_looks(s, windows, "up-to-date", state_of, up_to_date, 2)

        # A check that fails says when the last one ran, where things stand, and what went wrong.
        service.write("manifest-status", "500")
        failed = lambda st: st["error"] and st["checkedAt"] and st["phase"] != "checking"
        check_until(s, state_of, failed, "a check that failed")
        H.wait_until(lambda: len(page_lines(s)) == 3, what="the page following the failure")
        lines = page_lines(s)
        H.check(lines[0].startswith("Last checked: "), f"the lines after a failure: {lines}")
        shoot_looks(s, windows, "check-failed", state_of, failed, 3)
        service.remove("manifest-status")

        service.write("manifest.json", manifest)
        press_until(s, ".update-settings__check", ".update-settings__download", 20, "the release offered")
        text = s.execute("return document.querySelector('.update-settings').textContent")
        H.check("1.1.0" in text and "e2e release" in text, f"the offer names the release: {text!r}")
        # A connection that drops mid-download is a network failure, and the page says so.
        service.write("package-cut", "10")
        with open(os.path.join(HERE, "..", "..", "locales", "en.json")) as f:
            network_text = json.load(f)["updater"]["errors"]["network"]
        shown = "return document.querySelector('.update-settings__error')?.textContent.trim() ?? null"
        press_until(s, ".update-settings__download", ".update-settings__error", 30, "the download failing")
        H.wait_until(lambda: s.execute(shown) == network_text, timeout=10,
                     what=f"the network text after a dropped download (shown: {s.execute(shown)!r})")
        state = H.ok(s, "return await window.__QUILLET__.invoke('get_update_state')")
        H.check(state["phase"] == "available" and state["error"] == "network", f"dropped: {state}")
        H.ok(s, "document.querySelector('.update-settings').scrollIntoView();"
                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        save_shot(s, "update-network-error.png")
        service.remove("package-cut")

        # A download under way, photographed while the service keeps it going.
        service.write("package-length", "10000000")
        service.write("package-endless", "1")
        press_until(s, ".update-settings__download", ".update-settings__progress", 30, "the download under way")
        H.wait_until(lambda: state_of()["phase"] == "downloading" and state_of()["downloadedBytes"] > 0,
                     what="bytes received")
        shoot_looks(s, windows, "downloading", state_of, lambda st: st["phase"] == "downloading", 2)
        service.remove("package-endless")
        service.remove("package-length")
        H.wait_until(lambda: state_of()["phase"] != "downloading", timeout=40, what="the endless download ended")

        press_until(s, ".update-settings__download", ".update-settings__install", 30,
                    "the verified package ready")
        state = H.ok(s, "return await window.__QUILLET__.invoke('get_update_state')")
        H.check(state["phase"] == "ready" and state["downloadedBytes"] == len(installer), f"ready: {state}")
        H.ok(s, "document.querySelector('.update-settings').scrollIntoView();"
                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        save_shot(s, "update-ready.png")

        # What the installation must save: a store value not yet written, the window state.
        H.ok(s, "await window.__QUILLET__.shell('store.set', {file: 'settings.json', key: 'e2eUnsaved',"
                " value: 'kept'})")
        window_state = os.path.join(app_dir, ".window-state.json")
        if os.path.exists(window_state):
            os.remove(window_state)

        # The program ends during the click's answer; the driver's reply may be lost with it.
        try:
            click(s, ".update-settings__install")
        except (H.Failure, WebDriverError, OSError):
            pass
        def ended():
            if os.path.exists(status_file) and read(status_file).strip():
                return True
            try:
                state = s.execute("return null") is None and H.ok(
                    s, "return await window.__QUILLET__.invoke('get_update_state')")
            except (H.Failure, WebDriverError, OSError):
                return False  # the program is going away
            H.check(not (state and state.get("phase") in ("ready", "idle") and state.get("error")),
                    f"the installation failed: {state}")
            return False
        H.wait_until(ended, timeout=30, what="the program to end")
        H.check(read(status_file).strip() == "0", f"exit status {read(status_file).strip()}")
        H.wait_until(lambda: os.path.exists(marker), timeout=10, what="the installer to start")
        started = os.path.join(app_dir, "updates", "quillet-installer")
        H.check(read(marker).strip() == f"installer ran as {started}", f"installer marker: {read(marker)!r}")
        H.check(read(started, "rb") == installer, "the installer file holds the verified bytes")
        H.check(stat.S_IMODE(os.stat(started).st_mode) == 0o700, "the installer file is the user's only")
        with open(os.path.join(app_dir, "settings.json")) as f:
            H.check(json.load(f).get("e2eUnsaved") == "kept", "settings.json saved before the exit")
        # Only windows that were shown have a place of their own to save.
        H.check(os.path.exists(window_state), "the window state saved before the exit")
        with open(window_state) as f:
            saved = json.load(f)
        H.check(saved.get("main", {}).get("width") == 800, f"window state of the main window: {saved}")
    finally:
        # A run that failed half-way leaves no program behind.
        if driver:
            for pid in H.descendants(driver.proc.pid):
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == H.BINARY:
                        os.kill(pid, 15)
                except OSError:
                    pass
        if session:
            session.delete()
        if driver:
            driver.stop()
        if service:
            service.stop()
        shutil.rmtree(work, ignore_errors=True)


def scenarios(harness):
    """Two lists, as frontend_scenarios.scenarios: nothing needs the start-up state here."""
    global H
    H = harness
    return [], [("full update install", scenario_full_install)]
