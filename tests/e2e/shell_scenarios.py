"""End-to-end scenarios of the shell on a desktop as a new user has it: what a page may send, the
content policy of our pages, and, in a copy of the program on an X display of its own (no
compositor at start, a language list and a locale the system has not compiled), the desktop's
languages, a dark first show of the dashboard and a compositor started after the program. Run by
scenarios.py, which hands over its helpers."""

import atexit
import json
import os
import shutil
import subprocess
import tempfile
import time

import xscreen
from webdriver import Driver, Session

H = None  # the harness module (scenarios.py): ok, check, wait_until, by_label, read_png, OUT

HERE = os.path.dirname(os.path.abspath(__file__))
# The stand-in window's colour: what shows through a transparent window above it.
BACKDROP = (0x2B, 0x5F, 0x8A)
COMPANION_AT = (100, 120)


def near(pixel, colour, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


# ---- in the shared program -------------------------------------------------------------------

def scenario_app_only_events(s, windows):
    """A page's forged native notice is refused and reaches nobody; page-to-page events still go."""
    s.switch(windows["companion-list"])
    H.ok(s, "window.__heard = []; for (const n of ['updater:prepare', 'memo:changed', 'memo:typing'])"
            " window.__QUILLET__.listen(n, (p, m) => window.__heard.push([m.event, p]));")
    s.switch(windows["main"])
    for event in ("updater:prepare", "memo:changed", "window:closed", "app:prepare-exit", "activity:idle"):
        reason = H.rejected(s, "return await window.__QUILLET__.emit(args[0], 42)", event)
        H.check(reason == f"the event {event} is sent only by the app itself", f"{event} refused: {reason!r}")
    reason = H.rejected(s, "return await window.__QUILLET__.emitTo('companion-list', 'updater:prepare', 42)")
    H.check("sent only by the app" in reason, f"emitTo refused too: {reason!r}")
    H.ok(s, "await window.__QUILLET__.emit('memo:typing', {id: 'e2e'})")
    s.switch(windows["companion-list"])
    H.wait_until(lambda: s.execute("return window.__heard.length") > 0, what="the page event")
    H.holds(lambda: s.execute("return window.__heard") == [["memo:typing", {"id": "e2e"}]], 0.3,
            what="only the page event arrived")
    # Nothing is held up: every window still answers at once.
    for label in H.START_LABELS:
        s.switch(windows[label])
        started = time.monotonic()
        H.ok(s, "return await window.__QUILLET__.invoke('get_game_mode')")
        H.check(time.monotonic() - started < 2, f"{label} answers after the forged prepare")


def scenario_content_policy(s, windows):
    """Our pages carry a content policy: scripts only from our scheme, no inline script, no eval."""
    s.switch(windows["main"])
    policy = H.ok(s, "const r = await fetch(location.href); return r.headers.get('content-security-policy')")
    H.check(policy and "script-src quillet:" in policy and "default-src 'none'" in policy
            and "'unsafe-inline'" not in policy and "'unsafe-eval'" not in policy, f"the policy: {policy!r}")
    outcome = H.ok(s, """
        const refused = [];
        const seen = (e) => refused.push(e.violatedDirective);
        document.addEventListener('securitypolicyviolation', seen);
        const el = document.createElement('script');
        el.textContent = 'window.__inlineRan = true';
        document.head.appendChild(el);
        el.remove();
        let evaluated = false;
        try { evaluated = (0, eval)('1 + 1') === 2; } catch (e) { evaluated = false; }
        let made = false;
        try { made = new Function('return 7')() === 7; } catch (e) { made = false; }
        const remote = await fetch('https://example.invalid/').then(() => 'fetched', () => 'refused');
        await new Promise((r) => setTimeout(r, 100));
        document.removeEventListener('securitypolicyviolation', seen);
        return {inline: window.__inlineRan === true, evaluated, made, remote, refused};""")
    H.check(outcome["inline"] is False and outcome["evaluated"] is False and outcome["made"] is False,
            f"inline script and eval refused: {outcome}")
    H.check(outcome["remote"] == "refused", f"no remote connection: {outcome}")
    H.check(any(d.startswith("script-src") for d in outcome["refused"]), f"the refusals reported: {outcome}")
    # The app itself runs under it: its bundle loaded and its views are up.
    H.check(s.execute("return !!document.querySelector('#app').firstElementChild"), "the dashboard rendered")


# ---- in a copy on a desktop of its own -------------------------------------------------------

class OwnDesktop:
    """An X display without a compositor, and the program on it in throwaway folders, with the
    desktop language list LANGUAGE=ja:ko and a LANG the system has not compiled."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillet-shell-e2e-")
        for d in ("home", "data/dev.vantorel.quillet", "config", "cache", "run"):
            os.makedirs(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        with open(os.path.join(self.root, "data/dev.vantorel.quillet/settings.json"), "w") as f:
            json.dump({"settings": {"theme": "dark"}}, f)
        self.procs = []
        xvfb, self.display = xscreen.start_xvfb(1280, 800)
        self.procs.append(xvfb)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=os.path.join(self.root, "home"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
                        LANGUAGE="ja:ko", LANG="fr_FR.UTF-8", LC_ALL="", LC_MESSAGES="")
        self.backdrop = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "stand_in_window.py"), "--geometry", "520x420+0+0"],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        H.check(self.backdrop.stdout.readline().startswith("window"), "the backdrop window shown")
        self.compositor = None
        self.driver = Driver(os.path.join(H.OUT, "shell-copy.log"), env=self.env)
        self.session = Session(self.driver, H.BINARY)
        self.windows = H.start_pages(self.session)

    def screen_shot(self, name):
        path = os.path.join(H.OUT, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "PNG24:" + path],
                       check=True, timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return H.read_png(path)[2]

    def start_compositor(self):
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)

    def stop_compositor(self):
        if self.compositor:
            self.compositor.terminate()
            self.compositor.wait(timeout=10)
            self.compositor = None

    def remove(self):
        self.session.delete()
        H.end_programs(self.driver)
        self.driver.stop()
        self.stop_compositor()
        self.backdrop.stdin.close()
        self.backdrop.wait(timeout=10)
        for p in self.procs:
            p.terminate()
            p.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


_DESKTOP = None


def desktop():
    global _DESKTOP
    if _DESKTOP is None:
        _DESKTOP = OwnDesktop()
        atexit.register(_DESKTOP.remove)
    return _DESKTOP


def choose_language(s, value):
    H.ok(s, "document.querySelectorAll('.tab-button')[4].click(); await new Promise((r) => setTimeout(r, 50));"
            "const sel = document.querySelector('.language-settings__select');"
            "sel.value = args[0]; sel.dispatchEvent(new Event('change'));", value)


def scenario_dark_first_show(_s, _windows):
    """The dashboard's first show in the dark theme paints the theme's background at once."""
    d = desktop()
    s, ws = d.session, d.windows
    s.switch(ws["main"])
    H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == "dark",
                 what="the dashboard in the stored dark theme")
    s.switch(ws["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: 'main', x: 400, y: 100})")
    H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'main'})")
    # The moment after the show that is judged: no wait for a settled screen, that is the point.
    time.sleep(0.1)
    px = d.screen_shot("dark-first-show-100ms.png")
    samples = [px[y][x] for y in range(110, 690, 29) for x in range(410, 1190, 39)]
    bright = [p for p in samples if min(p) > 200]
    H.check(len(bright) <= len(samples) // 20, f"no white flash: {len(bright)} of {len(samples)} samples bright")
    # Above Nello's window at the bottom right, which may stack over the dashboard or under it.
    H.check(near(px[560][1190], (0x19, 0x16, 0x14), 24), f"the dark background at 100 ms: {px[560][1190]}")


def scenario_desktop_languages(_s, _windows):
    """LANGUAGE=ja:ko with a LANG that is not compiled: the pages follow Japanese; each language
    is photographed in its own script."""
    d = desktop()
    s, ws = d.session, d.windows
    s.switch(ws["main"])
    # WebKit shows a page only the first of the list.
    langs = s.execute("return navigator.languages")
    H.check(langs[:1] == ["ja"], f"the desktop's first language: {langs}")
    H.wait_until(lambda: s.execute("return document.documentElement.lang") == "ja", what="Japanese pages")
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    for value in ("ko", "zh-Hans", "ja"):
        choose_language(s, value)
        H.wait_until(lambda: s.execute("return document.documentElement.lang") == value, what=f"{value} pages")
        # The new texts on screen: frames drawn after the change.
        H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        r = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")
        H.screen_steady((r["x"], r["y"], r["width"], r["height"]), f"the {value} dashboard on the screen",
                        display=d.display)
        d.screen_shot(f"desktop-language-{value}.png")
    choose_language(s, "system")
    H.wait_until(lambda: s.execute("return document.documentElement.lang") == "ja", what="back to the system's")
    s.switch(ws["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


def companion_pixels(d, name):
    px = d.screen_shot(name)
    x, y = COMPANION_AT
    return [px[y + dy][x + dx] for dx, dy in ((3, 3), (156, 3), (3, 176), (156, 176))], px[y + 90][x + 80]


def scenario_late_compositor(_s, _windows):
    """A compositor started after the program: the transparent companion turns see-through where
    it was, still shown and still its page; when the compositor stops it is opaque again."""
    d = desktop()
    s, ws = d.session, d.windows
    s.switch(ws["companion"])
    H.ok(s, """
        const d = document.createElement('div');
        d.style.cssText = 'position:fixed;left:40px;top:50px;width:80px;height:80px;z-index:99;' +
                          'border-radius:50%;background:rgb(220,40,30)';
        document.body.appendChild(d);""")
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", *COMPANION_AT)
    s.switch(ws["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'companion'})")
    x, y = COMPANION_AT

    def disc_drawn(pixels):
        # The middle of the disc's 60 px box, sampled every second pixel of every second row.
        v = pixels[15 * 30 + 15]
        return (v >> 16) & 255 > 180 and (v >> 8) & 255 < 90
    H.screen_steady((x + 50, y + 60, 60, 60), "the companion's disc drawn", display=d.display, ready=disc_drawn)
    corners, disc = companion_pixels(d, "late-compositor-before.png")
    H.check(not any(near(c, BACKDROP) for c in corners), f"opaque without a compositor: {corners}")

    d.start_compositor()

    def see_through():
        corners, disc = companion_pixels(d, "late-compositor-after.png")
        return all(near(c, BACKDROP) for c in corners) and disc[0] > 180 and disc[1] < 90
    H.wait_until(see_through, timeout=20, what="the companion see-through over the backdrop")
    s.switch(ws["companion-list"])
    rect = H.ok(s, "return await window.__QUILLET__.shell('window.outerRect', {label: 'companion'})")
    H.check((rect["x"], rect["y"]) == COMPANION_AT, f"the companion where it was: {rect}")
    H.check(H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: 'companion'})"),
            "the companion still shown")
    s.switch(ws["companion"])
    H.check(H.ok(s, "return window.__QUILLET__.label") == "companion", "the companion's page kept")

    d.stop_compositor()

    def opaque():
        corners, _ = companion_pixels(d, "late-compositor-stopped.png")
        return not any(near(c, BACKDROP) for c in corners)
    H.wait_until(opaque, timeout=20, what="the companion opaque once the compositor stopped")
    s.switch(ws["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")


def scenarios(harness):
    global H
    H = harness
    early = [
        ("app-only events", scenario_app_only_events),
        ("content policy", scenario_content_policy),
    ]
    late = [
        ("dark first show", scenario_dark_first_show),
        ("desktop languages", scenario_desktop_languages),
        ("late compositor", scenario_late_compositor),
    ]
    return early, late
