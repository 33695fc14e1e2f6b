#pragma once

#include "shell/command.h"

namespace quillet::commands {

// get_autostart_enabled {}: async; any window. Boolean.
rt::Task<Answer> get_autostart_enabled(Call call);
// set_autostart_enabled {enabled}: async; any window. The state read back after the change.
rt::Task<Answer> set_autostart_enabled(Call call);

}  // namespace quillet::commands
