#pragma once

// What the application shell uses of the companion subsystem (game mode, window pins), in the
// shape the shell needs. Main thread unless said otherwise.

#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

// Whether game mode keeps the companion out of the way: the companion is then shown without
// taking the focus. False when game mode is not registered.
bool is_game_mode_active(shell::App& app);

// Drops the pin record of a destroyed window; nothing when there is none.
void forget_window_pin(shell::App& app, std::string_view label);

// The stored game-mode setting: "off", "auto" or "always".
Result<std::string> current_game_mode(shell::App& app);

// Stores the mode, keeping the list of games; game mode itself tells the windows and rebuilds
// the tray menu.
Result<> apply_game_mode(shell::App& app, std::string_view mode);

}  // namespace quillet::app
