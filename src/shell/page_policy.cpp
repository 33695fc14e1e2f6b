/*
 * Sorts event names into those reserved for the native side and those open to pages, and turns
 * locale names into language tags. The functions share no state and work from their arguments and
 * the constant tables.
 */
#include "shell/page_policy.h"

#include <algorithm>
#include <array>

namespace quillet::shell {

namespace {

// Names pages send to one another (and the native side hears) never match these.
constexpr std::array<std::string_view, 5> kAppOnlyPrefixes = {
    "updater:", "shell:", "activity:", "focus:", "timer:"};
constexpr std::array<std::string_view, 5> kAppOnlyNames = {
    "window:closed", "window:close-requested", "app:prepare-exit", "companion:game-mode-changed",
    "usage:changed"};
constexpr std::string_view kChangedSuffix = ":changed";

}  // namespace

bool sent_only_by_app(std::string_view event) {
  // A name such as "notes:changed" is reserved here without being listed in either table.
  if (event.ends_with(kChangedSuffix)) return true;
  for (std::string_view prefix : kAppOnlyPrefixes) {
    if (event.starts_with(prefix)) return true;
  }
  return std::find(kAppOnlyNames.begin(), kAppOnlyNames.end(), event) != kAppOnlyNames.end();
}

std::string app_only_event_text(std::string_view event) {
  return "the event " + std::string(event) + " is sent only by the app itself";
}

std::vector<std::string> language_tags(const std::vector<std::string>& names) {
  std::vector<std::string> tags;
  for (const std::string& name : names) {
    // "ja_JP.UTF-8" is cut to "ja_JP"; with neither mark present, substr gets npos and keeps the
    // whole name.
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Keeps the first occurrence, so the order of preference survives: "ja_JP.UTF-8" and "ja_JP"
    // give one "ja-JP".
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace quillet::shell
