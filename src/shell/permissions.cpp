/*
 * Turns the manifest's grants into a table from operation to the entries that allow or deny it,
 * and answers calls from that table. resolve() expands set names through default_set(), tests
 * single names against the known operations and compiles the label patterns into Globs. check()
 * looks at the denials first, then collects the allowing entries that fit the caller; allows() and
 * allowed_count() go through it. The pointers that check() and entries() give out point into the
 * table, so the table must outlive them.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace quillet::shell {

namespace {

// The shell's default set: queries and utilities that change no window.
constexpr std::string_view kCoreDefault[] = {
    // window queries (28)
    "window.labels",
    "window.scaleFactor",
    "window.innerPosition",
    "window.outerPosition",
    "window.innerSize",
    "window.outerSize",
    "window.isFullscreen",
    "window.isMinimized",
    "window.isMaximized",
    "window.isFocused",
    "window.isDecorated",
    "window.isResizable",
    "window.isMaximizable",
    "window.isMinimizable",
    "window.isClosable",
    "window.isVisible",
    "window.isEnabled",
    "window.title",
    "window.currentMonitor",
    "window.primaryMonitor",
    "window.monitorFromPoint",
    "window.availableMonitors",
    "window.cursorPosition",
    "window.theme",
    "window.isAlwaysOnTop",
    "window.activityName",
    "window.sceneIdentifier",
    "window.internalToggleMaximize",
    // web view queries (4)
    "webview.labels",
    "webview.position",
    "webview.size",
    "webview.internalToggleDevtools",
    // application queries (8)
    "app.version",
    "app.name",
    "app.shellVersion",
    "app.identifier",
    "app.bundleType",
    "app.registerListener",
    "app.removeListener",
    "app.supportsMultipleWindows",
    // events (4)
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emitTo",
    // paths (8)
    "path.resolveDirectory",
    "path.resolve",
    "path.normalize",
    "path.join",
    "path.dirname",
    "path.extname",
    "path.basename",
    "path.isAbsolute",
    // images (5)
    "image.new",
    "image.fromBytes",
    "image.fromPath",
    "image.rgba",
    "image.size",
    // resources (1)
    "resources.close",
    // menus (22)
    "menu.new",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.removeAt",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.createDefault",
    "menu.setAsAppMenu",
    "menu.setAsWindowMenu",
    "menu.text",
    "menu.setText",
    "menu.isEnabled",
    "menu.setEnabled",
    "menu.setAccelerator",
    "menu.setAsWindowsMenuForNsApp",
    "menu.setAsHelpMenuForNsApp",
    "menu.isChecked",
    "menu.setChecked",
    "menu.setIcon",
    // tray (12)
    "tray.new",
    "tray.getById",
    "tray.removeById",
    "tray.setIcon",
    "tray.setMenu",
    "tray.setTooltip",
    "tray.setTitle",
    "tray.setVisible",
    "tray.setTempDirPath",
    "tray.setIconAsTemplate",
    "tray.setIconWithAsTemplate",
    "tray.setShowMenuOnLeftClick",
};

constexpr std::string_view kStoreDefault[] = {
    "store.load",    "store.getStore", "store.set",    "store.get",  "store.has",
    "store.delete",  "store.clear",    "store.reset",  "store.keys", "store.values",
    "store.entries", "store.length",   "store.reload", "store.save",
};

constexpr std::string_view kOpenerDefault[] = {"opener.openUrl", "opener.revealItemInDir"};

constexpr std::string_view kWindowStateDefault[] = {
    "windowState.filename", "windowState.restoreState", "windowState.saveWindowState"};

// Operations that a grant may name one by one ("allow:window.show").
constexpr std::string_view kSingles[] = {
    "window.show",           "window.hide",           "window.setFocus",
    "window.unminimize",     "window.setSize",        "window.setPosition",
    "window.setTitle",       "window.destroy",        "window.close",
    "window.minimize",       "window.maximize",       "window.startDragging",
    "window.setAlwaysOnTop", "webview.createWindow",  "notification.notify",
    "opener.openPath",       "updater.check",         "updater.downloadAndInstall",
    "autostart.enable",      "autostart.disable",     "autostart.isEnabled",
    "window.interceptClose", "clipboard.readText",    "window.watchPointerMotion",
    "window.paintFigure",    "window.setInputRegion",
};

// Searches the default sets as well as the singles, so a grant may allow or deny one member of a
// set: "store:default" beside "deny:store.clear" leaves the rest of the store open.
bool is_known_operation(std::string_view op) {
  for (auto set : {std::span<const std::string_view>(kCoreDefault),
                   std::span<const std::string_view>(kStoreDefault),
                   std::span<const std::string_view>(kOpenerDefault),
                   std::span<const std::string_view>(kWindowStateDefault),
                   std::span<const std::string_view>(kSingles)}) {
    if (std::find(set.begin(), set.end(), op) != set.end()) return true;
  }
  return false;
}

}  // namespace

std::span<const std::string_view> default_set(std::string_view name) {
  if (name == "core:default") return kCoreDefault;
  if (name == "store:default") return kStoreDefault;
  if (name == "opener:default") return kOpenerDefault;
  if (name == "window-state:default") return kWindowStateDefault;
  // An empty span tells resolve() to read the name as a single permission instead.
  return {};
}

std::string not_allowed_text(std::string_view operation) {
  return "shell operation " + std::string(operation) + " is not allowed";
}

// Compiles the pattern from left to right: "main-*" becomes five literals and one kAnyRun.
Glob::Glob(std::string_view pattern) : m_pattern(pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      // Neighbouring stars match just what one star does; folding them spares match_from() a
      // nested retry loop for each.
      if (m_tokens.empty() || m_tokens.back().kind != Token::kAnyRun)
        m_tokens.push_back({Token::kAnyRun});
    } else if (c == '?') {
      m_tokens.push_back({Token::kAnyOne});
    } else if (c == '[') {
      // A class runs to the next "]" after its first character; without one, "[" is literal.
      size_t j = i + 1;
      Token t{Token::kClass};
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        t.negated = true;
        ++j;
      }
      const size_t first = j;
      size_t close = std::string_view::npos;
      // The search starts one past the first class character, so "[]a]" is a class of "]" and "a",
      // while "[]" finds no end and becomes two literals.
      for (size_t k = first + 1; k < pattern.size(); ++k) {
        if (pattern[k] == ']') {
          close = k;
          break;
        }
      }
      if (close == std::string_view::npos) {
        m_tokens.push_back({Token::kLiteral, c});
        // Just the "[" becomes a literal; the outer loop goes on with the character after it, so a
        // "*" there is still a run.
        continue;
      }
      for (size_t k = first; k < close; ++k) {
        // A "-" makes a range only with a character on each side of it inside the class: "[a-z]"
        // gives one range, while "[a-]" gives "a" and "-". A reversed range such as "[z-a]" is
        // kept but matches no character.
        if (k + 2 < close && pattern[k + 1] == '-') {
          t.ranges.emplace_back(pattern[k], pattern[k + 2]);
          k += 2;
        } else {
          t.ranges.emplace_back(pattern[k], pattern[k]);
        }
      }
      m_tokens.push_back(std::move(t));
      // The loop's own increment then steps past the "]".
      i = close;
    } else {
      m_tokens.push_back({Token::kLiteral, c});
    }
  }
}

bool Glob::matches(std::string_view text) const { return match_from(0, text); }

// Walks the tokens from `token` on, taking one character for each, except that a run tries the
// rest of the pattern at one position after another. For "a*c" on "abc", the run fails with "bc"
// left and succeeds with "c" left.
bool Glob::match_from(size_t token, std::string_view text) const {
  for (; token < m_tokens.size(); ++token) {
    const Token& t = m_tokens[token];
    switch (t.kind) {
      case Token::kAnyRun:
        // A closing run accepts whatever is left, even nothing, so no retry is needed.
        if (token + 1 == m_tokens.size()) return true;
        for (size_t skip = 0; skip <= text.size(); ++skip) {
          if (match_from(token + 1, text.substr(skip))) return true;
        }
        // The recursive calls have already tried all the tokens after the run, so the loop must
        // not go on to them.
        return false;
      case Token::kLiteral:
        if (text.empty() || text.front() != t.literal) return false;
        break;
      case Token::kAnyOne:
        if (text.empty()) return false;
        break;
      case Token::kClass: {
        // A negated class needs a character too: "[!a]" does not match the empty text.
        if (text.empty()) return false;
        const char c = text.front();
        bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                              [c](auto r) { return c >= r.first && c <= r.second; });
        // Fails for a character outside a plain class or inside a negated one.
        if (in == t.negated) return false;
        break;
      }
    }
    // Only the kinds that take exactly one character get here, each having found the text not
    // empty; a run returns inside the switch.
    text.remove_prefix(1);
  }
  // Text left over means that the pattern covered just the beginning: "main" does not match
  // "main-2".
  return text.empty();
}

// Builds one entry for each grant and copies it into the list of every operation the grant names.
// The first unknown name ends the work with an error, so a partly filled table is not handed out.
Result<PermissionTable> PermissionTable::resolve(std::span<const GrantConfig> grants,
                                                 std::string_view origin) {
  PermissionTable table;
  for (const GrantConfig& grant : grants) {
    PermissionEntry entry{grant.name, {}, {}, std::string(origin)};
    for (const auto& p : grant.windows) entry.windows.emplace_back(p);
    for (const auto& p : grant.webviews) entry.webviews.emplace_back(p);
    // One entry per grant and operation, even when two of its sets name the same one.
    auto add = [&](auto& map, std::string_view op) {
      auto& list = map[std::string(op)];
      // Grants are taken one after another, so an entry this grant has already added is the last
      // in the list and looking at the back is enough. The test goes by name, so grants must have
      // distinct names for each to be recorded.
      if (list.empty() || list.back().grant != grant.name) list.push_back(entry);
    };
    for (const std::string& name : grant.permissions) {
      // A set name can only allow: "deny:core:default" is no set and fails below, since
      // "core:default" is no operation either.
      if (auto set = default_set(name); !set.empty()) {
        for (std::string_view op : set) add(table.m_allowed, op);
        continue;
      }
      const bool allow = name.starts_with("allow:");
      const bool deny = name.starts_with("deny:");
      // Cuts off the 6 characters of "allow:" or the 5 of "deny:", so "allow:window.show" leaves
      // "window.show". A name with neither prefix stays whole and is refused next.
      const std::string_view op = std::string_view(name).substr(allow ? 6 : deny ? 5 : 0);
      if ((!allow && !deny) || !is_known_operation(op)) {
        return fail("grant \"" + grant.name + "\": unknown permission \"" + name + "\"");
      }
      add(allow ? table.m_allowed : table.m_denied, op);
    }
  }
  return table;
}

namespace {

// The origin must be equal; after that, one matching web view or window pattern is enough. An
// entry with both lists empty matches no caller.
bool entry_matches(const PermissionEntry& e, std::string_view window, std::string_view webview,
                   std::string_view origin) {
  if (e.origin != origin) return false;
  for (const Glob& g : e.webviews) {
    if (g.matches(webview)) return true;
  }
  for (const Glob& g : e.windows) {
    if (g.matches(window)) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<const PermissionEntry*>> PermissionTable::check(std::string_view operation,
                                                                   std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   std::string_view origin) const {
  const std::string key(operation);
  // One matching denial settles the call, so a deny in any grant outweighs the allows of all
  // grants, whatever their order in the manifest.
  if (auto d = m_denied.find(key); d != m_denied.end()) {
    for (const auto& e : d->second) {
      if (entry_matches(e, window_label, webview_label, origin))
        return fail(not_allowed_text(operation));
    }
  }
  std::vector<const PermissionEntry*> matching;
  if (auto a = m_allowed.find(key); a != m_allowed.end()) {
    for (const auto& e : a->second) {
      // Goes on after the first match, so the caller gets the entries of all the grants that
      // apply.
      if (entry_matches(e, window_label, webview_label, origin)) matching.push_back(&e);
    }
  }
  // An operation that no grant names and one granted to other windows end here alike, with the
  // same text as a denial.
  if (matching.empty()) return fail(not_allowed_text(operation));
  return matching;
}

size_t PermissionTable::allowed_count(std::string_view label) const {
  size_t n = 0;
  // Runs the full check with the label as both window and web view, so an operation denied to the
  // label is not counted.
  for (const auto& [op, _] : m_allowed) n += allows(op, label) ? 1 : 0;
  return n;
}

std::vector<std::string> PermissionTable::operations() const {
  std::vector<std::string> out;
  for (const auto& [op, _] : m_allowed) out.push_back(op);
  // The hash map has no dependable order; sorting gives the same list for the same grants.
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at the allowing entries alone: an operation listed here may still be denied by check().
// Null means that no grant allows it.
const std::vector<PermissionEntry>* PermissionTable::entries(std::string_view operation) const {
  auto it = m_allowed.find(std::string(operation));
  return it == m_allowed.end() ? nullptr : &it->second;
}

}  // namespace quillet::shell
