#pragma once

// Game-mode commands and the companion panel command that sits beside them.

#include "shell/command.h"

namespace quillet::commands {

// Sync, on the main thread: the current `GameModeStatus`.
Answer get_game_mode(const Call& call);
// Tasks; the writing ones answer only the "main" window.
rt::Task<Answer> set_game_mode(Call call);
rt::Task<Answer> add_game_mode_game(Call call);
rt::Task<Answer> remove_game_mode_game(Call call);
// Shows and focuses "companion-menu" or "companion-list" unless game mode protects.
rt::Task<Answer> reveal_companion_panel(Call call);

}  // namespace quillet::commands
