#pragma once

#include "shell/command.h"

namespace quillet::commands {

// get_focused_app_window_label {}: async; any window. The label of the program's window that has
// the keyboard focus on the desktop, or null (another program's window, or one of our dialogs).
rt::Task<Answer> get_focused_app_window_label(Call call);

}  // namespace quillet::commands
