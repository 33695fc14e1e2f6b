/*
 * Decodes `locale`, finds the registered `AppLocaleState` and hands both to `parse_app_locale`;
 * the first of these steps to fail ends the command with its error.
 */
#include "commands/app_locale.h"

#include "desktop/tray.h"
#include "i18n/app_locale.h"
#include "runtime/result.h"

namespace quillet::commands {

Answer set_app_locale(const Call& call) {
  const auto locale = TRY(call.args().get<std::string>("locale"));
  const auto state = TRY(call.require<app::AppLocaleState>("AppLocale"));
  if (auto done = app::parse_app_locale(*call.app, *state, locale); !done) {
    return std::unexpected(done.error().message);
  }
  return nullptr;
}

}  // namespace quillet::commands
