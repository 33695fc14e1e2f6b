/*
 * Resolves grants into a PermissionTable and checks which window labels may run which shell
 * operations. A grant names windows by glob pattern and lists permissions, and resolve turns these
 * into entries per operation, from which allows, check and allowed_count answer. Most expectations
 * are about the built-in manifest, while small grants made here cover denials and unknown names.
 * The last test covers the pattern matching that the labels depend on.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include "shell/manifest.h"

namespace quillet::shell {
namespace {

// GoogleTest's ASSERT macros work only in functions returning void, so a failed load is reported
// with EXPECT here.
PermissionTable builtin_table() {
  auto manifest = builtin_manifest();
  EXPECT_TRUE(manifest.has_value());
  auto table = PermissionTable::resolve(manifest->grants);
  EXPECT_TRUE(table.has_value()) << table.error().message;
  return std::move(*table);
}

TEST(PermissionTable, ResolvesTheManifestGrants) {
  const PermissionTable table = builtin_table();
  // These totals are exact. Granting one more operation changes this number as well as the counts
  // of the labels that receive it, so they have to be updated together.
  EXPECT_EQ(table.operation_count(), 125u);
  EXPECT_EQ(table.denied_count(), 0u);
  for (const auto& op : table.operations()) {
    const auto* entries = table.entries(op);
    // entries returns a pointer, and the check for null stops the test before the loop
    // dereferences it.
    ASSERT_NE(entries, nullptr);
    for (const auto& e : *entries) {
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_EQ(e.origin, kAppOrigin);
    }
  }

  // Labels are matched against patterns, so no window has to exist. "memo-" matches with nothing
  // after the hyphen, whereas "memo", "Main" and "focus2" match no grant and are allowed nothing.
  const struct {
    const char* label;
    size_t allowed;
  } kCounts[] = {
      {"companion", 115},
      {"companion-list", 113},
      {"companion-menu", 112},
      {"main", 115},
      {"calendar", 113},
      {"focus", 113},
      {"memo-7f3c", 113},
      {"memo-", 113},
      {"timer-a-b_c", 113},
      {"reminder-12", 113},
      {"memo", 0},
      {"Main", 0},
      {"focus2", 0},
      {"", 0},
  };
  for (const auto& k : kCounts) {
    EXPECT_EQ(table.allowed_count(k.label), k.allowed) << k.label;
  }

  // An operation that does not exist is refused like one that was not granted: no.such.op gives
  // false and no error. The refused rows matter as much as the allowed ones, since they catch a
  // grant that has become too wide.
  const struct {
    const char* label;
    const char* op;
    bool allowed;
  } kCases[] = {
      {"memo-1", "window.setTitle", true},
      {"memo-1", "window.setSize", true},
      {"memo-1", "window.destroy", true},
      {"memo-1", "window.interceptClose", true},
      {"main", "window.interceptClose", false},
      {"companion", "window.interceptClose", false},
      {"memo-1", "clipboard.readText", true},
      {"main", "clipboard.readText", false},
      {"companion-list", "clipboard.readText", false},
      {"memo-1", "webview.createWindow", false},
      {"memo-1", "window.unminimize", false},
      {"memo", "window.show", false},
      {"main", "window.setSize", false},
      {"main", "window.hide", false},
      {"main", "window.setTitle", false},
      {"main", "window.destroy", false},
      {"main", "opener.openUrl", true},
      {"main", "windowState.saveWindowState", true},
      {"main", "webview.createWindow", true},
      {"companion", "window.setSize", true},
      {"companion", "window.setPosition", true},
      // A click on an alerting Nello opens the reminder's window or brings it forward.
      {"companion", "webview.createWindow", true},
      {"companion", "window.unminimize", true},
      {"companion", "window.hide", false},
      {"companion-menu", "window.hide", true},
      {"companion-list", "window.hide", true},
      {"companion-menu", "window.setPosition", false},
      {"companion-list", "window.setPosition", true},
      {"calendar", "event.emit", true},
      {"timer-x", "store.save", true},
      {"focus", "window.cursorPosition", true},
      {"companion", "window.availableMonitors", true},
      {"main", "notification.notify", false},
      {"main", "updater.check", false},
      {"main", "autostart.enable", false},
      {"main", "window.close", false},
      {"main", "window.minimize", false},
      {"companion", "window.startDragging", false},
      {"companion", "window.setAlwaysOnTop", false},
      // Only Nello's page rests while the pointer does.
      {"companion", "window.watchPointerMotion", true},
      {"companion-menu", "window.watchPointerMotion", false},
      {"main", "window.watchPointerMotion", false},
      {"memo-1", "window.watchPointerMotion", false},
      // And only Nello's figure is painted by the shell.
      {"companion", "window.paintFigure", true},
      {"companion-menu", "window.paintFigure", false},
      {"main", "window.paintFigure", false},
      // And only his window lets clicks beside him through.
      {"companion", "window.setInputRegion", true},
      {"companion-menu", "window.setInputRegion", false},
      {"main", "window.setInputRegion", false},
      {"main", "opener.openPath", false},
      {"main", "no.such.op", false},
  };
  for (const auto& k : kCases) {
    // allows takes the operation first and the label second, the reverse of the table's columns.
    // Both are strings, so a swap would compile.
    EXPECT_EQ(table.allows(k.op, k.label), k.allowed) << k.label << " " << k.op;
  }
}

TEST(PermissionTable, ChecksOriginAndNamesTheOperationWhenRefusing) {
  const PermissionTable table = builtin_table();
  EXPECT_TRUE(table.check("window.show", "main", "main", kAppOrigin).has_value());
  // Label and operation are the same as in the call that passed, so only the origin can cause this
  // refusal. The message names the operation and does not tell which check failed.
  auto foreign = table.check("window.show", "main", "main", "https://example.com");
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().message, "shell operation window.show is not allowed");
  // Two grants allow showing; a check sees only the caller's.
  auto entries = table.check("window.show", "companion", "companion", kAppOrigin);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0]->grant, "companion");
}

TEST(PermissionTable, ADenialWinsAndUnknownNamesAreRefused) {
  // The label wx matches both w* and wx, so grant a allows window.show and grant b denies it, and
  // the denial wins. wa matches w* alone and stays allowed. The denial reaches no further than its
  // operation: window.labels, which comes with core:default, is still open to wx.
  const GrantConfig grants[] = {
      {"a", {"w*"}, {}, {"core:default", "allow:window.show"}},
      {"b", {"wx"}, {}, {"deny:window.show"}},
  };
  auto table = PermissionTable::resolve(grants);
  ASSERT_TRUE(table.has_value());
  EXPECT_TRUE(table->allows("window.show", "wa"));
  EXPECT_FALSE(table->allows("window.show", "wx"));
  EXPECT_TRUE(table->allows("window.labels", "wx"));

  // An unknown permission fails the whole resolve instead of being skipped, and the error names it
  // so that the wrong grant can be found.
  const GrantConfig bad[] = {{"c", {"x"}, {}, {"allow:window.fly"}}};
  auto refused = PermissionTable::resolve(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("allow:window.fly"), std::string::npos);
}

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  // A pattern has to cover the whole text, so "memo-*" does not match "xmemo-1". A star may stand
  // for nothing, a question mark needs exactly one character, and [!a-c] takes a character outside
  // the range. A "[" that is never closed stands for itself. "a*b*c" fails on "aXXbYY" because no
  // c is left for the end.
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } kCases[] = {
      {"memo-*", "memo-", true},  {"memo-*", "memo-abc-def", true},
      {"memo-*", "memo", false},  {"memo-*", "xmemo-1", false},
      {"focus", "focus", true},   {"focus", "focus1", false},
      {"main", "Main", false},    {"*", "", true},
      {"a?c", "abc", true},       {"a?c", "ac", false},
      {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},    {"[!a-c]x", "ax", false},
      {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
      {"[", "[", true},           {"**", "anything", true},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(Glob(k.pattern).matches(k.text), k.matches) << k.pattern << " ~ " << k.text;
  }
}

}  // namespace
}  // namespace quillet::shell
