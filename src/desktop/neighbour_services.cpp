/*
 * Passes the shell's game-mode and window-pin calls on to the companion subsystem and turns its
 * answers into plain text and `Result` values. Both game-mode text functions begin with a fresh
 * snapshot, so a failed snapshot ends them with its error.
 */
#include "desktop/neighbour_services.h"

#include "game_mode/game_mode.h"
#include "window_pin/window_pin.h"

namespace quillet::app {

bool is_game_mode_active(shell::App& app) { return game_mode::is_game_mode_active(app); }

void forget_window_pin(shell::App& app, std::string_view label) {
  window_pin::forget_window_pin(app, label);
}

Result<std::string> current_game_mode(shell::App& app) {
  auto status = game_mode::game_mode_snapshot(app);
  if (!status) return fail(status.error());
  return std::string(game_mode::mode_text(status->settings.mode));
}

Result<> apply_game_mode(shell::App& app, std::string_view mode) {
  auto status = game_mode::game_mode_snapshot(app);
  if (!status) return fail(status.error());
  // Copying the whole settings and replacing only the mode hands the other stored values back
  // unchanged.
  auto settings = status->settings;
  auto chosen = game_mode::mode_from_text(mode);
  if (!chosen) return fail("unknown game mode: " + std::string(mode));
  settings.mode = *chosen;
  auto applied = game_mode::apply_game_mode_settings(app, std::move(settings));
  if (!applied) return fail(applied.error());
  return {};
}

}  // namespace quillet::app
