"""End-to-end scenarios of the memos: the dashboard's memo tab and the memo window, typed into with
the real keyboard; closing and reopening, quitting from the tray and starting again, deleting a
memo whose window holds edits; screenshots in every language and both themes. Run by scenarios.py,
which hands over its helpers.

The e2e display has no window manager: the scenarios give a window the keyboard focus themselves
(xdotool windowfocus) and ask for a close the way a window manager does (WM_DELETE_WINDOW); the late
save's flow runs once more under openbox, started for its length."""

import os
import time

import app_scenarios as A
import companion_scenarios as C
import desktop_scenarios as D
import page_input as P
import xkeys
from webdriver import Driver, Session, WebDriverError

H = None  # the harness module (scenarios.py)

MAIN_AT = (0, 0)
MEMO_AT = (830, 40)
MEMO_TAB = 2


def memo_labels(s):
    return {label for label in A.labels(s) if label.startswith("memo-")}


def window_title(pid, label):
    found = [w["name"] for w in A.x_windows_of(pid) if w["role"] == label]
    return found[0] if found else None


# ---- the dashboard's memo tab ---------------------------------------------------------------------

def memo_tab(s, windows):
    s.switch(windows["main"])
    H.wait_until(lambda: s.execute("return !!document.querySelector('.main-window')"), what="the dashboard")
    P.click(H, s, ".tab-button", MEMO_TAB)
    H.wait_until(lambda: s.execute("return document.querySelector('.feature-panel .card__title')?.textContent")
                 in [P.text(locale, "memo.listTitle") for locale in ("en", "ko", "ja", "zh-Hans")],
                 what="the memo tab")


def entry_index(s, title):
    titles = P.texts_of(s, ".entry__title")
    return titles.index(title) if title in titles else None


def new_memo(s, windows):
    """Makes a memo with the tab's button and answers its window's label and page."""
    s.switch(windows["main"])
    before = memo_labels(s)
    P.click(H, s, ".feature-panel .card__action")
    label = H.wait_until(lambda: next(iter(memo_labels(s) - before), None), what="a new memo window")
    return label, open_page(s, windows, label)


def open_page(s, windows, label):
    """Places the memo window clear of the dashboard and answers its page once it is loaded."""
    page = H.wait_until(lambda: H.by_label(s).get(label), what=f"the page of {label}")
    s.switch(windows["companion"])
    H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {label: args[0], x: args[1], y: args[2]})",
         label, *MEMO_AT)
    s.switch(page)
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                 what=f"{label} revealed")
    H.wait_until(lambda: [H.ok(s, "return await window.__QUILLET__.shell('window.outerRect')")[k]
                          for k in ("x", "y")] == list(MEMO_AT), what=f"{label} in its place")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-blocks')"), what=f"{label} loaded")
    return page


def focus_window(pid, label):
    P.xdo("windowfocus", "--sync", A.x_window_of_label(pid, label))


def type_into(s, pid, label, selector, keys, index=0):
    """Clicks into a field of the memo window and types there through the real keyboard."""
    before = P.value_of(s, selector, index) or ""
    focus_window(pid, label)
    P.click(H, s, selector, index)
    H.wait_until(lambda: s.execute("return document.activeElement === document.querySelectorAll(arguments[0])"
                                   "[arguments[1]]", selector, index), what=f"{selector} focused")
    H.ok(s, "const e = document.activeElement; e.setSelectionRange(e.value.length, e.value.length);")
    P.type_keys(keys)
    H.wait_until(lambda: P.value_of(s, selector, index) == before + keys, timeout=20,
                 what=f"{keys!r} typed into {selector}")


def rows_of(s):
    """The blocks as the window shows them: a text block's value, a list's items."""
    return s.execute("""
        return [...document.querySelectorAll('.memo-blocks > .memo-row')].map((row) => {
          const area = row.querySelector('textarea');
          if (area) return area.value;
          const items = [...row.querySelectorAll('.memo-list__text')].map((i) => i.value);
          return {[row.querySelector('.memo-list--checklist') ? 'checklist' : 'bullet']: items};
        });""")


def checked_of(s):
    return s.execute("return [...document.querySelectorAll('.memo-list__check')].map((c) => c.checked)")


def stored_rows(memo):
    out = []
    for block in memo["blocks"]:
        if block["type"] == "text":
            out.append(block["content"])
        else:
            out.append({block["type"]: [item["text"] for item in block["items"]]})
    return out


def drag(points, steps=8):
    """Presses the left button at the first point, moves through the others, releases at the last."""
    x, y = points[0]
    P.xdo("mousemove", x, y)
    P.xdo("mousedown", 1)
    for tx, ty in points[1:]:
        for i in range(1, steps + 1):
            P.xdo("mousemove", round(x + (tx - x) * i / steps), round(y + (ty - y) * i / steps))
        x, y = tx, ty
    P.xdo("mouseup", 1)


def stored(s, memo_id):
    return H.run_js(s, "return await window.__QUILLET__.invoke('get_memo', {id: args[0]})", memo_id)


def refusal(s, memo_id):
    """How the page receives get_memo's refusal: [its text, its code or None]; None when stored."""
    return H.ok(s, "try { await window.__QUILLET__.invoke('get_memo', {id: args[0]}); return null }"
                   " catch (e) { return e instanceof Error ? [e.message, e.code ?? null] : [e, null] }", memo_id)


def state_text(s):
    return s.execute("const e = document.querySelector('.memo-header__state'); return e ? e.textContent.trim() : null")


# ---- scenarios ------------------------------------------------------------------------------------

