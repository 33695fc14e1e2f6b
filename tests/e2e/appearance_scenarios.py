"""End-to-end scenarios of how the program meets the desktop: the app icon in an XEmbed tray at
the host's sizes and on a window under a window manager, Korean that wraps between words in every
window at its narrowest, and the update card's one phase line. Run by scenarios.py, which hands
over its helpers."""

import os
import re
import subprocess

import app_scenarios as A
import desktop_scenarios as D
import page_input as P
import panel_scenarios as PS
import xscreen

H = None  # the harness module (scenarios.py)

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "config", "icons")
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# A window property holds the set up to 128 px (the 256 px image would outgrow an X request).
WINDOW_ICON_SIZES = ICON_SIZES[:-1]


def magick(*args):
    return subprocess.run(["convert", *map(str, args)], check=True, timeout=30, capture_output=True)


# ---- the tray ---------------------------------------------------------------------------------

def tray_panel():
    # trayer maps its panel at 0,0 before it moves it to the right edge.
    panels = [w[2:] for w in A.x_tree() if w[1] == "panel" and w[2] + w[4] == 1280]
    return panels[0] if panels else None


def tray_icon_window():
    """The icon's window on trayer's panel, as (x, y, width, height), once it is drawn."""
    panel = tray_panel()
    found = [w[2:] for w in A.x_tree() if w[1] == "quillet-tray" and panel and w[4] > 1 and
             panel[0] < w[2] + w[4] and w[2] < panel[0] + panel[2]]
    return found[0] if found else None


def icon_on(colour, source, size):
    """The set's `source` px image at `size` px (scaled as a toolkit would where they differ), laid on
    `colour`, as rows of pixels."""
    out = os.path.join(H.OUT, f"tray-expected-{source}-{size}.png")
    magick(os.path.join(ICONS, f"quillet-{source}.png"), "-background", colour, "-flatten",
           "-filter", "Triangle", "-resize", f"{size}x{size}", "PNG24:" + out)
    return H.read_png(out)[2]


def drawn_icon(shot, box):
    """How the tray draws the icon: (side, source) when some image of the set, at `side` px and
    centred in the icon's window, matches the screen whole (nearly every pixel; scaling softens a
    few); None when none does."""
    x, y, w, h = box
    _, _, screen = H.read_png(shot)
    # The tray's background: the commonest colour of its panel around the icon.
    px, py, pw, ph = tray_panel() or box
    around = [screen[r][c] for r in range(py, py + ph) for c in range(px, px + pw)
              if not (x <= c < x + w and y <= r < y + h)]
    colour = "#%02x%02x%02x" % max(set(around), key=around.count)
    best = None
    for side in range(min(w, h), min(w, h) - 9, -1):
        # The image a theme lookup takes for a size: the same, else the next larger one.
        sources = [n for n in ICON_SIZES if n >= side][:1]
        for source in sources:
            expected = icon_on(colour, source, side)
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    left, top = x + (w - side) // 2 + dx, y + (h - side) // 2 + dy
                    off = sum(1 for r in range(side) for c in range(side)
                              if max(abs(a - b) for a, b in zip(screen[top + r][left + c], expected[r][c])) > 40)
                    if best is None or off < best[0]:
                        best = (off, side, source)
    if best is None or best[0] > best[1] * best[1] // 10:
        return None
    return best[1], best[2]


def scenario_tray_icon_sizes(s, windows):
    """In trayer 22 and 32 px high, the tray draws the icon whole at the size its host gives it:
    the set's image of that size (or the next larger one, scaled down a little), never cut; each
    is photographed with the panel."""
    for height in (22, 32):
        tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", str(height + 8), "--heighttype", "pixel", "--height", str(height),
                                 "--SetDockType", "false", "--transparent", "false", "--tint", "0xffffff"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            try:
                H.wait_until(tray_icon_window, timeout=20, what=f"the icon in a {height} px tray")
            except H.Failure:
                seen = [w for w in A.x_tree() if w[1] in ("panel", "quillet-tray")]
                raise H.Failure(f"no icon in a {height} px tray: {seen}")

            def shown():
                # The icon's window follows the image's width: read both at once, until the icon
                # takes the tray's height (less what GTK keeps to a stock size).
                box = tray_icon_window()
                drawn = box and drawn_icon(H.screen_shot(f"tray-icon-{height}-screen.png"), box)
                return (box, drawn) if drawn and drawn[0] >= box[3] - 6 else None
            try:
                (x, y, w, h), (side, source) = H.wait_until(shown, timeout=15, what="the icon drawn whole")
            except H.Failure:
                box = tray_icon_window()
                raise H.Failure(f"in a {height} px tray the icon window {box} shows "
                                f"{box and drawn_icon(H.screen_shot(f'tray-icon-{height}-screen.png'), box)}")
            shot = H.screen_shot(f"tray-icon-{height}-screen.png")
            left = max(0, x - 40)
            magick(shot, "-crop", f"{1280 - left}x{y + h + 8}+{left}+0", "+repage", "-scale", "400%",
                   os.path.join(H.OUT, f"tray-icon-{height}.png"))
            print(f"      a {height} px tray: icon window {w} x {h}, drawn {side} px from the {source} px image")
            # The tray's own side is its height less its border; the icon is drawn whole within it,
            # and is the set's own image where the set has that size.
            H.check(h >= height - 2 and side <= min(w, h), f"a {height} px tray: a {w} x {h} icon drawn at {side} px")
            H.check(side not in ICON_SIZES or source == side, f"the {side} px icon made from the {source} px image")
        finally:
            tray.terminate()
            tray.wait(timeout=10)
        H.wait_until(lambda: tray_icon_window() is None, what="the tray gone")


