"""End-to-end scenarios of the application shell: window focus notices, the dashboard's ways in,
the tray menu on the session bus, the start-up refusals and the coordinated exit. Run by
scenarios.py, which hands over its helpers. The refusal and exit scenarios start copies of the
program of their own, each with a throwaway set of folders."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import time

import xkeys
from webdriver import Driver, Session, WebDriverError

H = None  # the harness module (scenarios.py)

IDENTIFIER = "dev.vantorel.quillet"
LOCALES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "locales")
TRAY_PATH = "/org/ayatana/NotificationItem/quillet_tray"
TRAY_KEYS = ["toggleDashboard", "toggleCompanion", "gameMode", "gameModeOff", "gameModeAuto",
             "gameModeAlways", "quit"]
MODES = ["off", "auto", "always"]


def tray_texts(locale):
    with open(os.path.join(LOCALES, f"{locale}.json"), encoding="utf-8") as f:
        section = json.load(f)["tray"]
    return [section[k] for k in TRAY_KEYS]


# ---- the page ---------------------------------------------------------------------------------

def labels(s):
    return H.ok(s, "return await window.__QUILLET__.shell('window.labels')")


def visible(s, label):
    return H.ok(s, "return await window.__QUILLET__.shell('window.isVisible', {label: args[0]})", label)


def start_log(s, events):
    """Records, in this page, every delivery of the given events as [event, payload, source]."""
    H.ok(s, """
        window.__e2eLog = [];
        window.__e2eActive = new Set(args[0]);
        window.__e2eLogged = window.__e2eLogged || new Set();
        for (const name of args[0]) {
          if (window.__e2eLogged.has(name)) continue;
          window.__e2eLogged.add(name);
          window.__QUILLET__.listen(name, (payload, meta) => {
            if (window.__e2eActive.has(name))
              window.__e2eLog.push([name, payload === undefined ? null : payload, meta.source]);
          });
        }""", events)


def read_log(s):
    return s.execute("return window.__e2eLog")


def wait_logged(s, entry, what):
    H.wait_until(lambda: entry in read_log(s), what=what)


def show_dashboard(s, windows):
    """Opens the dashboard through the quick menu's first button, the way the user does; ends in
    the menu's page once the dashboard is shown and the menu has hidden itself."""
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.invoke('reveal_companion_panel', {label: 'companion-menu'})")
    s.switch(windows["companion-menu"])
    button = '.quick-menu__button[data-item="dashboard"]'
    # As a person does, it clicks once the bar has come up: a bar not yet drawn takes no presses.
    H.wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]);"
                                   "const bar = document.querySelector('.quick-menu');"
                                   "return !!b && !b.disabled && !!bar && getComputedStyle(bar).opacity === '1'"
                                   " && !bar.className.includes('-enter-')", button),
                 what="the quick menu open")
    H.ok(s, "document.querySelector(args[0]).click()", button)
    H.wait_until(lambda: "main" in labels(s) and visible(s, "main"), what="the dashboard shown from the menu")
    H.wait_until(lambda: not visible(s, "companion-menu"), what="the quick menu hidden")


# ---- X windows and the session bus ------------------------------------------------------------

def run_text(argv, timeout=10):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout).stdout


def x_windows_of(pid):
    """The top-level X windows of one process, as {id, hex, name, type, theme, role, mapped}."""
    out = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", run_text(["xwininfo", "-root", "-children"]), re.M):
        props = run_text(["xprop", "-id", wid, "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE",
                          "_GTK_THEME_VARIANT", "WM_WINDOW_ROLE"])
        m = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
        if not m or int(m.group(1)) != pid:
            continue
        name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
        kind = re.search(r"_NET_WM_WINDOW_TYPE\(ATOM\) = (\S+)", props)
        theme = re.search(r'_GTK_THEME_VARIANT\(UTF8_STRING\) = "(.*)"', props)
        role = re.search(r'WM_WINDOW_ROLE\(STRING\) = "(.*)"', props)
        mapped = "IsViewable" in run_text(["xwininfo", "-id", wid])
        out.append({"id": int(wid, 16), "hex": wid, "name": name.group(1) if name else None,
                    "type": kind.group(1) if kind else None, "theme": theme.group(1) if theme else None,
                    "role": role.group(1) if role else None,
                    "mapped": mapped})
    return out