def scenario_memo_window(s, windows):
    """A memo made from the tab and typed into with the keyboard keeps its text through a close
    at once and a reopening; its window takes its title; deleted from the tab while its window
    holds edits, the window closes and nothing is saved over the deletion."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_tab(s, windows)
    label, page = new_memo(s, windows)
    memo_id = label[len("memo-"):]
    s.switch(windows["main"])
    H.wait_until(lambda: entry_index(s, P.text("en", "memo.untitled")) is not None,
                 what="the new memo listed as Untitled")

    # Typed, then closed at once: the close saves first.
    s.switch(page)
    H.check(state_text(s) == P.text("en", "memo.saved"), f"a fresh memo reads saved: {state_text(s)!r}")
    type_into(s, pid, label, ".memo-block__text", "Milk and eggs")
    H.check(state_text(s) == P.text("en", "memo.edited"), f"not saved yet: {state_text(s)!r}")
    xkeys.request_close(A.x_window_of_label(pid, label))
    s.switch(windows["main"])
    H.wait_until(lambda: label not in A.labels(s), what="the memo window closed")
    kind, memo = stored(s, memo_id)
    H.check(kind == "ok" and memo["blocks"][0]["content"] == "Milk and eggs", f"saved by the close: {memo}")

    # Reopened from the tab: the text is there. The title names the window and the entry.
    P.click(H, s, ".entry__open", entry_index(s, P.text("en", "memo.untitled")))
    page = open_page(s, windows, label)
    H.check(P.value_of(s, ".memo-block__text") == "Milk and eggs", "the text is back")
    type_into(s, pid, label, ".memo-header__title", "Groceries")
    H.wait_until(lambda: window_title(pid, label) == "Groceries", what="the window titled by the memo")
    H.wait_until(lambda: state_text(s) == P.text("en", "memo.saved"), what="the title saved after the pause")
    s.switch(windows["main"])
    H.wait_until(lambda: entry_index(s, "Groceries") == 0, what="the entry renamed, at the top")
    H.check(P.texts_of(s, ".entry__meta")[0] == "now", f"changed just now: {P.texts_of(s, '.entry__meta')}")

    # Deleted from the tab while the window holds an edit.
    s.switch(page)
    type_into(s, pid, label, ".memo-block__text", " and bread")
    H.check(state_text(s) == P.text("en", "memo.edited"), "an edit held")
    s.switch(windows["main"])
    P.click(H, s, ".entry__delete", entry_index(s, "Groceries"))
    H.wait_until(lambda: entry_index(s, "Groceries") is None, what="the entry gone from the tab")
    H.wait_until(lambda: label not in A.labels(s), timeout=15, what="the window closing by itself")
    refused = refusal(s, memo_id)
    H.check(refused == [f"memo not found: {memo_id}", "memo-not-found"], f"the memo stays deleted: {refused!r}")


SHOT_MEMO = {
    "title": {"en": "Weekend trip", "ko": "주말 여행", "ja": "週末の旅行", "zh-Hans": "周末旅行"},
    "body": {"en": "Leave early on Saturday.", "ko": "토요일 아침 일찍 출발.", "ja": "土曜の朝早く出発。",
             "zh-Hans": "周六一早出发。"},
    "items": {"en": ["Tickets", "Charger"], "ko": ["기차표", "충전기"], "ja": ["切符", "充電器"],
              "zh-Hans": ["车票", "充电器"]},
}


def menus_shot(s, label, suffix):
    """The block-type menu, then the emoji palette of the context menu, photographed."""
    pid = H.quillet_pids()[0]
    focus_window(pid, label)
    P.click(H, s, ".memo-add__button")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.type-menu')"), what="the type menu")
    P.shoot(H, s, f"memo-typemenu-{suffix}.png")
    P.xdo("key", "Escape")
    H.wait_until(lambda: not s.execute("return !!document.querySelector('.type-menu')"), what="it closed")
    # The same menu opened by a "/" typed on a new line of the text, which keeps the caret.
    P.click(H, s, ".memo-row textarea")
    before = P.value_of(s, ".memo-row textarea")
    P.xdo("key", "ctrl+End")
    P.type_keys("\n/")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-row__menu .type-menu')"),
                 what="the slash menu")
    P.shoot(H, s, f"memo-slashmenu-{suffix}.png")
    P.xdo("key", "Escape")
    P.xdo("key", "BackSpace")
    P.xdo("key", "BackSpace")
    H.wait_until(lambda: P.value_of(s, ".memo-row textarea") == before, what="the text as it was")
    x, y = P.element_centre(H, s, ".memo-row textarea")
    P.xdo("mousemove", x, y)
    P.xdo("click", 3)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu')"), what="the context menu")
    P.click(H, s, ".context-menu__item", 3)
    H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu__grid')"), what="the emoji")
    P.shoot(H, s, f"memo-emoji-{suffix}.png")
    P.xdo("key", "Escape")
    P.xdo("key", "Escape")
    H.wait_until(lambda: not s.execute("return !!document.querySelector('.context-menu')"), what="closed")


def scenario_memo_screenshots(s, windows):
    """The memo tab and a memo window in each language and theme."""
    C.place_and_show(s, windows, {"main": MAIN_AT})
    s.switch(windows["main"])
    made = []
    for locale in ("zh-Hans", "ja", "ko", "en"):
        memo = H.ok(s, "return await window.__QUILLET__.invoke('create_memo', {title: args[0]})",
                    SHOT_MEMO["title"][locale])
        items = [{"text": t, "checked": i == 0, "position": i} for i, t in enumerate(SHOT_MEMO["items"][locale])]
        H.ok(s, "await window.__QUILLET__.invoke('save_memo_content', {id: args[0], blocks: ["
                "{type: 'text', content: args[1], position: 0, items: []},"
                "{type: 'checklist', content: null, position: 1, items: args[2]}]})",
             memo["id"], SHOT_MEMO["body"][locale], items)
        made.append(memo["id"])
    memo_tab(s, windows)
    try:
        for locale in P.GALLERY_LOCALES:
            C.settings_tab(s, windows)
            C.set_language(s, locale)
            for theme, index in P.GALLERY_THEME_RADIOS:
                s.switch(windows["main"])
                C.settings_tab(s, windows)
                C.click(s, ".theme-settings__radio", index)
                H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == theme,
                             what=f"theme {theme}")
                memo_tab(s, windows)
                H.wait_until(lambda: entry_index(s, SHOT_MEMO["title"][locale]) is not None,
                             what="the memos listed")
                P.shoot(H, s, f"memo-tab-{locale}-{theme}.png")
                label = f"memo-{made[('zh-Hans', 'ja', 'ko', 'en').index(locale)]}"
                if label not in A.labels(s):
                    P.click(H, s, ".entry__open", entry_index(s, SHOT_MEMO["title"][locale]))
                page = open_page(s, windows, label)
                H.wait_until(lambda: s.execute("return document.documentElement.dataset.theme") == theme,
                             what=f"the memo window in {theme}")
                H.wait_until(lambda: s.execute("return document.documentElement.lang") == locale,
                             what=f"the memo window in {locale}")
                P.shoot(H, s, f"memo-window-{locale}-{theme}.png")
                menus_shot(s, label, f"{locale}-{theme}")
                s.switch(windows["main"])
            s.switch(H.by_label(s)[label])
            H.run_js(s, "await window.__QUILLET__.shell('window.close')")
            s.switch(windows["main"])
    finally:
        s.switch(windows["main"])
        C.settings_tab(s, windows)
        C.click(s, ".theme-settings__radio", 0)
        C.set_language(s, "system")
        for memo_id in made:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", memo_id)
        for label in memo_labels(s):
            s.switch(H.by_label(s)[label])
            H.run_js(s, "await window.__QUILLET__.shell('window.close')")
            s.switch(windows["main"])
        C.click(s, ".tab-button", 0)


# ---- quitting with unsaved text, in a copy of its own --------------------------------------------

class OwnCopy:
    """The program with its own folders and driver; `start` may be called again after it ended."""

    def __init__(self):
        self.folders = A.OwnFolders()
        self.wrapper = os.path.join(self.folders.root, "quillet-wrapper")
        with open(self.wrapper, "w") as f:
            f.write(A.WRAPPER)
        os.chmod(self.wrapper, 0o755)
        self.status_path = os.path.join(self.folders.root, "status")
        self.driver = None
        self.session = None
        self.pid = None
        self.runs = 0

    def start(self):
        self.runs += 1
        if os.path.exists(self.status_path):
            os.remove(self.status_path)
        err = os.path.join(H.OUT, f"memo-quit-run{self.runs}.stderr")
        env = dict(self.folders.env, QUILLET_E2E_REAL=H.BINARY, QUILLET_E2E_ERR=err,
                   QUILLET_E2E_STATUS=self.status_path)
        self.driver = Driver(os.path.join(H.OUT, f"memo-quit-run{self.runs}.log"), env=env)
        self.session = Session(self.driver, self.wrapper)
        windows = H.wait_until(lambda: A.by_label_or_none(self.session), timeout=60, what="the own copy's pages")
        self.pid = A.program_pid(self.driver)
        return self.session, windows

    def status(self):
        try:
            with open(self.status_path) as f:
                return f.read().strip()
        except OSError:
            return None

    def quit(self, s):
        """Asks the copy to quit, without waiting for an answer that may not outlive it."""
        try:
            s.execute("window.__QUILLET__.invoke('request_app_exit'); return null")
        except (OSError, WebDriverError):
            pass
        H.wait_until(lambda: self.status() is not None, timeout=30, what="the copy to end")
        H.check(self.status() == "0", f"the copy ended with status 0: {self.status()}")

    def stop(self):
        if self.session:
            self.session.delete()
            self.session = None
        if self.pid and self.status() is None:
            try:
                os.kill(self.pid, 15)
            except OSError:
                pass
        if self.driver:
            self.driver.stop()
            self.driver = None


def scenario_memo_quit(s_shared, windows_shared):
    """Text typed into a memo window and the program quit from the tray at once: the exit saves it
    first, and it is there after a start again."""
    copy = OwnCopy()
    try:
        s, windows = copy.start()
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        memo_tab(s, windows)
        label, page = new_memo(s, windows)
        memo_id = label[len("memo-"):]
        s.switch(page)
        type_into(s, copy.pid, label, ".memo-block__text", "Call the plumber")
        H.check(state_text(s) == P.text("en", "memo.edited"), "not saved before the quit")
        A.tray_click(copy.pid, A.tray_texts("en")[6])
        H.wait_until(lambda: copy.status() is not None, timeout=30, what="the program to end")
        H.check(copy.status() == "0", f"quit with status 0: {copy.status()}")
        copy.stop()

        s, windows = copy.start()
        s.switch(windows["main"])
        kind, memo = stored(s, memo_id)
        H.check(kind == "ok" and memo["blocks"][0]["content"] == "Call the plumber",
                f"the text after a restart: {memo}")
        copy.quit(s)
    finally:
        copy.stop()
        copy.folders.remove()


def scenario_memo_blocks(s_shared, windows_shared):
    """A memo written with the keyboard alone (after one click that places the caret): a text
    block, a bullet list and a checklist; its items ticked, its blocks reordered by dragging a
    grip, copied and pasted into another memo through the context menu; after a quit from the
    tray and a start again both memos are whole."""
    copy = OwnCopy()
    try:
        s, windows = copy.start()
        pid = copy.pid
        s.switch(windows["main"])
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        memo_tab(s, windows)
        A.start_log(s, ["checklist:item_completed", "checklist:completed", "memo:saved"])
        label, page = new_memo(s, windows)
        memo_id = label[len("memo-"):]
        s.switch(page)
        focus_window(pid, label)
        P.click(H, s, ".memo-row textarea")
        H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                     what="the caret in the first block")
        P.type_keys("Pack for the trip\n- socks\ncharger\n\n[ ] tickets\npassport")
        want = ["Pack for the trip", {"bullet": ["socks", "charger"]}, {"checklist": ["tickets", "passport"]}]
        H.wait_until(lambda: rows_of(s) == want, timeout=20, what=f"the blocks typed: {rows_of(s)}")
        H.check(s.execute("return document.activeElement?.value") == "passport", "the caret in the last item")
        P.shoot(H, s, "memo-blocks-typed.png")

        # Ticking: the first item is one of two; the second completes the checklist.
        P.click(H, s, ".memo-list__check", 0)
        s.switch(windows["main"])
        H.wait_until(lambda: any(e[0] == "checklist:item_completed" for e in A.read_log(s)),
                     what="the item's completion heard by the dashboard")
        s.switch(page)
        P.click(H, s, ".memo-list__check", 1)
        s.switch(windows["main"])
        H.wait_until(lambda: any(e[0] == "checklist:completed" for e in A.read_log(s)),
                     what="the checklist's completion heard by the dashboard")
        H.check([e[0] for e in A.read_log(s) if e[0].startswith("checklist")] ==
                ["checklist:item_completed", "checklist:completed"], f"one signal per tick: {A.read_log(s)}")
        s.switch(page)
        H.check(checked_of(s) == [True, True], f"both ticked: {checked_of(s)}")

        # The checklist dragged by its grip above the first block.
        gx, gy = P.element_centre(H, s, ".memo-row__grip", 2)
        _, top = P.element_centre(H, s, ".memo-row", 0)
        drag([(gx, gy), (gx, gy - 20), (gx, top - 10)])
        reordered = [want[2], want[0], want[1]]
        H.wait_until(lambda: rows_of(s) == reordered, what=f"the checklist moved first: {rows_of(s)}")
        H.wait_until(lambda: state_text(s) == P.text("en", "memo.saved"), what="the order saved")
        kind, memo = stored(s, memo_id)
        H.check(kind == "ok" and stored_rows(memo) == reordered, f"stored in the new order: {memo}")

        # Every block copied with the keyboard, then pasted as text into another memo.
        x, y = P.element_centre(H, s, ".memo-window")
        rect = P.rect(H, s)
        P.xdo("mousemove", rect["x"] + 200, rect["y"] + rect["height"] - 20)
        P.xdo("click", 1)
        H.wait_until(lambda: s.execute("return document.activeElement === document.body"), what="no field focused")
        P.xdo("key", "ctrl+a")
        H.wait_until(lambda: s.execute("return document.querySelectorAll('.memo-row--selected').length") == 3,
                     what="every block selected")
        P.shoot(H, s, "memo-blocks-selected.png")
        P.xdo("key", "ctrl+c")
        plain = "- [x] tickets\n- [x] passport\n\nPack for the trip\n\n- socks\n- charger"

        s.switch(windows["main"])
        label2, page2 = new_memo(s, windows)
        other_id = label2[len("memo-"):]
        s.switch(page2)
        focus_window(pid, label2)
        P.click(H, s, ".memo-row textarea")
        x, y = P.element_centre(H, s, ".memo-row textarea")
        P.xdo("mousemove", x, y)
        P.xdo("click", 3)
        H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu')"), what="the context menu")
        P.shoot(H, s, "memo-context-menu.png")
        P.click(H, s, ".context-menu__item", 2)
        H.wait_until(lambda: P.value_of(s, ".memo-row textarea") == plain, timeout=15,
                     what=f"the copy pasted as text: {P.value_of(s, '.memo-row textarea')!r}")
        H.wait_until(lambda: state_text(s) == P.text("en", "memo.saved"), what="the paste saved")

        A.tray_click(pid, A.tray_texts("en")[6])
        H.wait_until(lambda: copy.status() is not None, timeout=30, what="the program to end")
        H.check(copy.status() == "0", f"quit with status 0: {copy.status()}")
        copy.stop()

        s, windows = copy.start()
        s.switch(windows["main"])
        kind, memo = stored(s, memo_id)
        H.check(kind == "ok" and stored_rows(memo) == reordered, f"the memo after a restart: {memo}")
        H.check([i["checked"] for i in memo["blocks"][0]["items"]] == [True, True], "still ticked")
        kind, other = stored(s, other_id)
        H.check(kind == "ok" and other["blocks"][0]["content"] == plain, f"the pasted memo: {other}")
        H.ok(s, "await window.__QUILLET__.shell('window.show')")
        memo_tab(s, windows)
        H.wait_until(lambda: len(P.texts_of(s, ".entry__title")) == 2, what="both memos listed")
        P.click(H, s, ".entry__open", P.texts_of(s, ".entry__title").index(P.text("en", "memo.untitled")))
        page = open_page(s, windows, H.wait_until(lambda: next(iter(memo_labels(s)), None), what="a memo window"))
        shown = rows_of(s)
        H.check(shown in (reordered, [plain]), f"a memo window shows it whole: {shown}")
        s.switch(windows["main"])
        copy.quit(s)
    finally:
        copy.stop()
        copy.folders.remove()


def open_stored(s, windows, title, blocks):
    """Stores a memo of `blocks` (a text block's content, or {"bullet": [...]}) and opens its window
    from the tab; answers its id, label and page."""
    s.switch(windows["main"])
    body = [{"type": "text", "content": b, "position": n, "items": []} if isinstance(b, str) else
            {"type": next(iter(b)), "content": None, "position": n,
             "items": [{"text": t, "checked": False, "position": i} for i, t in enumerate(next(iter(b.values())))]}
            for n, b in enumerate(blocks)]
    memo = H.ok(s, "const m = await window.__QUILLET__.invoke('create_memo', {title: args[0]});"
                   "await window.__QUILLET__.invoke('save_memo_content', {id: m.id, blocks: args[1]}); return m;",
                title, body)
    label = f"memo-{memo['id']}"
    memo_tab(s, windows)
    H.wait_until(lambda: entry_index(s, title) is not None, what=f"{title} listed")
    P.click(H, s, ".entry__open", entry_index(s, title))
    return memo["id"], label, open_page(s, windows, label)


def close_and_delete(s, windows, page, memo_id):
    s.switch(page)
    H.run_js(s, "await window.__QUILLET__.shell('window.close')")
    s.switch(windows["main"])
    H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", memo_id)


def wait_for_rows(s, want, what, timeout=20):
    """Waits until the window shows `want`; a timeout tells what it shows instead."""
    try:
        H.wait_until(lambda: rows_of(s) == want, timeout=timeout, what=what)
    except H.Failure:
        raise H.Failure(f"{what}: the window shows {rows_of(s)}, not {want}") from None


def saved_rows(s, page, memo_id):
    """The memo as stored once the window has saved its edits."""
    s.switch(page)
    H.wait_until(lambda: state_text(s) == P.text("en", "memo.saved"), what="the edits saved")
    kind, memo = stored(s, memo_id)
    H.check(kind == "ok", f"the memo read back: {memo}")
    return stored_rows(memo)


def scenario_memo_slash_typing(s, windows):
    """A "/" typed at the start of a line opens the block-type menu below the text, but the text
    keeps the keyboard: a path typed on, a line break and a second line all go into the text.
    Escape closes the menu; a "/" alone chooses from it with the arrows and Enter."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_tab(s, windows)
    label, page = new_memo(s, windows)
    memo_id = label[len("memo-"):]
    try:
        s.switch(page)
        focus_window(pid, label)
        P.click(H, s, ".memo-row textarea")
        H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                     what="the caret in the first block")
        P.xdo("type", "--delay", "25", "--", "/")
        H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-row__menu .type-menu')"),
                     what="the slash menu open")
        P.type_keys("usr/share is where\nsecond line")
        want = "/usr/share is where\nsecond line"
        wait_for_rows(s, [want], "the path line kept whole")
        H.check(s.execute("return document.activeElement?.tagName") == "TEXTAREA", "the text kept the focus")
        H.check(not s.execute("return !!document.querySelector('.type-menu')"), "the menu closed by typing on")
        H.check(saved_rows(s, page, memo_id) == [want], "both lines stored")

        # "/" on a line of its own, then Escape: the menu goes, the "/" stays, Enter breaks the line.
        P.type_keys("\n/")
        H.wait_until(lambda: s.execute("return !!document.querySelector('.type-menu')"), what="the menu again")
        P.xdo("key", "Escape")
        H.wait_until(lambda: not s.execute("return !!document.querySelector('.type-menu')"), what="Escape closing it")
        P.type_keys("\nthird")
        want += "\n/\nthird"
        H.wait_until(lambda: P.value_of(s, ".memo-row textarea") == want, what="Enter a line break after Escape")

        # "/" again, ArrowDown to the bullet list, Enter: the list follows the text, without the "/".
        P.type_keys("\n/")
        H.wait_until(lambda: s.execute("return !!document.querySelector('.type-menu')"), what="the menu once more")
        P.xdo("key", "Down")
        H.wait_until(lambda: s.execute("return document.querySelector('.memo-menu__item--active')?.id")
                     == "type-menu-item-bullet", what="the bullet list highlighted")
        P.xdo("key", "Return")
        H.wait_until(lambda: s.execute("return document.activeElement?.classList.contains('memo-list__text')"),
                     what="the caret in the new list")
        P.type_keys("item")
        wait_for_rows(s, [want, {"bullet": ["item"]}], "the list chosen")
        H.check(saved_rows(s, page, memo_id) == [want, {"bullet": ["item"]}], "the list stored")
    finally:
        close_and_delete(s, windows, page, memo_id)


