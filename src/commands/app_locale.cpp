#include "commands/app_locale.h"

#include "desktop/tray.h"
#include "i18n/app_locale.h"

namespace quillet::commands {

Answer set_app_locale(const Call& call) {
  auto locale = call.args().get<std::string>("locale");
  if (!locale) return std::unexpected(locale.error());
  auto state = call.require<app::AppLocaleState>("AppLocale");
  if (!state) return std::unexpected(state.error());
  if (auto done = app::parse_app_locale(*call.app, **state, *locale); !done) {
    return std::unexpected(done.error().message);
  }
  return nullptr;
}

}  // namespace quillet::commands
