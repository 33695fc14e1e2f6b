#pragma once

// The locale in which the native side speaks to the user (tray menu, notifications), and its
// shared state. Windows push their resolved locale with `set_app_locale`; until the first one
// arrives it is `En`. Thread-safe.

#include <mutex>
#include <string_view>

#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

// In the order of the locale table: the order of the start-up notices' paragraphs too.
enum class AppLocale { En, Ko, Ja, ZhHans };

inline constexpr AppLocale kAllLocales[] = {AppLocale::En, AppLocale::Ko, AppLocale::Ja,
                                            AppLocale::ZhHans};

// "ko", "ja" and "zh-Hans" exactly (case-sensitive, whole text) select their locale; any other
// text selects `En`.
AppLocale app_locale_from_text(std::string_view text);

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

// The body of `set_app_locale`: stores the locale and, when it changed, rebuilds the tray menu in
// it. The new locale stays stored even when the rebuild fails; the failure is answered.
Result<> parse_app_locale(shell::App& app, AppLocaleState& state, std::string_view locale);

}  // namespace quillet::app