def gdbus(*args, dest="org.freedesktop.DBus", path="/org/freedesktop/DBus"):
    r = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", *args],
                       capture_output=True, text=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


def bus_names_of(pid):
    names = re.findall(r"'(:[0-9.]+)'", gdbus("org.freedesktop.DBus.ListNames") or "")
    out = []
    for name in names:
        answer = gdbus("org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if answer and int(re.search(r"uint32 (\d+)", answer).group(1)) == pid:
            out.append(name)
    return out


def tray_menu(pid):
    """The tray menu the process exports, in order: [(id, label, toggle state or None, submenu?)],
    or None while it exports none."""
    for name in bus_names_of(pid):
        layout = gdbus("com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []", dest=name,
                       path=TRAY_PATH + "/Menu")
        if not layout:
            continue
        items = []
        for item_id, props in re.findall(r"\((\d+), \{([^{}]*)\}", layout):
            label = re.search(r"'label': <'([^']*)'>", props)
            if not label:
                continue  # the root
            toggle = re.search(r"'toggle-state': <(\d+)>", props)
            items.append((int(item_id), label.group(1), int(toggle.group(1)) if toggle else None,
                          "'children-display': <'submenu'>" in props))
        return name, items
    return None


def tray_click(pid, label):
    name, items = H.wait_until(lambda: tray_menu(pid), what="the tray menu on the bus")
    ids = [i for i, text, _, _ in items if text == label]
    H.check(len(ids) == 1, f"one tray item {label!r}: {items}")
    done = gdbus("com.canonical.dbusmenu.Event", str(ids[0]), "clicked", "<int32 0>", "0", dest=name,
                 path=TRAY_PATH + "/Menu")
    H.check(done is not None, f"tray item {label!r} clicked")


def check_tray_menu(pid, locale, mode, what):
    """Waits until the exported menu reads in `locale` with the check mark at `mode`."""
    texts = tray_texts(locale)
    marks = [1 if m == mode else 0 for m in MODES]

    def matches():
        menu = tray_menu(pid)
        if not menu:
            return None
        items = menu[1]
        return items if ([t for _, t, _, _ in items] == texts and [c for _, _, c, _ in items[3:6]] == marks
                         and [sub for _, _, _, sub in items] == [False, False, True, False, False, False, False]
                         and items[0][2] is None and items[6][2] is None) else None
    try:
        return H.wait_until(matches, timeout=30, what=what)
    except H.Failure:
        raise H.Failure(f"{what}: the menu reads {tray_menu(pid)}")


# ---- copies of the program of their own -------------------------------------------------------

class OwnFolders:
    """A throwaway HOME and XDG folders; the runtime folder decides which copy is the first one."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillet-e2e-")
        for d in ("home", "data", "config", "cache", "run"):
            os.makedirs(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        self.data = os.path.join(self.root, "data", IDENTIFIER)
        os.makedirs(self.data)
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "run"))

    def path(self, name):
        return os.path.join(self.data, name)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def start_own(folders, name):
    err = open(os.path.join(H.OUT, f"{name}.stderr"), "wb")
    proc = subprocess.Popen([H.BINARY], env=folders.env, stdout=subprocess.DEVNULL, stderr=err)
    err.close()
    return proc


def stderr_of(name):
    with open(os.path.join(H.OUT, f"{name}.stderr"), encoding="utf-8", errors="replace") as f:
        return f.read()


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---- scenarios in the shared program ----------------------------------------------------------

def scenario_focus_notices(s, windows):
    """The shell tells a window alone about its own focus changes; the window tells every other."""
    s.switch(windows["main"])
    events = ["shell:focus-in", "shell:focus-out", "window:focused", "window:blurred"]
    start_log(s, events)
    H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'memo-focus',"
            " url: 'index.html#/memo/focus', title: 'Memo', width: 320, height: 400, visible: false})")
    # The memo view reveals itself with the focus.
    wait_logged(s, ["window:focused", {"kind": "memo", "label": "memo-focus"}, "memo-focus"],
                "the memo window announcing its focus")
    memo = H.wait_until(lambda: H.by_label(s).get("memo-focus"), what="the memo window's page")
    s.switch(memo)
    start_log(s, events)
    s.switch(windows["main"])
    start_log(s, events)
    H.ok(s, "await window.__QUILLET__.shell('window.show'); await window.__QUILLET__.shell('window.setFocus')")
    wait_logged(s, ["shell:focus-in", None, None], "the dashboard told of its focus")
    wait_logged(s, ["window:focused", {"kind": "main", "label": "main"}, "main"], "the dashboard's notice")
    wait_logged(s, ["window:blurred", {"kind": "memo", "label": "memo-focus"}, "memo-focus"],
                "the memo window's notice of its lost focus")
    H.check(H.ok(s, "return await window.__QUILLET__.shell('window.isFocused')") is True, "main has the focus")
    shell_events = [e for e in read_log(s) if e[0].startswith("shell:")]
    H.check(shell_events == [["shell:focus-in", None, None]], f"the dashboard hears its own change only: {shell_events}")
    s.switch(memo)
    shell_events = [e for e in read_log(s) if e[0].startswith("shell:")]
    H.check(shell_events == [["shell:focus-out", None, None]], f"the memo hears its own change only: {shell_events}")
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["main"])
    H.wait_until(lambda: "memo-focus" not in labels(s), what="the memo window to go")


def x_window_of_label(pid, label):
    """The X window id of the program's window with this label (its WM_WINDOW_ROLE)."""
    def find():
        found = [w for w in x_windows_of(pid) if w["role"] == label]
        return found[0]["id"] if found else None
    return H.wait_until(find, what=f"the X window of {label}")


def x_mapped(wid):
    return "IsViewable" in run_text(["xwininfo", "-id", hex(wid)])


def scenario_system_close(s, windows):
    """A window manager's close of the dashboard or a companion window only hides it; a feature
    window closes for good and every window hears "window:closed"."""
    pid = H.quillet_pids()[0]
    s.switch(windows["main"])
    start_log(s, ["window:closed"])
    s.switch(windows["companion-list"])
    for label in ("main", "companion", "companion-list"):
        wid = x_window_of_label(pid, label)
        H.ok(s, "await window.__QUILLET__.shell('window.show', {label: args[0]})", label)
        H.wait_until(lambda: x_mapped(wid), what=f"{label} shown")
        xkeys.request_close(wid)
        H.wait_until(lambda: not visible(s, label), what=f"{label} hidden by its close")
        H.check(label in labels(s) and not x_mapped(wid), f"{label} still exists, unmapped")
    H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'memo-close', url: 'index.html#/memo/close',"
            " title: 'Memo', width: 320, height: 300})")
    wid = x_window_of_label(pid, "memo-close")
    H.wait_until(lambda: x_mapped(wid), what="the memo window shown")
    xkeys.request_close(wid)
    H.wait_until(lambda: "memo-close" not in labels(s), what="the memo window closed")
    s.switch(windows["main"])
    wait_logged(s, ["window:closed", {"label": "memo-close"}, None], "the memo window's closing announced")
    H.check(read_log(s) == [["window:closed", {"label": "memo-close"}, None]], f"only the memo window: {read_log(s)}")


