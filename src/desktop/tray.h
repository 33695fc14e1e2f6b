#pragma once

// The tray icon and its menu: show/hide the dashboard and the companion, switch game mode, quit.
// The menu speaks the app locale and is rebuilt when the locale or the game-mode setting changes
// and after a failed menu action. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/app_locale.h"
#include "runtime/result.h"
#include "shell/app.h"

namespace quillet::app {

inline constexpr std::string_view kTrayId = "quillet-tray";

struct TrayAction {
  enum class Kind { ToggleDashboard, ToggleCompanion, GameMode, Quit };
  Kind kind;
  std::string mode;  // for GameMode: "off", "auto" or "always"
};

// The action of a menu item id (whole text, case-sensitive), or none.
std::optional<TrayAction> tray_action_of(std::string_view item_id);
// ToggleDashboard, ToggleCompanion, Quit, GameMode(Off|Auto|Always).
std::string tray_action_name(const TrayAction& action);

// The menu in `locale`, with the check mark at the stored game mode ("off" when it cannot be
// read).
std::vector<shell::TrayMenuItem> build_tray_menu(shell::App& app, AppLocale locale);

// Creates the icon with the menu of the current app locale.
Result<> create_tray(shell::App& app);
// Gives the icon a new menu; succeeds doing nothing when there is no icon.
Result<> refresh_tray_menu(shell::App& app, AppLocale locale);

// The body of `set_app_locale`: stores the locale and, when it changed, rebuilds the tray menu in
// it. The new locale stays stored even when the rebuild fails; the failure is answered.
Result<> parse_app_locale(shell::App& app, AppLocaleState& state, std::string_view locale);

void on_tray_menu_event(shell::App& app, std::string_view item_id);
// Only a left button going up acts: the companion is brought forward (where the tray host
// reports clicks at all).
void on_tray_icon_event(shell::App& app, shell::TrayClick click);

}  // namespace quillet::app
