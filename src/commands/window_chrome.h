#pragma once

// `apply_window_chrome_theme`: the calling window's native frame follows the front end's theme.

#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> apply_window_chrome_theme(Call call);

}  // namespace quillet::commands
