"""End-to-end scenarios of the front end's shared machinery: the dashboard frame, the window
manager, the settings store and the theme. Run by scenarios.py, which hands over its helpers."""

import base64
import json
import os
import subprocess

H = None  # the harness module (scenarios.py): ok, check, wait_until, OUT, Failure


def page_text(s, selector):
    return s.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
                     selector)


def tab_state(s):
    return s.execute(
        "return [...document.querySelectorAll('.tab-sidebar .tab-button')]"
        ".map(b => [b.textContent.trim(), b.getAttribute('aria-current')])")


def click(s, selector, index=0):
    H.ok(s, "const e = document.querySelectorAll(args[0])[args[1]];"
            "if (!e) throw new Error('no element ' + args[0]); e.click();", selector, index)


def x_window_titles():
    """The titles of the program's top-level X windows, as a window manager would show them."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10,
                         check=True).stdout
    return [line.split('"')[1] for line in out.splitlines() if line.count('"') >= 2]


def save_shot(s, name):
    shot = s.screenshot()
    H.check(shot, f"screenshot {name}")
    with open(os.path.join(H.OUT, name), "wb") as f:
        f.write(base64.b64decode(shot))


def next_frames(s):
    H.ok(s, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


def scenario_dashboard(s, windows):
    s.switch(windows["main"])
    # The hidden dashboard ran its start-up: mounted, with the stored locale and theme applied.
    H.wait_until(lambda: page_text(s, ".main-window"), what="the dashboard frame mounted")
    H.check(H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')") is False, "main starts hidden")
    H.check(s.execute("return document.documentElement.dataset.theme") == "system", "data-theme applied")
    H.check(s.execute("return document.documentElement.lang") == "en", "lang applied")
    tabs = tab_state(s)
    H.check([t for t, _ in tabs] == ["Focus", "Timer", "Notes", "Calendar", "Settings"], f"tabs {tabs}")
    H.check([c for _, c in tabs] == ["page", None, None, None, None], f"focus tab first: {tabs}")
    click(s, ".tab-button", 2)
    H.check([c for _, c in tab_state(s)] == [None, None, "page", None, None], "notes tab selected")
    H.check(page_text(s, ".feature-panel .card__title") == "Memos", "the memo list shown")
    click(s, ".tab-button", 4)
    H.check(s.execute("return !!document.querySelector('.settings-panel .app-settings')"), "settings panel")
    H.check(s.execute("return [...document.querySelectorAll('.language-settings__select option')]"
                      ".map(o => o.value)") == ["system", "en", "ko", "ja", "zh-Hans"], "language options")
    click(s, ".tab-button", 0)


def scenario_language_retitles(s, windows):
    s.switch(windows["main"])
    click(s, ".tab-button", 0)
    # The focus card's action opens the focus window through the window manager; its view reveals
    # itself and keeps its title in the user's language.
    click(s, ".feature-panel .card__action")
    H.wait_until(lambda: "focus" in H.ok(s, "return await window.__QUILLET__.shell('window.labels')"),
                 what="the focus window created")
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: 'focus'})"),
                 what="the focus window revealed")
    H.wait_until(lambda: "Focus" in x_window_titles(), what="the focus window titled in English")

    click(s, ".tab-button", 4)
    H.ok(s, "const sel = document.querySelector('.language-settings__select');"
            "sel.value = 'ko'; sel.dispatchEvent(new Event('change'));")
    H.wait_until(lambda: "집중" in x_window_titles(), what="the focus window retitled in Korean")
    H.check(page_text(s, ".tab-button") == "집중", "the dashboard follows at once")
    path = os.path.join(os.environ["XDG_DATA_HOME"], "dev.vantorel.quillet", "settings.json")
    H.wait_until(lambda: os.path.exists(path), what="settings.json saved")
    with open(path) as f:
        H.check(json.load(f).get("settings") == {"localePreference": "ko", "theme": "system"},
                "the choice is saved")

    H.ok(s, "const sel = document.querySelector('.language-settings__select');"
            "sel.value = 'system'; sel.dispatchEvent(new Event('change'));")
    H.wait_until(lambda: "Focus" in x_window_titles(), what="the focus window back in English")
    # The view destroys its own window; the label is free again afterwards.
    s.switch(H.by_label(s)["focus"])
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["main"])
    H.wait_until(lambda: "focus" not in H.ok(s, "return await window.__QUILLET__.shell('window.labels')"),
                 what="the focus window destroyed")


def scenario_theme_screenshots(s, windows):
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    for theme, index in (("light", 1), ("dark", 2)):
        click(s, ".tab-button", 4)
        click(s, ".theme-settings__radio", index)
        H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == theme,
                     what=f"theme {theme}")
        next_frames(s)
        save_shot(s, f"dashboard-settings-{theme}.png")
        click(s, ".tab-button", 0)
        next_frames(s)
        save_shot(s, f"dashboard-{theme}.png")
    click(s, ".tab-button", 4)
    click(s, ".theme-settings__radio", 0)
    click(s, ".tab-button", 0)


def scenarios(harness):
    """Two lists: the scenarios that need the start-up state (every window still hidden), and
    the ones that run after the others."""
    global H
    H = harness
    early = [("dashboard", scenario_dashboard)]
    late = [
        ("language retitles windows", scenario_language_retitles),
        ("theme screenshots", scenario_theme_screenshots),
    ]
    return early, late