# The slash menu's looks: English and Korean, light and dark with the gallery switch on; without
# it the one look the other scenarios meet least.
SLASH_LOOKS = ([(locale, theme) for locale in ("en", "ko") for theme in P.THEMES] if P.GALLERY
               else [("ko", "dark")])
SLASH_MEMO = {"en": ("Groceries", "Milk and eggs"), "ko": ("장보기", "우유와 달걀")}


def scenario_memo_slash_menu_shots(s, windows):
    """The block-type menu opened by a "/" typed at the start of an empty block, photographed in
    each look: the menu below the caret's line, the "/" kept in the text and the text focused."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    made = []
    try:
        for locale, theme in SLASH_LOOKS:
            P.set_look(H, s, windows, locale, theme)
            title, line = SLASH_MEMO[locale]
            memo_id, label, page = open_stored(s, windows, title, [line, ""])
            made.append(memo_id)
            H.wait_until(lambda: [P.locale_of(H, s), s.execute("return document.documentElement.dataset.theme")]
                         == [locale, theme], what=f"the memo window in {locale} and {theme}")
            focus_window(pid, label)
            P.click(H, s, ".memo-row textarea", 1)
            H.wait_until(lambda: s.execute("return document.activeElement ==="
                                           " document.querySelectorAll('.memo-row textarea')[1]"),
                         what="the caret in the empty block")
            P.xdo("type", "--delay", "25", "--", "/")
            H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-row__menu .type-menu')"),
                         what="the slash menu open")
            H.check(rows_of(s) == [line, "/"], f"the \"/\" kept in the empty block: {rows_of(s)}")
            H.check(s.execute("return document.activeElement === document.querySelectorAll('.memo-row textarea')[1]"),
                    "the text kept the focus")
            labels = s.execute("return [...document.querySelectorAll('.type-menu__item')]"
                               ".map((b) => b.lastElementChild.textContent.trim())")
            H.check(labels[:1] == [P.text(locale, "memo.blockTypeText")], f"the menu's items in {locale}: {labels}")
            P.shoot(H, s, f"memo-slash-empty-{locale}-{theme}.png")
            P.xdo("key", "Escape")
            H.wait_until(lambda: not s.execute("return !!document.querySelector('.type-menu')"), what="it closed")
            s.switch(page)
            H.run_js(s, "await window.__QUILLET__.shell('window.close')")
            s.switch(windows["main"])
            H.wait_until(lambda: label not in A.labels(s), what=f"{label} closed")
    finally:
        s.switch(windows["main"])
        for label in memo_labels(s):
            s.switch(H.by_label(s)[label])
            H.run_js(s, "await window.__QUILLET__.shell('window.close')")
            s.switch(windows["main"])
        for memo_id in made:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", memo_id)
        P.set_look(H, s, windows, "system", "system")
        s.switch(windows["main"])
        C.click(s, ".tab-button", 0)


def scenario_memo_backspace_caret(s, windows):
    """Backspace in an empty block below a list puts the caret at the end of the list's last item,
    so the next Backspaces trim that item; so does Delete on a range of blocks picked by a pointer
    drag below the list."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_id, label, page = open_stored(s, windows, "Fruit", [{"bullet": ["a", "banana", "cherry"]}, "", "x", "y"])
    try:
        focus_window(pid, label)
        P.click(H, s, ".memo-row textarea")
        H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                     what="the caret in the empty block")
        for _ in range(3):
            P.xdo("key", "BackSpace")
        want = [{"bullet": ["a", "banana", "cher"]}, "x", "y"]
        wait_for_rows(s, want, "cherry trimmed")
        H.check(saved_rows(s, page, memo_id) == want, "the trimmed list stored")

        x0, y0 = P.element_centre(H, s, ".memo-row textarea", 0)
        _, y1 = P.element_centre(H, s, ".memo-row textarea", 1)
        drag([(x0, y0), (x0, y1)])
        H.wait_until(lambda: s.execute("return document.querySelectorAll('.memo-row--selected').length") == 2,
                     what="the two text blocks selected")
        P.xdo("key", "Delete")
        P.type_keys("ry")
        want = [{"bullet": ["a", "banana", "cherry"]}]
        wait_for_rows(s, want, "the range deleted and the list's last item typed on")
        H.check(saved_rows(s, page, memo_id) == want, "the list stored")
    finally:
        close_and_delete(s, windows, page, memo_id)


