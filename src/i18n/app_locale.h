#pragma once

// The locale in which the native side speaks to the user (tray menu, notifications), and its
// shared state. It starts as the stored language setting gives it, so what is said before any
// window has loaded (the start-up completion toast, the tray) is already in the user's
// language; windows push their resolved locale with `set_app_locale` as they load. Thread-safe.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::shell {
class App;
class Stores;
}  // namespace quillet::shell

namespace quillet::app {

// In the order of the locale table: the order of the start-up notices' paragraphs too.
enum class AppLocale { En, Ko, Ja, ZhHans };

inline constexpr AppLocale kAllLocales[] = {AppLocale::En, AppLocale::Ko, AppLocale::Ja,
                                            AppLocale::ZhHans};

// "ko", "ja" and "zh-Hans" exactly (case-sensitive, whole text) select their locale; any other
// text selects `En`.
AppLocale app_locale_from_text(std::string_view text);

// A locale preference ("system" or a locale code) resolved as the windows resolve it: a code
// gives itself; anything else takes the first of `tags` (BCP 47, in order of preference) whose
// language is en, ko, ja or zh (zh-Hans unless the tag names Hant, TW, HK or MO), else `En`.
AppLocale resolve_locale_preference(std::string_view preference,
                                    const std::vector<std::string>& tags);

// The system's preferred language, as the web views get it: the first set of LC_ALL,
// LC_MESSAGES and LANG, with "ko_KR.UTF-8" written "ko-KR"; "en-US" for C, POSIX or none.
std::vector<std::string> system_language_tags();

// The locale of the stored language setting ("settings.json", key "settings", field
// localePreference; absent or invalid counts as "system"), resolved with `system_tags`.
AppLocale stored_app_locale(shell::Stores& stores, const std::vector<std::string>& system_tags);

// The locale's name in diagnostics: En, Ko, Ja or ZhHans.
std::string_view app_locale_name(AppLocale locale);

// The registered shared state: one `AppLocale` behind a plain mutex, held only to copy or swap.
class AppLocaleState {
 public:
  explicit AppLocaleState(AppLocale initial = AppLocale::En) : m_value(initial) {}

  AppLocale get() const;
  // Stores `next` and answers the value it replaced.
  AppLocale exchange(AppLocale next);

 private:
  mutable std::mutex m_mutex;
  AppLocale m_value;
};

// The current app locale: `En` when no state is registered.
AppLocale current_app_locale(shell::App& app);

}  // namespace quillet::app
