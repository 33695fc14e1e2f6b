#pragma once

#include "shell/command.h"

namespace quillet::commands {

// request_app_exit {}: sync; any window. Null at once, before the exit has run; a second request
// while one runs is ignored.
Answer request_app_exit(const Call& call);

}  // namespace quillet::commands