def scenario_tray_menu(s, windows):
    """The tray menu as a StatusNotifier host reads it: English, then Korean when a window says so,
    the game-mode submenu with its check mark, and its items acting."""
    pid = H.quillet_pids()[0]
    s.switch(windows["main"])
    mode = H.ok(s, "return (await window.__QUILLET__.invoke('get_game_mode')).settings.mode")
    check_tray_menu(pid, "en", mode, "the English tray menu")
    # The item itself: its id, tooltip title and the icon, named in a theme folder of every size.
    name, _ = tray_menu(pid)
    item = gdbus("org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem", dest=name, path=TRAY_PATH)
    H.check("'Id': <'quillet-tray'>" in item and "'Title': <'Quillet'>" in item and "'Status': <'Active'>" in item,
            f"the tray item: {item}")
    icon_dir = re.search(r"'IconThemePath': <'([^']*)'>", item).group(1)
    icon_name = re.search(r"'IconName': <'([^']*)'>", item).group(1)
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        width, height, _ = H.read_png(os.path.join(icon_dir, "hicolor", f"{size}x{size}", "apps", icon_name + ".png"))
        H.check((width, height) == (size, size), f"the {size} px tray icon is {width} x {height}")
    H.check(os.path.isfile(os.path.join(icon_dir, "hicolor", "scalable", "apps", icon_name + ".svg")),
            "the scalable tray icon")

    s.switch(windows["main"])
    H.ok(s, "document.querySelectorAll('.tab-button')[4].click();"
            "const sel = document.querySelector('.language-settings__select');"
            "sel.value = 'ko'; sel.dispatchEvent(new Event('change'));")
    check_tray_menu(pid, "ko", mode, "the tray menu in Korean")

    # A game-mode item switches the mode, and the rebuilt menu moves the check mark.
    other = "always" if mode != "always" else "off"
    tray_click(pid, tray_texts("ko")[3 + MODES.index(other)])
    H.wait_until(lambda: H.ok(s, "return (await window.__QUILLET__.invoke('get_game_mode')).settings.mode") == other,
                 what=f"game mode {other} from the tray")
    check_tray_menu(pid, "ko", other, "the check mark on the chosen mode")
    tray_click(pid, tray_texts("ko")[3 + MODES.index(mode)])
    check_tray_menu(pid, "ko", mode, "the check mark back on the first mode")

    # Show/Hide Dashboard opens the hidden dashboard with the focus, and hides it again.
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")
    H.check(visible(s, "main") is False, "the dashboard hidden")
    tray_click(pid, tray_texts("ko")[0])
    H.wait_until(lambda: visible(s, "main"), what="the dashboard shown from the tray")
    s.switch(windows["main"])
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isFocused')"),
                 what="the dashboard focused from the tray")
    tray_click(pid, tray_texts("ko")[0])
    H.wait_until(lambda: not visible(s, "main"), what="the dashboard hidden from the tray")

    H.ok(s, "const sel = document.querySelector('.language-settings__select');"
            "sel.value = 'system'; sel.dispatchEvent(new Event('change'));"
            "document.querySelectorAll('.tab-button')[0].click();")
    check_tray_menu(pid, "en", mode, "the tray menu back in English")