# ---- a window's icon --------------------------------------------------------------------------

def icon_sizes_of(window_hex):
    """The sizes in a window's _NET_WM_ICON, as xprop lists them."""
    out = subprocess.run(["xprop", "-id", window_hex, "_NET_WM_ICON"], capture_output=True, text=True,
                         timeout=30).stdout
    return [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out) if w == h]


def scenario_window_icon(s, windows):
    """Every window carries the whole icon set; under openbox the dashboard's title bar and the
    window switcher show it at their own sizes, photographed."""
    pid = H.quillet_pids()[0]
    for w in A.x_windows_of(pid):
        if w["role"] in ("main", "companion", "companion-menu", "companion-list"):
            H.check(icon_sizes_of(w["hex"]) == WINDOW_ICON_SIZES, f"{w['role']}'s icons: {icon_sizes_of(w['hex'])}")
    with D.window_manager(s, windows):
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        D.place(s, windows, "main", 200, 120)
        s.switch(windows["main"])
        H.wait_until(lambda: D.rect(s, "main")["x"] >= 200, what="the dashboard framed by openbox")
        r = D.rect(s, "main")
        H.screen_steady((r["x"] - 6, r["y"] - 30, 240, 60), "the frame's title bar drawn")
        shot = H.screen_shot("window-icon-screen.png")
        # The frame's title bar, at the top of the window's outer rectangle or just above it.
        magick(shot, "-crop", f"240x60+{r['x'] - 6}+{r['y'] - 30}", "+repage", "-scale", "400%",
               os.path.join(H.OUT, "window-icon-title-bar.png"))
        # Openbox puts its switcher in the middle of the screen, over the dashboard.
        with xscreen.Screen() as x:
            middle = (620, 390, 40, 20)
            before = x.grab_sampled(*middle, 2)
            D.xdo("keydown", "alt")
            try:
                D.xdo("key", "Tab")
                H.screen_steady(middle, "the window switcher shown", ready=lambda pixels: pixels != before)
                switcher = x.grab_sampled(*middle, 2)
                H.screen_shot("window-icon-switcher.png")
            finally:
                D.xdo("keyup", "alt")
            H.wait_until(lambda: x.grab_sampled(*middle, 2) != switcher, what="the window switcher gone")


def hide_dashboard(s, windows):
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'main'})")


# ---- Korean line breaking ---------------------------------------------------------------------

SPLIT_WORDS = r"""
    const hangul = /[\u1100-\u11ff\u3130-\u318f\ua960-\ua97f\uac00-\ud7a3\ud7b0-\ud7ff]+/g;
    const range = document.createRange();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const splits = [];
    let words = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.data.matchAll(hangul)) {
        let previous = null;
        let drawn = false;
        for (let i = m.index; i < m.index + m[0].length; i++) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          // A letter that starts a line also reports an empty box at the end of the line before.
          const boxes = [...range.getClientRects()].filter((b) => b.width > 0 && b.height > 0);
          const box = boxes[boxes.length - 1];
          if (!box) continue;
          drawn = true;
          // A character whose line box starts below the middle of the one before is on a new line.
          if (previous && box.top >= previous.top + previous.height / 2) {
            const where = node.parentElement;
            splits.push(m[0].slice(0, i - m.index) + ' / ' + m[0].slice(i - m.index) + ' in ' +
                        where.tagName.toLowerCase() + '.' + [...where.classList].join('.'));
            break;
          }
          previous = box;
        }
        if (drawn) words += 1;
      }
    }
    return [words, splits];"""


def hangul_splits(s, where):
    words, splits = H.ok(s, SPLIT_WORDS)
    print(f"      {where}: {words} Korean words")
    return words, splits


def size_window(s, windows, label, width, height):
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setSize', {label: args[0], width: args[1], height: args[2]})",
         label, width, height)