def undo_typing(s, selector, before, typed):
    """Ctrl+Z until the field holds `before` again: typing comes back a word or less at a time,
    each step leaving a shorter part of what was typed."""
    shown = before + typed
    for _ in range(len(typed)):
        P.xdo("key", "ctrl+z")
        H.wait_until(lambda: P.value_of(s, selector) != shown,
                     what=f"Ctrl+Z in {selector} taking a step back from {shown!r}")
        shown = P.value_of(s, selector)
        H.check(shown.startswith(before) and (before + typed).startswith(shown),
                f"a step of the typing undone in {selector}: {shown!r}")
        if shown == before:
            return
    raise H.Failure(f"Ctrl+Z in {selector} did not come back to {before!r}")


def scenario_memo_undo(s, windows):
    """Ctrl+Z undoes typing in a memo's text block, in a list item and in the title, a word or less
    at a time as in a text editor, and the undone text is what is saved."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_id, label, page = open_stored(s, windows, "Undo", ["Milk", {"bullet": ["socks"]}])
    try:
        for selector, before in ((".memo-row textarea", "Milk"), (".memo-list__text", "socks"),
                                 (".memo-header__title", "Undo")):
            type_into(s, pid, label, selector, " and more")
            P.xdo("key", "ctrl+z")
            H.wait_until(lambda: P.value_of(s, selector) != before + " and more",
                         what=f"Ctrl+Z in {selector}")
            first = P.value_of(s, selector)
            H.check(first.startswith(before + " and "), f"the first Ctrl+Z takes back the last word: {first!r}")
            undo_typing(s, selector, before, first[len(before):])
        # An emoji put in from the context menu is taken back the same way.
        P.click(H, s, ".memo-row textarea")
        H.ok(s, "const e = document.querySelector('.memo-row textarea'); e.setSelectionRange(4, 4);")
        P.click(H, s, ".memo-row textarea", button=3)
        H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu')"), what="the context menu")
        P.click(H, s, ".context-menu__item", 3)
        H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu__cell')"), what="the emoji")
        P.click(H, s, ".context-menu__cell", 0)
        H.wait_until(lambda: P.value_of(s, ".memo-row textarea") == "Milk😀", what="the emoji put in")
        P.xdo("key", "ctrl+z")
        H.wait_until(lambda: P.value_of(s, ".memo-row textarea") == "Milk",
                     what=f"Ctrl+Z after the emoji: {P.value_of(s, '.memo-row textarea')!r}")
        H.check(saved_rows(s, page, memo_id) == ["Milk", {"bullet": ["socks"]}], "the undone text stored")
        kind, memo = stored(s, memo_id)
        H.check(memo["title"] == "Undo", f"the title undone too: {memo['title']!r}")
    finally:
        close_and_delete(s, windows, page, memo_id)


def stored_now(s, memo_id):
    kind, memo = stored(s, memo_id)
    return stored_rows(memo) if kind == "ok" else None


def wait_stored(s, memo_id, want, what, timeout=20):
    """Waits until the database holds `want` as the memo's body; a timeout tells what it holds."""
    try:
        H.wait_until(lambda: stored_now(s, memo_id) == want, timeout=timeout, what=what)
    except H.Failure:
        raise H.Failure(f"{what}: stored {stored_now(s, memo_id)}, not {want}") from None


