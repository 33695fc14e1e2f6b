/*
 * Checks two rules that concern pages: sent_only_by_app tells which event names are reserved for
 * the app, and language_tags turns a list of locale names into language tags.
 */
#include "shell/page_policy.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(PagePolicy, NativeNoticesAreRefusedToPagesAndPageEventsStayOpen) {
  // A shared beginning does not decide: memo:changed is reserved while memo:typing is open, and
  // app:prepare-exit is reserved while app:prepare-exit-result has to stay open for pages to send.
  const struct {
    const char* event;
    bool app_only;
  } kCases[] = {
      {"updater:prepare", true},
      {"updater:resume", true},
      {"updater:changed", true},
      {"memo:changed", true},
      {"calendar:changed", true},
      {"window-pin:changed", true},
      {"window:closed", true},
      {"window:close-requested", true},
      {"shell:focus-in", true},
      {"shell:moved", true},
      {"app:prepare-exit", true},
      {"activity:idle", true},
      {"focus:started", true},
      {"timer:changed", true},
      {"usage:changed", true},
      {"companion:game-mode-changed", true},
      // What pages send to each other.
      {"memo:typing", false},
      {"memo:saved", false},
      {"checklist:completed", false},
      {"companion-list:show", false},
      {"app:prepare-exit-result", false},
      {"window:focused", false},
      {"window:blurred", false},
      {"settings:locale-changed", false},
      {"settings:theme-changed", false},
      {"e2e:ping", false},
      // Near misses of the native names.
      {"updater", false},
      {"focus", false},
      {"app:prepare-exit2", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(sent_only_by_app(c.event), c.app_only) << c.event;
}

TEST(PagePolicy, LanguageNamesBecomeTagsInTheirOrder) {
  // Variants of one locale collapse into a single tag: ja_JP.UTF-8 and ja_JP give ja-JP once, with
  // a hyphen for the underscore. C and POSIX give no tag, so the result can be empty.
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> tags;
  } kCases[] = {
      // LANGUAGE=ja:ko with LANG=ko_KR.UTF-8, as GLib lists them.
      {{"ja", "ko", "C"}, {"ja", "ko"}},
      {{"ja_JP.UTF-8", "ja_JP", "ja.UTF-8", "ja", "C"}, {"ja-JP", "ja"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {{"zh_CN.UTF-8", "zh_CN", "zh", "C"}, {"zh-CN", "zh"}},
      {{"C"}, {}},
      {{"POSIX", "C.UTF-8", ""}, {}},
  };
  // The failure text calls front(), so each case needs at least one name.
  for (const auto& c : kCases) EXPECT_EQ(language_tags(c.names), c.tags) << c.names.front();
}

}  // namespace
}  // namespace quillet::shell
