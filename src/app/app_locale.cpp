/*
 * Maps locale text to one of four values, keeps the current one behind a mutex and rebuilds the
 * tray menu when it changes.
 */
#include "app/app_locale.h"

#include "app/tray.h"
#include "app/shared_state.h"
#include "shell/app.h"

namespace quillet::app {

AppLocale app_locale_from_text(std::string_view text) {
  if (text == "ko") return AppLocale::Ko;
  if (text == "ja") return AppLocale::Ja;
  if (text == "zh-Hans") return AppLocale::ZhHans;
  return AppLocale::En;
}

std::string_view app_locale_name(AppLocale locale) {
  switch (locale) {
    case AppLocale::En:
      return "En";
    case AppLocale::Ko:
      return "Ko";
    case AppLocale::Ja:
      return "Ja";
    case AppLocale::ZhHans:
      return "ZhHans";
  }
  // Reached only by a value outside the enum; the switch names all four.
  return "En";
}

AppLocale AppLocaleState::get() const {
  std::lock_guard lock(m_mutex);
  return m_value;
}

AppLocale AppLocaleState::exchange(AppLocale next) {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_value, next);
}

AppLocale current_app_locale(shell::App& app) {
  auto state = app.state().get<AppLocaleState>();
  return state ? state->get() : AppLocale::En;
}

Result<> parse_app_locale(shell::App& app, AppLocaleState& state, std::string_view locale) {
  const AppLocale next = app_locale_from_text(locale);
  // Storing and reading the old value is one locked step, so concurrent calls each compare with
  // the value they replaced. "fr" while `En` is stored maps to `En` and leaves the tray alone.
  const AppLocale previous = state.exchange(next);
  if (previous == next) return {};
  return refresh_tray_menu(app, next);
}

}  // namespace quillet::app