def undone_and_redone(s, memo_id, before, after, what):
    """Ctrl+Z gives `before` back in the window and the database, Ctrl+Shift+Z `after` again."""
    P.xdo("key", "ctrl+z")
    wait_for_rows(s, before, f"Ctrl+Z after {what}")
    wait_stored(s, memo_id, before, f"the blocks back after {what} stored")
    P.xdo("key", "ctrl+shift+z")
    wait_for_rows(s, after, f"Ctrl+Shift+Z after {what}")
    wait_stored(s, memo_id, after, f"{what} redone and stored")


def scenario_memo_block_undo(s, windows):
    """Ctrl+Z takes back block operations as well as typing: in a memo of three blocks, Ctrl+A,
    Ctrl+A and Delete, ✕ on the list and a "- " typed into a new last line each come undone in the
    window and in the database, and Ctrl+Shift+Z does them again."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    blocks = ["intro", {"bullet": ["milk", "eggs"]}, "outro"]
    memo_id, label, page = open_stored(s, windows, "Blocks", blocks)
    try:
        focus_window(pid, label)
        P.click(H, s, ".memo-row textarea")
        H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                     what="the caret in the first block")
        P.xdo("key", "ctrl+a")
        H.wait_until(lambda: s.execute("const e = document.activeElement;"
                                       "return e?.selectionStart === 0 && e?.selectionEnd === e?.value.length"),
                     what="the first Ctrl+A selecting the block's text")
        P.xdo("key", "ctrl+a")
        H.wait_until(lambda: s.execute("return document.querySelectorAll('.memo-row--selected').length") == 3,
                     what="the second Ctrl+A selecting every block")
        P.xdo("key", "Delete")
        wait_for_rows(s, [""], "every block deleted")
        wait_stored(s, memo_id, [""], "the deletion stored")
        undone_and_redone(s, memo_id, blocks, [""], "Delete on every block")
        P.xdo("key", "ctrl+z")
        wait_for_rows(s, blocks, "the blocks back once more")

        P.click(H, s, ".memo-row__delete", 1)
        wait_for_rows(s, ["intro", "outro"], "the list removed with ✕")
        wait_stored(s, memo_id, ["intro", "outro"], "the removal stored")
        undone_and_redone(s, memo_id, blocks, ["intro", "outro"], "✕ on the list")
        P.xdo("key", "ctrl+z")
        wait_for_rows(s, blocks, "the list back once more")

        P.click(H, s, ".memo-row textarea", 1)
        H.wait_until(lambda: s.execute("return document.activeElement ==="
                                       " document.querySelectorAll('.memo-row textarea')[1]"),
                     what="the caret in the last block")
        H.ok(s, "const e = document.activeElement; e.setSelectionRange(e.value.length, e.value.length);")
        P.type_keys("\n- ")
        converted = blocks + [{"bullet": [""]}]
        wait_for_rows(s, converted, "the \"- \" line made a list")
        wait_stored(s, memo_id, converted, "the list stored")
        undone_and_redone(s, memo_id, ["intro", {"bullet": ["milk", "eggs"]}, "outro\n- "], converted,
                          "the \"- \" conversion")
    finally:
        close_and_delete(s, windows, page, memo_id)


# The longest a body may wait for its save after the last key: the save's 1.5 s and a second
# for the lateness of the page's timer and of the two writes on a busy machine.
LATE_SAVE_LIMIT_MS = 2500


def press_new_memo(s, windows, clicks, framed):
    """Presses the tab's "New memo" with the pointer, `clicks` times 120 ms apart, and answers the
    label and page of the one window that makes, once it is loaded. Under a window manager the
    dashboard's client area lies below its frame."""
    s.switch(windows["main"])
    before = memo_labels(s)
    if framed:
        import desktop_app_scenarios as DA
        _, (cx, cy, _, _) = DA.framed(s, "main")
        x, y, w, h = P.element_box(H, s, ".feature-panel .card__action")
        r = P.rect(H, s)
        x, y = round(x - r["x"] + cx + w / 2), round(y - r["y"] + cy + h / 2)
    else:
        x, y = P.element_centre(H, s, ".feature-panel .card__action")
    P.xdo("mousemove", x, y)
    P.xdo("click", "--repeat", clicks, "--delay", 120, 1)
    label = H.wait_until(lambda: next(iter(memo_labels(s) - before), None), what="a memo window")
    page = H.wait_until(lambda: H.by_label(s).get(label), what=f"the page of {label}")
    s.switch(page)
    H.wait_until(lambda: H.ok(s, "return await window.__QUILLET__.shell('window.isVisible')"),
                 what=f"{label} revealed")
    H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-blocks')"), what=f"{label} loaded")
    s.switch(windows["main"])
    H.check(memo_labels(s) - before == {label}, f"one window for the presses: {memo_labels(s) - before}")
    return label, page


