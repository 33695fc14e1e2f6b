#pragma once

// The window-pin commands; both act on the calling window only.

#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> get_window_pin(Call call);
// {pinned: bool | null, transparency: 0..255 | null}: exactly one of the two.
rt::Task<Answer> configure_window_pin(Call call);

}  // namespace quillet::commands
