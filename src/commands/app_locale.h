#pragma once

#include "shell/command.h"

namespace quillet::commands {

// set_app_locale {locale}: sync; any window. Null, or the tray rebuild's error text.
Answer set_app_locale(const Call& call);

}  // namespace quillet::commands