def x_tree():
    """Every X window under the root as (id, class, x, y, width, height), from xwininfo's tree."""
    out = []
    for line in run_text(["xwininfo", "-root", "-tree"]).splitlines():
        m = re.match(r"\s+(0x[0-9a-f]+) (.*?)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
        if m:
            cls = re.search(r'\("([^"]*)" "', m.group(2))
            out.append((int(m.group(1), 16), cls.group(1) if cls else None, int(m.group(5)), int(m.group(6)),
                        int(m.group(3)), int(m.group(4))))
    return out


def menus_of(pid):
    """The program's mapped pop-up menus, as (x, y, width, height)."""
    out = []
    for w in x_windows_of(pid):
        if w["mapped"] and w["type"] in ("_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"):
            geometry = run_text(["xwininfo", "-id", w["hex"]])
            nums = [int(re.search(rf"{k}:\s+(-?\d+)", geometry).group(1))
                    for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            out.append(tuple(nums))
    return sorted(out)


def scenario_tray_screenshots(s, windows):
    """Where no StatusNotifier host runs, the icon sits in an XEmbed tray (trayer here); its menu
    with the game-mode submenu open is photographed in English and in Korean."""
    pid = H.quillet_pids()[0]
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "40",
                             "--heighttype", "pixel", "--height", "32", "--SetDockType", "false",
                             "--transparent", "false", "--tint", "0xffffff"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def icon():
            tree = x_tree()
            # trayer maps its panel at 0,0 and only then moves it to the right edge: an icon read
            # before that move would be clicked where it no longer is.
            panels = [w for w in tree if w[1] == "panel" and w[2] + w[4] == 1280]
            found = [w for w in tree if w[1] == "quillet-tray" and panels and
                     panels[0][2] <= w[2] < panels[0][2] + panels[0][4] and w[4] > 1]
            return found[0] if found else None
        _, _, ix, iy, iw, ih = H.wait_until(icon, what="the tray icon embedded in trayer")
        s.switch(windows["main"])
        for locale in ("en", "ko"):
            H.ok(s, "document.querySelectorAll('.tab-button')[4].click();"
                    "const sel = document.querySelector('.language-settings__select');"
                    "sel.value = args[0] === 'en' ? 'system' : args[0]; sel.dispatchEvent(new Event('change'));",
                 locale)
            check_tray_menu(pid, locale, H.ok(s, "return (await window.__QUILLET__.invoke('get_game_mode'))"
                                                 ".settings.mode"), f"the {locale} menu")
            # An XEmbed tray's icon opens the menu on a left click, once it is embedded and drawn.
            def open_menu():
                xkeys.click_at(ix + iw // 2, iy + ih // 2)
                try:
                    return H.wait_until(lambda: (menus_of(pid) or [None])[0], timeout=2)
                except H.Failure:
                    return None
            mx, my, mw, mh = H.wait_until(open_menu, timeout=20, what=f"the tray menu open from {ix},{iy}")
            # The third of four equal rows is the game-mode submenu.
            xkeys.move_to(mx + mw // 2, my + mh * 5 // 8)
            menus = H.wait_until(lambda: menus_of(pid) if len(menus_of(pid)) == 2 else None,
                                 what="the game-mode submenu open")
            left = max(0, min([ix] + [m[0] for m in menus]) - 8)
            bottom = max([iy + ih] + [m[1] + m[3] for m in menus]) + 8
            H.screen_steady((left, 0, 1280 - left, bottom), "the tray menus drawn")
            shot = H.screen_shot(f"tray-menu-{locale}.png")
            subprocess.run(["convert", shot, "-crop", f"{1280 - left}x{bottom}+{left}+0", "+repage", shot],
                           check=True, timeout=20)
            xkeys.press(xkeys.XK_Escape)
            xkeys.press(xkeys.XK_Escape)
            H.wait_until(lambda: not menus_of(pid), what="the tray menu closed")
        H.ok(s, "const sel = document.querySelector('.language-settings__select');"
                "sel.value = 'system'; sel.dispatchEvent(new Event('change'));"
                "document.querySelectorAll('.tab-button')[0].click();")
    finally:
        tray.terminate()
        tray.wait(timeout=10)


def scenario_launch_at_login(s, windows):
    """The dashboard's login-start toggle writes and removes the XDG autostart entry."""
    entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "quillet.desktop")
    s.switch(windows["main"])
    H.ok(s, "document.querySelectorAll('.tab-button')[4].click()")
    box = ".startup-settings__checkbox"
    H.wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return !!b && !b.disabled", box),
                 what="the login-start toggle ready")
    H.check(s.execute("return document.querySelector(arguments[0]).checked", box) is False, "off at first")
    H.check(not os.path.exists(entry), "no entry at first")
    H.ok(s, "document.querySelector(args[0]).click()", box)
    H.wait_until(lambda: os.path.exists(entry), what="the autostart entry written")
    with open(entry) as f:
        text = f.read()
    H.check(f'Exec="{H.BINARY}"\n' in text and text.startswith("[Desktop Entry]\n"), f"the entry: {text!r}")
    H.check(H.ok(s, "return await window.__QUILLET__.invoke('get_autostart_enabled')") is True, "read back on")
    H.wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b.checked && !b.disabled",
                                   box), what="the toggle shown on")
    H.ok(s, "document.querySelector(args[0]).click()", box)
    H.wait_until(lambda: not os.path.exists(entry), what="the autostart entry removed")
    H.check(H.ok(s, "return await window.__QUILLET__.invoke('get_autostart_enabled')") is False, "read back off")
    H.ok(s, "document.querySelectorAll('.tab-button')[0].click()")