def x_window_of(pid, label):
    """The X window of a label, framed or not (under a window manager the root's children are frames)."""
    def find():
        for w in A.run_text(["xdotool", "search", "--pid", str(pid)], timeout=15).split():
            if f'"{label}"' in A.run_text(["xprop", "-id", w, "WM_WINDOW_ROLE"]):
                return int(w)
        return None
    return H.wait_until(find, what=f"the X window of {label}")


def late_save_flow(s, windows, framed):
    """The flow of the report: a double click on "New memo" (one memo and window), that window
    closed the way a window manager does, "New memo" again, then "paths", Return, a pause and
    "/usr/share is where", Return, "second line" typed with real keys. The pass that stores the
    body ends within 2.5 s of the last key the page took, by the page's own clock: unscaled, and
    free of the polling's own delays."""
    pid = H.quillet_pids()[0]
    want = "/usr/share is where\nsecond line"
    made = []
    try:
        s.switch(windows["main"])
        count = len(H.ok(s, "return await window.__QUILLET__.invoke('list_memos')"))
        label, _ = press_new_memo(s, windows, 2, framed)
        made.append(label[len("memo-"):])
        if framed:
            P.xdo("windowactivate", "--sync", x_window_of(pid, label))
            P.xdo("key", "alt+F4")
        else:
            xkeys.request_close(A.x_window_of_label(pid, label))
        H.wait_until(lambda: label not in A.labels(s), what="the first memo window closed")
        H.check(len(H.ok(s, "return await window.__QUILLET__.invoke('list_memos')")) == count + 1,
                "one memo for the double click")

        A.start_log(s, ["memo:saved"])
        label, page = press_new_memo(s, windows, 1, framed)
        memo_id = label[len("memo-"):]
        made.append(memo_id)
        s.switch(page)
        if not framed:
            focus_window(pid, label)
        H.wait_until(lambda: s.execute("return document.activeElement?.classList.contains('memo-header__title')"),
                     what="the caret in the new memo's title")
        # The wall clock of the last input the page took, to set against the save's own stamp.
        H.ok(s, "window.addEventListener('input', () => { window.__lastInputAt = Date.now() }, true)")
        P.xdo("type", "--delay", "25", "--", "paths")
        P.xdo("key", "Return")
        H.wait_until(lambda: s.execute("return document.activeElement?.tagName") == "TEXTAREA",
                     what="Return moving on into the body")
        # The person's own pause before the body, as in the report (a gesture's timing).
        time.sleep(0.3)
        P.type_keys(want)
        wait_for_rows(s, [want], "the body typed")
        last_input = s.execute("return window.__lastInputAt")
        s.switch(windows["main"])
        wait_stored(s, memo_id, [want], "the body stored")
        # Once the body is stored no pass follows: the latest stamp is that of the pass that took it.
        stamps = lambda: [payload["at"] for _, payload, _ in A.read_log(s)]
        saved_at = H.wait_until(lambda: max(stamps()) if any(at >= last_input for at in stamps()) else None,
                                what='the "memo:saved" of the pass that took the body')
        kind, memo = stored(s, memo_id)
        H.check(memo["title"] == "paths", f"the title stored: {memo['title']!r}")
        H.check(saved_at - last_input <= LATE_SAVE_LIMIT_MS,
                f"the body stored {saved_at - last_input} ms after the last key")
    finally:
        s.switch(windows["main"])
        for label in memo_labels(s):
            s.switch(H.by_label(s)[label])
            H.run_js(s, "await window.__QUILLET__.shell('window.close')")
            s.switch(windows["main"])
        for memo_id in made:
            H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", memo_id)