# Each window at the narrowest width its layout is laid out for (none of them sets a minimum).
NARROW = {"main": (420, 560), "memo": (300, 420), "timer": (300, 420), "focus": (300, 527),
          "calendar": (600, 640), "reminder": (300, 360)}
KOREAN_MEMO = "이번 주 장보기 목록과 주말까지 해야 할 일을 모두 적어 둔 메모"


def scenario_korean_wraps_between_words(s, windows):
    """In Korean, every window at its narrowest width (each dashboard tab, the quick panels, a
    memo, a timer, the focus and calendar windows) wraps only between words: no Hangul word of
    any text node has its letters on two lines. Each is photographed. (What a person types into a
    field wraps inside the field, out of reach of the page's text nodes.)"""
    made_memo = made_timer = None
    opened = []
    own_sizes = {}
    failures = []
    P.set_look(H, s, windows, "ko", "light")
    try:
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        P.place(H, s, windows, "main", 0, 0)
        size_window(s, windows, "main", *NARROW["main"])
        s.switch(windows["main"])
        H.wait_until(lambda: s.execute("return window.innerWidth") == NARROW["main"][0], what="a narrow dashboard")
        made_memo = H.ok(s, "const m = await window.__QUILLET__.invoke('create_memo', {title: args[0]});"
                            "return m.id", KOREAN_MEMO)
        made_timer = H.ok(s, "const id = crypto.randomUUID();"
                             "await window.__QUILLET__.invoke('create_timer', {id, name: args[0], durationSeconds: 600});"
                             "return id", "저녁 준비와 설거지")
        tabs = s.execute("return document.querySelectorAll('.tab-sidebar .tab-button').length")
        for tab in range(tabs):
            H.ok(s, "document.querySelectorAll('.tab-sidebar .tab-button')[args[0]].click()", tab)
            P.next_frames(H, s)
            height = s.execute("return document.querySelector('.main-panel').scrollHeight")
            # The whole tab, taller than the window, is checked; the window shows its top.
            words, splits = hangul_splits(s, f"dashboard tab {tab}")
            P.shoot(H, s, f"korean-narrow-main-tab-{tab}.png")
            failures += [f"dashboard tab {tab}: {x}" for x in splits]
            H.check(words > 0, f"dashboard tab {tab} shows Korean ({height} px tall)")

        # The quick panels, opened as a person opens them: a right click on Nello, then the memo list.
        for label, open_panel in (("companion-menu", PS.open_menu),
                                  ("companion-list", lambda s, w: PS.open_list(s, w, "memo"))):
            open_panel(s, windows)
            s.switch(windows[label])
            P.next_frames(H, s)
            words, splits = hangul_splits(s, label)
            P.shoot(H, s, f"korean-narrow-{label}.png")
            failures += [f"{label}: {x}" for x in splits]
            H.check(words > 0, f"{label} shows Korean")
        PS.close_panels(s, windows)

        s.switch(windows["main"])
        targets = [("memo", f"memo-{made_memo}", f"index.html#/memo/{made_memo}"),
                   ("timer", f"timer-{made_timer}", f"index.html#/timer/{made_timer}"),
                   ("focus", "focus", "index.html#/focus"),
                   ("calendar", "calendar", "index.html#/calendar")]
        for kind, label, url in targets:
            width, height = NARROW[kind]
            s.switch(windows["main"])
            H.ok(s, "await window.__QUILLET__.shell('window.create', {label: args[0], url: args[1], title: args[0],"
                    " width: args[2], height: args[3], visible: false})", label, url, width, height)
            opened.append(label)
            handle = H.wait_until(lambda: H.by_label(s).get(label), what=f"the {kind} window's page")
            s.switch(handle)
            H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                         timeout=20, what=f"the {kind} window revealed")
            # Narrowed as a person would, once it has shown itself at its own size. That size is
            # given back before the window closes, as the window keeps the size it closed at.
            own_sizes[label] = s.execute("return [window.innerWidth, window.innerHeight]")
            size_window(s, windows, label, width, height)
            s.switch(handle)
            H.wait_until(lambda: s.execute("return window.innerWidth") == width, what=f"the {kind} window {width} wide")
            P.next_frames(H, s)
            words, splits = hangul_splits(s, f"the {kind} window")
            P.shoot(H, s, f"korean-narrow-{kind}.png")
            failures += [f"{kind}: {x}" for x in splits]
            H.check(words > 0, f"the {kind} window shows Korean")
        H.check(not failures, "Hangul words split across lines:\n        " + "\n        ".join(failures))
    finally:
        for label in reversed(opened):
            if label in own_sizes:
                size_window(s, windows, label, *own_sizes[label])
                s.switch(H.by_label(s)[label])
                H.wait_until(lambda: s.execute("return window.innerWidth") == own_sizes[label][0],
                             what=f"{label} back at its own size")
            s.switch(windows["main"])
            H.run_js(s, "await window.__QUILLET__.shell('window.close', {label: args[0]})", label)
        s.switch(windows["main"])
        if made_memo:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", made_memo)
        if made_timer:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_timer', {id: args[0]})", made_timer)
        size_window(s, windows, "main", 800, 600)
        s.switch(windows["main"])
        H.ok(s, "document.querySelectorAll('.tab-sidebar .tab-button')[0].click()")
        P.set_look(H, s, windows, "system", "system")
        hide_dashboard(s, windows)