def scenario_show_dashboard(s, windows):
    """The quick menu's way to the dashboard: shown and focused; made again, hidden, with its
    start-up, when something destroyed it."""
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")
    show_dashboard(s, windows)
    H.check(visible(s, "main") is True, "showDashboard shows the dashboard")
    s.switch(windows["main"])
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isFocused')"),
                 what="the dashboard focused")

    # A feature window may destroy any window; the dashboard is then made anew by showDashboard.
    H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'focus', url: 'index.html#/focus',"
            " title: 'Focus', width: 360, height: 527, visible: false})")
    focus = H.wait_until(lambda: H.by_label(s).get("focus"), what="the focus window's page")
    s.switch(focus)
    H.run_js(s, "await window.__QUILLET__.shell('window.close', {label: 'main'})")
    H.wait_until(lambda: "main" not in labels(s), what="the dashboard destroyed")
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["companion-list"])
    H.wait_until(lambda: "focus" not in labels(s), what="the focus window gone")
    show_dashboard(s, windows)
    H.check(labels(s)[-1] == "main" and visible(s, "main") is True, "a new dashboard, shown")
    windows.update(H.by_label(s))
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return document.querySelectorAll('.tab-sidebar .tab-button').length") == 5,
                 what="the new dashboard mounted")
    tabs = s.execute("return [...document.querySelectorAll('.tab-sidebar .tab-button')]"
                     ".map(b => b.getAttribute('aria-current'))")
    H.check(tabs == ["page", None, None, None, None], f"the new dashboard opens on the focus tab: {tabs}")
    H.ok(s, "document.querySelectorAll('.tab-button')[3].click()")
    tabs = s.execute("return [...document.querySelectorAll('.tab-sidebar .tab-button')]"
                     ".map(b => b.getAttribute('aria-current'))")
    H.check(tabs == [None, None, None, "page", None], f"the calendar tab chosen: {tabs}")
    H.ok(s, "document.querySelectorAll('.tab-button')[0].click()")
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