def scenario_memo_late_save(s, windows):
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_tab(s, windows)
    late_save_flow(s, windows, framed=False)


def scenario_memo_late_save_framed(s, windows):
    C.place_and_show(s, windows, {"main": MAIN_AT})
    memo_tab(s, windows)
    with D.window_manager(s, windows):
        late_save_flow(s, windows, framed=True)


def synthetic_grip_drag(s, index, dx, dy):
    """Presses a grip, moves the pointer by (dx, dy) and lets go; answers whether a drag began.
    The web view reports pointer places in whole pixels, so a move is whole pixels too."""
    return H.ok(s, """
        const grip = document.querySelectorAll('.memo-row__grip')[args[0]];
        const r = grip.getBoundingClientRect();
        const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
        const at = (type, px, py) => new PointerEvent(type, {clientX: px, clientY: py, pointerId: 9,
                                                           button: 0, bubbles: true, cancelable: true});
        grip.dispatchEvent(at('pointerdown', x, y));
        window.dispatchEvent(at('pointermove', x + args[1], y + args[2]));
        await new Promise((r) => requestAnimationFrame(r));
        const dragging = !!document.querySelector('.memo-blocks--dragging');
        window.dispatchEvent(at('pointerup', x + args[1], y + args[2]));
        return dragging;""", index, dx, dy)


