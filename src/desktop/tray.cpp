/*
 * Builds the tray menu, maps a chosen item id back to an action and runs that action through the
 * window and game-mode operations. One table supplies the game-mode ids, check marks and log
 * names, so building and decoding agree. The menu is replaced whole and reads the stored mode each
 * time, with no copy kept here. `create_tray` has to succeed before a refresh has an icon to act
 * on.
 */
#include "desktop/tray.h"

#include "desktop/exit_coordinator.h"
#include "desktop/neighbour_services.h"
#include "desktop/window_ops.h"
#include "i18n/catalog.h"
#include "runtime/diagnostics.h"
#include "shell/app.h"

namespace quillet::app {
namespace {

using Item = shell::TrayMenuItem;

// `mode` is compared with the answer of `current_game_mode` and handed to `apply_game_mode`, so it
// has to be a text both use. `name` appears only in diagnostics and is not translated.
struct GameModeItem {
  std::string_view id;
  std::string_view mode;
  TextKey text;
  std::string_view name;
};

constexpr GameModeItem kGameModeItems[] = {
    {"game-mode-off", "off", TextKey::TrayGameModeOff, "Off"},
    {"game-mode-auto", "auto", TextKey::TrayGameModeAuto, "Auto"},
    {"game-mode-always", "always", TextKey::TrayGameModeAlways, "Always"},
};

Item item(std::string_view id, AppLocale locale, TextKey key) {
  return Item{
      Item::Kind::kItem, std::string(id), std::string(catalog_text(locale, key)), false, true, {}};
}

}  // namespace

// "game-mode-auto" gives `GameMode` with mode "auto", while "Game-mode-auto" gives none. The fixed
// ids here have to match those that `build_tray_menu` writes.
std::optional<TrayAction> tray_action_of(std::string_view item_id) {
  using enum TrayAction::Kind;
  if (item_id == "toggle-dashboard") return TrayAction{ToggleDashboard, {}};
  if (item_id == "toggle-companion") return TrayAction{ToggleCompanion, {}};
  if (item_id == "quit") return TrayAction{Quit, {}};
  for (const auto& g : kGameModeItems) {
    if (item_id == g.id) return TrayAction{GameMode, std::string(g.mode)};
  }
  return std::nullopt;
}

std::string tray_action_name(const TrayAction& action) {
  switch (action.kind) {
    case TrayAction::Kind::ToggleDashboard:
      return "ToggleDashboard";
    case TrayAction::Kind::ToggleCompanion:
      return "ToggleCompanion";
    case TrayAction::Kind::Quit:
      return "Quit";
    case TrayAction::Kind::GameMode:
      for (const auto& g : kGameModeItems) {
        if (action.mode == g.mode) return "GameMode(" + std::string(g.name) + ")";
      }
      // A mode without a table row is shown as it stands: "auto" reads "GameMode(Auto)", but "x"
      // would read "GameMode(x)".
      return "GameMode(" + action.mode + ")";
  }
  return "Unknown";
}

std::vector<shell::TrayMenuItem> build_tray_menu(shell::App& app, AppLocale locale) {
  auto mode = current_game_mode(app);
  const std::string current = mode ? *mode : "off";

  // The submenu has an empty id because it only groups; its children carry the ids that
  // `tray_action_of` knows.
  Item submenu{Item::Kind::kSubmenu,
               {},
               std::string(catalog_text(locale, TextKey::TrayGameMode)),
               false,
               true,
               {}};
  for (const auto& g : kGameModeItems) {
    // The table's mode texts differ, so one stored mode can check at most one child.
    submenu.children.push_back(Item{Item::Kind::kCheck,
                                    std::string(g.id),
                                    std::string(catalog_text(locale, g.text)),
                                    current == g.mode,
                                    true,
                                    {}});
  }
  std::vector<Item> menu;
  menu.push_back(item("toggle-dashboard", locale, TextKey::TrayToggleDashboard));
  menu.push_back(item("toggle-companion", locale, TextKey::TrayToggleCompanion));
  menu.push_back(std::move(submenu));
  menu.push_back(item("quit", locale, TextKey::TrayQuit));
  return menu;
}

Result<> create_tray(shell::App& app) {
  auto& tray = app.tray();
  // The shell gives the icon the manifest's default window icon.
  TRY(tray.create(kTrayId, "Quillet", build_tray_menu(app, current_app_locale(app))));
  // Both handlers hold `app` by reference, so it must outlive them. They are set only after the
  // icon was created, since a failed `create` returns earlier.
  tray.set_menu_handler([&app](const std::string& id) { on_tray_menu_event(app, id); });
  tray.set_click_handler([&app](shell::TrayClick click) { on_tray_icon_event(app, click); });
  return {};
}

Result<> refresh_tray_menu(shell::App& app, AppLocale locale) {
  auto& tray = app.tray();
  // Lets a locale change succeed before the tray exists; `create_tray` then builds its menu in the
  // locale current at that time.
  if (!tray.exists(kTrayId)) return {};
  return tray.set_menu(kTrayId, build_tray_menu(app, locale));
}

void on_tray_menu_event(shell::App& app, std::string_view item_id) {
  auto action = tray_action_of(item_id);
  if (!action) {
    diagnostic("알 수 없는 트레이 메뉴 ID: " + std::string(item_id));
    return;
  }
  Result<> done;
  switch (action->kind) {
    case TrayAction::Kind::Quit:
      // Quitting returns at once, as it leaves no result for the failure handling below.
      request_app_exit_from_tray(app);
      return;
    case TrayAction::Kind::ToggleDashboard:
      done = toggle_window_visibility(app, "main");
      break;
    case TrayAction::Kind::ToggleCompanion:
      done = toggle_window_visibility(app, "companion");
      break;
    case TrayAction::Kind::GameMode:
      done = apply_game_mode(app, action->mode);
      break;
  }
  // A successful action needs no rebuild here. After a failure the rebuild puts the check mark
  // back on the stored mode, and its own error is dropped because the first one is already logged.
  if (done) return;
  diagnostic("트레이 메뉴 처리 실패(" + tray_action_name(*action) + "): " + done.error().message);
  (void)refresh_tray_menu(app, current_app_locale(app));
}

void on_tray_icon_event(shell::App& app, shell::TrayClick click) {
  if (click != shell::TrayClick::kLeftUp) return;
  if (auto shown = bring_window_to_front(app, "companion"); !shown) {
    diagnostic("트레이 좌클릭 컴패니언 전면 표시 실패: " + shown.error().message);
  }
}

Result<> parse_app_locale(shell::App& app, AppLocaleState& state, std::string_view locale) {
  const AppLocale next = app_locale_from_text(locale);
  // The exchange stores the new locale and answers the old one in one step, so sending the same
  // locale twice rebuilds the menu only the first time.
  const AppLocale previous = state.exchange(next);
  if (previous == next) return {};
  return refresh_tray_menu(app, next);
}

}  // namespace quillet::app