# ---- the update card --------------------------------------------------------------------------

def update_card_shot(s, name):
    H.ok(s, "document.querySelector('.update-settings').scrollIntoView({block: 'start'})")
    shot = P.shoot(H, s, name)
    x, y, w, h = H.ok(s, "const r = document.querySelector('.update-settings').getBoundingClientRect();"
                         "return [r.left, r.top, r.width, r.height].map(Math.round)")
    magick(shot, "-crop", f"{w + 16}x{h + 16}+{max(0, x - 8)}+{max(0, y - 8)}", "+repage", shot)


def status_lines(s):
    return s.execute("return [...document.querySelectorAll('.update-settings [role=status],"
                     " .update-settings [role=alert]')].map((p) => [p.getAttribute('role'), p.textContent.trim()])")


def settings_tab(s):
    H.ok(s, "document.querySelectorAll('.tab-sidebar .tab-button')[4].click()")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.update-settings')"), what="the update card")


def scenario_update_card(s, windows):
    """Settings → App updates as it stands (before the daily check, or after it failed) and after
    a check that failed (there is no network here): one phase line each time, and the failure on a
    line of its own below it; photographed in English and Korean, light and dark."""
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.shell('window.show')")
    try:
        for state in ("first", "failed"):
            if state == "failed":
                P.set_look(H, s, windows, "system", "light")
                s.switch(windows["main"])
                settings_tab(s)
                H.wait_until(lambda: s.execute("const b = document.querySelector('.update-settings__check');"
                                               "return !!b && !b.disabled"), what="the check button")
                P.click(H, s, ".update-settings__check")
                H.wait_until(lambda: s.execute("return !!document.querySelector('.update-settings__check:disabled')"
                                               " || !!document.querySelector('.update-settings [role=alert]')"),
                             what="the check under way")
                H.wait_until(lambda: s.execute("return !document.querySelector('.update-settings__check:disabled')"),
                             timeout=90, what="the check over")
                P.xdo("mousemove", 1270, 790)  # off the button, which would show its hover colour
            for locale in ("system", "ko"):
                for theme in ("light", "dark"):
                    P.set_look(H, s, windows, locale, theme)
                    s.switch(windows["main"])
                    settings_tab(s)
                    lines = status_lines(s)
                    roles = [role for role, _ in lines]
                    # One phase line, never two; a failed check adds its error line below it.
                    H.check(roles.count("status") == 1 and roles.count("alert") <= 1,
                            f"one phase line ({state}, {locale}, {theme}): {lines}")
                    if state == "failed":
                        H.check(roles == ["status", "alert"], f"the failure says so: {lines}")
                    lang = "en" if locale == "system" else locale
                    update_card_shot(s, f"update-card-{state}-{lang}-{theme}.png")
    finally:
        P.set_look(H, s, windows, "system", "system")
        s.switch(windows["main"])
        H.ok(s, "document.querySelectorAll('.tab-sidebar .tab-button')[0].click()")
        hide_dashboard(s, windows)


# ---- what pages may not touch -----------------------------------------------------------------

def scenario_native_files_and_labels(s, windows):
    """The game-mode file is the native side's under any spelling, and a page's new window needs a
    short, printable label."""
    s.switch(windows["main"])
    for name in ("game-mode.json", "GAME-MODE.json"):
        reason = H.rejected(s, "return await window.__QUILLET__.shell('store.set', {file: args[0], key: 'settings',"
                               " value: {mode: 'always', games: []}})", name)
        H.check(reason == "store file is reserved: game-mode.json", f"{name}: {reason!r}")
    for label, reason in (("x" * 129, "window label is longer than 128 characters"),
                          ("memo-\u0007", "window label has a character that is not printable")):
        got = H.rejected(s, "return await window.__QUILLET__.shell('window.create', {label: args[0],"
                            " url: 'index.html#/memo/x', title: 'x', width: 300, height: 200, visible: false})", label)
        H.check(got == reason, f"label {label[:12]!r}: {got!r}")


def scenarios(harness):
    global H
    H = harness
    return [], [
        ("tray icon sizes", scenario_tray_icon_sizes),
        ("window icon", scenario_window_icon),
        ("korean wraps between words", scenario_korean_wraps_between_words),
        ("update card", scenario_update_card),
        ("native files and labels", scenario_native_files_and_labels),
    ]
