/*
 * Gives fixed answers: game mode is never active, forgetting a pin does nothing, and reading or
 * applying a mode fails.
 */
#include "app/neighbour_services.h"

namespace quillet::app {

bool is_game_mode_active(shell::App&) { return false; }

void forget_window_pin(shell::App&, std::string_view) {}

Result<std::string> current_game_mode(shell::App&) { return fail("game mode is not available"); }

Result<> apply_game_mode(shell::App&, std::string_view) { return fail("game mode is not available"); }

}  // namespace quillet::app