def scenario_memo_gestures(s, windows):
    """In the real web view: text blocks grow with their text; a grip moved less than 4 px, a drop
    on the block's own place, Escape and a pointer cancel move nothing; a drag near the bottom
    edge scrolls the page; a pointer drag across blocks selects them; the context menu stays 8 px
    inside the window."""
    pid = H.quillet_pids()[0]
    C.place_and_show(s, windows, {"main": MAIN_AT})
    s.switch(windows["main"])
    body = [f"Block {n}" for n in range(1, 15)]
    memo = H.ok(s, "const m = await window.__QUILLET__.invoke('create_memo', {title: 'Gestures'});"
                   "await window.__QUILLET__.invoke('save_memo_content', {id: m.id, blocks: args[0].map("
                   "(content, position) => ({type: 'text', content, position, items: []}))}); return m;", body)
    label = f"memo-{memo['id']}"
    memo_tab(s, windows)
    H.wait_until(lambda: entry_index(s, "Gestures") is not None, what="the memo listed")
    P.click(H, s, ".entry__open", entry_index(s, "Gestures"))
    page = open_page(s, windows, label)
    try:
        H.check(rows_of(s) == body, f"the blocks shown: {rows_of(s)}")

        # A text block grows with its lines, with no scroll bar of its own.
        height = lambda: s.execute("const a = document.querySelector('.memo-row textarea');"
                                   "return [a.clientHeight, a.scrollHeight]")
        one_line, _ = height()
        type_into(s, pid, label, ".memo-row textarea", "\nsecond line\nthird line")
        grown, scroll = height()
        H.check(grown > one_line * 1.6 and scroll <= grown, f"grown from {one_line} to {grown} ({scroll})")
        body[0] += "\nsecond line\nthird line"

        # Moves that must not reorder.
        H.check(synthetic_grip_drag(s, 1, 3, 0) is False, "3 px start no drag")
        H.check(synthetic_grip_drag(s, 1, 2, -2) is False, "nor 2.8 px up and aside")
        H.check(synthetic_grip_drag(s, 1, 0, 4) is True, "4 px do")
        H.check(rows_of(s) == body, "nothing moved")
        gx, gy = P.element_centre(H, s, ".memo-row__grip", 1)
        drag([(gx, gy), (gx, gy + 12)])
        H.check(rows_of(s) == body, "a drop just below itself moves nothing")
        drag([(gx, gy), (gx, gy - 12)])
        H.check(rows_of(s) == body, "a drop just above itself moves nothing")
        P.xdo("mousemove", gx, gy)
        P.xdo("mousedown", 1)
        P.xdo("mousemove", gx, gy + 30)
        P.xdo("mousemove", gx, gy + 90)
        H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-blocks--dragging')"), what="a drag")
        H.wait_until(lambda: s.execute("return !!document.querySelector('.memo-row__drop')"), what="the drop line")
        P.shoot(H, s, "memo-drag.png")
        P.xdo("key", "Escape")
        H.wait_until(lambda: not s.execute("return !!document.querySelector('.memo-blocks--dragging')"),
                     what="Escape ending the drag")
        P.xdo("mouseup", 1)
        H.check(rows_of(s) == body, "Escape moved nothing")

        # Near the bottom edge the page scrolls while the block is held.
        rect = P.rect(H, s)
        H.check(s.execute("return window.scrollY") == 0, "the page at its top")
        P.xdo("mousemove", gx, gy)
        P.xdo("mousedown", 1)
        P.xdo("mousemove", gx, gy + 20)
        P.xdo("mousemove", gx, rect["y"] + rect["height"] - 8)
        H.wait_until(lambda: s.execute("return window.scrollY") >= 80, what="the page scrolling down")
        P.xdo("key", "Escape")
        P.xdo("mouseup", 1)
        H.check(rows_of(s) == body, "the scroll moved no block")
        H.ok(s, "window.scrollTo(0, 0)")

        # A pointer drag from one block's body across two more selects the three.
        x0, y0 = P.element_centre(H, s, ".memo-row textarea", 1)
        _, y2 = P.element_centre(H, s, ".memo-row textarea", 3)
        drag([(x0, y0), (x0, y2)])
        selected = lambda: s.execute("return [...document.querySelectorAll('.memo-row')]"
                                     ".map((r, i) => r.classList.contains('memo-row--selected') ? i : -1)"
                                     ".filter((i) => i >= 0)")
        H.wait_until(lambda: selected() == [1, 2, 3], what=f"blocks 2 to 4 selected: {selected()}")
        H.check(s.execute("return document.activeElement === document.body"), "the text focus dropped")
        # So does one long move straight into another block's text (moves run together under load),
        # though WebKit's own text selection, begun by the press, gives the pressed field the focus back.
        drag([(x0, y0), (x0, y2)], steps=1)
        H.wait_until(lambda: selected() == [1, 2, 3], what=f"blocks 2 to 4 selected again: {selected()}")
        H.check(s.execute("return document.activeElement === document.body"), "the text focus dropped at once")

        # The context menu, asked for in the bottom right corner, stays 8 px inside.
        rect = P.rect(H, s)
        P.xdo("mousemove", rect["x"] + rect["width"] - 30, rect["y"] + rect["height"] - 6)
        P.xdo("click", 3)
        H.wait_until(lambda: s.execute("return !!document.querySelector('.context-menu')"), what="the menu")
        box = s.execute("const r = document.querySelector('.context-menu').getBoundingClientRect();"
                        "return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight]")
        H.check(box[0] >= 8 and box[1] >= 8 and box[2] <= box[4] - 8 + 0.5 and box[3] <= box[5] - 8 + 0.5,
                f"the menu inside the window: {box}")
        H.check(s.execute("return [...document.querySelectorAll('.context-menu__item')].map((b) => !b.disabled)")
                == [True, True, False, False], "copy and cut for the selected blocks")
        P.shoot(H, s, "memo-context-menu-corner.png")
        P.xdo("key", "Escape")
        H.wait_until(lambda: not s.execute("return !!document.querySelector('.context-menu')"), what="closed")
        H.wait_until(lambda: state_text(s) == P.text("en", "memo.saved"), what="the edits saved")
    finally:
        s.switch(page)
        H.run_js(s, "await window.__QUILLET__.shell('window.close')")
        s.switch(windows["main"])
        H.run_js(s, "await window.__QUILLET__.invoke('delete_memo', {id: args[0]})", memo["id"])
        C.click(s, ".tab-button", 0)


def scenarios(harness):
    global H
    H = harness
    early = []
    late = [
        ("memo window", scenario_memo_window),
        ("memo quit and restart", scenario_memo_quit),
        ("memo blocks and restart", scenario_memo_blocks),
        ("memo gestures", scenario_memo_gestures),
        ("memo slash typing", scenario_memo_slash_typing),
        ("memo backspace caret", scenario_memo_backspace_caret),
        ("memo undo", scenario_memo_undo),
        ("memo block undo", scenario_memo_block_undo),
        ("memo late save", scenario_memo_late_save),
        ("memo late save under a window manager", scenario_memo_late_save_framed),
        ("memo screenshots", scenario_memo_screenshots),
        ("memo slash menu screenshots", scenario_memo_slash_menu_shots),
    ]
    return early, late