# ---- start-up refusals, each in a copy of its own -------------------------------------------

NEWER_DATABASE = """
    CREATE TABLE _quillet_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
      installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
      checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);
    INSERT INTO _quillet_migrations VALUES (99, 'future', CURRENT_TIMESTAMP, 1, x'00', 0);"""


def migrations_of(path):
    with sqlite3.connect(path) as db:
        return db.execute("SELECT version FROM _quillet_migrations ORDER BY version").fetchall()


def scenario_newer_database(s, windows):
    """A database from a newer build: the diagnostic, the four-language warning box and nothing
    else; OK ends the copy with status 0 and the data stays as it was."""
    folders = OwnFolders()
    proc = None
    try:
        with sqlite3.connect(folders.path("quillet.db")) as db:
            db.executescript(NEWER_DATABASE)
        proc = start_own(folders, "newer-database")
        line = "더 새 버전이 쓴 DB라 시작하지 않는다(마이그레이션 99)"
        H.wait_until(lambda: line in stderr_of("newer-database"), timeout=30, what="the newer-database diagnostic")

        def the_box():
            shown = [w for w in x_windows_of(proc.pid) if w["mapped"]]
            return shown if shown else None
        shown = H.wait_until(the_box, timeout=30, what="the warning box")
        H.check(len(shown) == 1, f"the box is the only window shown: {shown}")
        box = shown[0]
        H.check(box["name"] == "Quillet" and box["type"] == "_NET_WM_WINDOW_TYPE_DIALOG", f"the warning box: {box}")
        # GDK's unmapped client-leader window is the one other window the process has.
        leader = re.search(r"WM_CLIENT_LEADER\(WINDOW\): window id # (0x[0-9a-f]+)",
                           run_text(["xprop", "-id", box["hex"], "WM_CLIENT_LEADER"]))
        others = [w for w in x_windows_of(proc.pid)
                  if w["id"] != box["id"] and not (leader and w["id"] == int(leader.group(1), 16))]
        H.check(others == [], f"no program window was made: {others}")
        geometry = run_text(["xwininfo", "-id", box["hex"]])
        height = int(re.search(r"Height: (\d+)", geometry).group(1))
        # Four paragraphs of wrapped text, one per language, stand above the button.
        H.check(height > 200, f"the box holds the four paragraphs: {height} px high")
        path = os.path.join(H.OUT, "newer-data-box.png")
        subprocess.run(["import", "-window", box["hex"], "-depth", "8", "PNG24:" + path], check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        H.check(tray_menu(proc.pid) is None, "no tray icon")
        H.check(proc.poll() is None, "the copy waits for OK")

        xkeys.press_return_in(box["id"])
        try:
            status = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise H.Failure("the copy did not end after OK")
        H.check(status == 0, f"status 0 after OK: {status}")
        err = stderr_of("newer-database")
        H.check("DB 초기화 실패" not in err, f"no other failure: {err[-400:]!r}")
        H.check(migrations_of(folders.path("quillet.db")) == [(99,)], "the newer data is left untouched")
    finally:
        if proc:
            stop(proc)
        folders.remove()


def scenario_broken_database(s, windows):
    """A file that is no database: the fatal diagnostic, a failure status, and the file kept."""
    folders = OwnFolders()
    proc = None
    try:
        junk = b"not a database at all, just some bytes that fail the open" * 20
        with open(folders.path("quillet.db"), "wb") as f:
            f.write(junk)
        proc = start_own(folders, "broken-database")
        try:
            status = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise H.Failure("the copy did not end")
        err = stderr_of("broken-database")
        H.check(status != 0, f"a failure status: {status}")
        lines = [l for l in err.splitlines() if l.startswith("DB 초기화 실패: ")]
        H.check(len(lines) == 1 and len(lines[0]) > len("DB 초기화 실패: "), f"the fatal diagnostic: {err[-400:]!r}")
        print(f"      {lines[0]}")
        with open(folders.path("quillet.db"), "rb") as f:
            H.check(f.read() == junk, "the unreadable file is kept as it was")
    finally:
        if proc:
            stop(proc)
        folders.remove()


# ---- the coordinated exit, in a copy of its own ----------------------------------------------

WRAPPER = """#!/bin/bash
# Runs the program for the driver and keeps what the driver does not report: status and stderr.
"$QUILLET_E2E_REAL" "$@" 2>"$QUILLET_E2E_ERR"
echo $? >"$QUILLET_E2E_STATUS.part" && mv "$QUILLET_E2E_STATUS.part" "$QUILLET_E2E_STATUS"
"""


def by_label_or_none(s):
    try:
        return H.by_label(s)
    except H.Failure:
        return None


def program_pid(driver):
    def find():
        for p in H.descendants(driver.proc.pid):
            try:
                if os.path.realpath(f"/proc/{p}/exe") == H.BINARY:
                    return p
            except OSError:
                pass
        return None
    return H.wait_until(find, timeout=30, what="the program under its own driver")


def scenario_exit(s_shared, windows_shared):
    """Every window pushes its stored locale and theme as it loads; quitting from the tray waits
    for a silent memo window, brings it forward after 5 s and keeps running; with no memo window
    the exit saves the window state and the running focus stage and ends with status 0."""
    folders = OwnFolders()
    with open(folders.path("settings.json"), "w") as f:
        json.dump({"settings": {"localePreference": "ko", "theme": "dark"}}, f)
    wrapper = os.path.join(folders.root, "quillet-wrapper")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    err_path = os.path.join(H.OUT, "exit-run.stderr")
    status_path = os.path.join(folders.root, "status")
    env = dict(folders.env, QUILLET_E2E_REAL=H.BINARY, QUILLET_E2E_ERR=err_path, QUILLET_E2E_STATUS=status_path)
    driver = Driver(os.path.join(H.OUT, "exit-run.log"), env=env)
    session = None
    pid = None

    def stderr():
        with open(err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def status():
        try:
            with open(status_path) as f:
                return f.read().strip()
        except OSError:
            return None
    try:
        session = Session(driver, wrapper)
        s = session
        # A copy started on a busy machine may take a while to load all four pages.
        ws = H.wait_until(lambda: by_label_or_none(s), timeout=60, what="the own copy's pages")
        pid = program_pid(driver)

        # Each window's start-up applied the stored choice and told the native side.
        for label in H.START_LABELS:
            s.switch(ws[label])
            H.wait_until(lambda: s.execute("return [document.documentElement.lang,"
                                           " document.documentElement.dataset.theme]") == ["ko", "dark"],
                         timeout=30, what=f"{label} in Korean and dark")
        # The dashboard, hidden since start, took the theme on its own window; the undecorated
        # companion windows have no caption to theme.
        def dashboard_theme():
            main = [w for w in x_windows_of(pid) if w["role"] == "main"]
            return main[0]["theme"] if main else None
        try:
            H.wait_until(lambda: dashboard_theme() == "dark", timeout=30, what="the hidden dashboard's theme push")
        except H.Failure:
            raise H.Failure(f"the windows' themes: {x_windows_of(pid)}")
        s.switch(ws["main"])
        mode = H.ok(s, "return (await window.__QUILLET__.invoke('get_game_mode')).settings.mode")
        check_tray_menu(pid, "ko", mode, "the tray menu in the pushed locale")

        # Something for the exit to save: a running focus stage and a moved dashboard.
        H.ok(s, "await window.__QUILLET__.invoke('start_focus', {input: {title: 'e2e', targetFocusSeconds: 1500,"
                " mode: 'focus', durationSeconds: 1500}})")
        H.check(H.ok(s, "return (await window.__QUILLET__.invoke('get_focus_state')).runtime.status") == "running",
                "a running focus stage")
        s.switch(ws["companion-list"])
        # Shown once, the companion is saved; its panels never are.
        H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'companion'});"
                "await window.__QUILLET__.shell('window.show');"
                "await window.__QUILLET__.shell('window.show', {label: 'main'});"
                "await window.__QUILLET__.shell('window.setSize', {label: 'main', width: 700, height: 500});"
                "await window.__QUILLET__.shell('window.setPosition', {label: 'main', x: 48, y: 36});")
        H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.outerRect', {label: 'main'})")
                     == {"x": 48, "y": 36, "width": 700, "height": 500}, what="the dashboard moved")

        # A memo window whose page never answers the exit's question.
        s.switch(ws["main"])
        start_log(s, ["app:prepare-exit"])
        H.ok(s, "await window.__QUILLET__.shell('window.create', {label: 'memo-silent',"
                " url: 'index.html#/e2e-silent', title: 'Memo', width: 320, height: 300, visible: false})")
        silent = H.wait_until(lambda: H.by_label(s).get("memo-silent"), what="the silent window's page")
        s.switch(ws["main"])
        H.check(visible(s, "memo-silent") is False, "the silent window starts hidden")

        asked = time.monotonic()
        tray_click(pid, tray_texts("ko")[6])
        wait_logged(s, ["app:prepare-exit", {"requestId": 1, "sessionEnd": False}, None],
                    "the windows asked, with the first id, for a Quit")
        H.wait_until(lambda: visible(s, "memo-silent"), timeout=20, what="the silent window brought forward")
        waited = time.monotonic() - asked
        H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isFocused', {label: 'memo-silent'})"),
                     what="the silent window focused")
        H.check(waited >= 4.5, f"the exit waited its 5 s first: {waited:.1f} s")
        H.wait_until(lambda: "앱 종료 취소: 저장에 실패한 창: memo-silent" in stderr(), what="the cancel diagnostic")
        H.check(status() is None, "the program keeps running")
        s.switch(silent)
        H.run_js(s, "await window.__QUILLET__.shell('window.close')")
        s.switch(ws["main"])
        H.wait_until(lambda: "memo-silent" not in labels(s), what="the silent window closed")

        # No memo or calendar window now: straight to the saves.
        H.check(H.ok(s, "return await window.__QUILLET__.invoke('request_app_exit')") is None, "the request answers null")
        H.wait_until(lambda: status() is not None, timeout=30, what="the program to end")
        H.check(status() == "0", f"status 0: {status()}")
        err = stderr()
        H.check(err.count("앱 종료 취소") == 1, f"the second exit ran through: {err[-400:]!r}")

        with open(folders.path(".window-state.json")) as f:
            state = json.load(f)
        H.check(sorted(state) == ["companion", "main"], f"the saved windows: {sorted(state)}")
        H.check(all(sorted(v) == ["decorated", "fullscreen", "height", "maximized", "visible", "width", "x", "y"]
                    for v in state.values()), f"the saved fields: {state}")
        H.check({k: state["main"][k] for k in ("x", "y", "width", "height")} ==
                {"x": 48, "y": 36, "width": 700, "height": 500}, f"the dashboard's geometry: {state['main']}")
        H.check(state["main"]["visible"] is False, "visibility is not saved")
        with sqlite3.connect(folders.path("quillet.db")) as db:
            stage = db.execute("SELECT status FROM focus_runtime").fetchall()
            H.check(db.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "the database is whole")
        H.check(stage == [("paused",)], f"the running stage is paused by the exit: {stage}")
        H.check(not os.path.exists(folders.path("quillet.db-journal")), "no transaction left open")
    finally:
        if session:
            session.delete()
        if pid:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        driver.stop()
        folders.remove()


def scenarios(harness):
    """Two lists: the scenarios that need the start-up state, and the ones that run after the
    others."""
    global H
    H = harness
    early = []
    late = [
        ("newer database", scenario_newer_database),
        ("broken database", scenario_broken_database),
        ("exit", scenario_exit),
        ("focus notices", scenario_focus_notices),
        ("system close", scenario_system_close),
        ("tray menu", scenario_tray_menu),
        ("tray screenshots", scenario_tray_screenshots),
        ("launch at login", scenario_launch_at_login),
        ("show dashboard", scenario_show_dashboard),
    ]
    return early, late
