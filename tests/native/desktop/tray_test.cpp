/*
 * Follows the tray menu from its creation to the effect of a choice, with a fake tray that holds
 * the current menu and counts how often it was set again. A chosen id is turned into an action,
 * the action works on a window or the game mode, and a failure goes to the diagnostics. Locale
 * changes come in through the "set_app_locale" command and rebuild the menu in the new language.
 * The game mode tests load a stored mode before they create the tray, since the check mark shows
 * the mode in force.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "game_mode/game_mode.h"
#include "game_mode/game_picker.h"
#include "i18n/app_locale.h"
#include "platform/fake/foreground_probe.h"
#include "runtime/diagnostics.h"

namespace quillet::app {
namespace {

using shell::TrayMenuItem;

struct TrayFixture : testing::AppFixture {
  TrayFixture() {
    locale = std::make_shared<AppLocaleState>();
    app.shared.manage(locale);
  }
  shell::fake::FakeTray& tray() { return app.tray_icon; }
  std::shared_ptr<AppLocaleState> locale;
};

// Flattens the menu for comparison: children follow their parent with two spaces in front, and "
// *" marks a checked one.
std::vector<std::string> texts(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    out.push_back(item.text);
    for (const auto& child : item.children)
      out.push_back("  " + child.text + (child.checked ? " *" : ""));
  }
  return out;
}

TEST(Tray, CreatesTheIconWithTheEnglishMenuAndItsIds) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  EXPECT_TRUE(f.tray().created);
  EXPECT_EQ(f.tray().id, "quillet-tray");
  EXPECT_EQ(f.tray().tooltip, "Quillet");
  // Without game mode the check mark stands at "off".
  EXPECT_EQ(texts(f.tray().menu),
            (std::vector<std::string>{"Show/Hide Dashboard", "Show/Hide Companion", "Game mode",
                                      "  Interactive *", "  Automatic", "  Always pass through",
                                      "Quit"}));
  std::vector<std::string> ids;
  for (const auto& item : f.tray().menu) {
    EXPECT_TRUE(item.enabled);
    ids.push_back(item.id);
    for (const auto& child : item.children) {
      EXPECT_EQ(child.kind, TrayMenuItem::Kind::kCheck);
      ids.push_back(child.id);
    }
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"toggle-dashboard", "toggle-companion", "", "game-mode-off",
                                      "game-mode-auto", "game-mode-always", "quit"}));
  EXPECT_EQ(f.tray().menu[2].kind, TrayMenuItem::Kind::kSubmenu);
}

TEST(Tray, SetAppLocaleRebuildsTheMenuOnlyWhenTheLocaleChanges) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  // The steps share one fixture, so their order counts and menu_sets is a running total, still 0
  // after create_tray(). "ko-KR" is not a known name and falls back to English, which after Korean
  // is a change: 1 becomes 2. Names match by exact case, so "zh-hans" and "KO" also mean English
  // and, with English already set, rebuild nothing.
  const struct {
    const char* sent;
    int menu_sets;
    AppLocale stored;
  } kSteps[] = {
      {"en", 0, AppLocale::En},      {"ko", 1, AppLocale::Ko},
      {"ko", 1, AppLocale::Ko},      {"ko-KR", 2, AppLocale::En},
      {"zh-hans", 2, AppLocale::En}, {"zh-Hant", 2, AppLocale::En},
      {"", 2, AppLocale::En},        {"KO", 2, AppLocale::En},
      {"ja", 3, AppLocale::Ja},      {"zh-Hans", 4, AppLocale::ZhHans},
  };
  for (const auto& step : kSteps) {
    auto out = f.invoke("set_app_locale", {{"locale", step.sent}});
    ASSERT_TRUE(out.handled);
    EXPECT_EQ(**out.answer, commands::Answer(nullptr)) << step.sent;
    EXPECT_EQ(f.tray().menu_sets, step.menu_sets) << step.sent;
    EXPECT_EQ(f.locale->get(), step.stored) << step.sent;
  }
  f.invoke("set_app_locale", {{"locale", "ko"}});
  EXPECT_EQ(texts(f.tray().menu),
            (std::vector<std::string>{"대시보드 보기/숨기기", "컴패니언 보기/숨기기", "게임 모드",
                                      "  일반 조작 *", "  자동", "  항상 클릭 통과", "앱 종료"}));
}

TEST(Tray, FailedRebuildRejectsButKeepsTheNewLocale) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  // Set after the tray exists, so that the rebuild fails and not the creation. The command then
  // answers with this text, yet the new locale stays stored.
  f.tray().failure = "menu broke";
  auto out = f.invoke("set_app_locale", {{"locale", "ja"}});
  EXPECT_EQ(**out.answer, commands::Answer(std::unexpected(std::string("menu broke"))));
  EXPECT_EQ(f.locale->get(), AppLocale::Ja);
  // Without the locale argument the body never runs.
  auto missing = f.invoke("set_app_locale", nlohmann::json::object());
  EXPECT_FALSE((*missing.answer)->has_value());
  EXPECT_EQ(f.locale->get(), AppLocale::Ja);
}

TEST(Tray, WithoutATrayLocaleChangesStillAnswerNull) {
  TrayFixture f;
  f.tray().failure = "no icon";
  ASSERT_FALSE(create_tray(f.app));
  // Cleared again, so the null answer below comes from there being no tray to rebuild, not from an
  // injected error.
  f.tray().failure.clear();
  auto out = f.invoke("set_app_locale", {{"locale", "ko"}});
  EXPECT_EQ(**out.answer, commands::Answer(nullptr));
  EXPECT_FALSE(f.tray().created);
}

TEST(Tray, MenuItemsToggleWindowsAndReportFailures) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  auto& windows = f.app.window_set;

  f.tray().choose("toggle-dashboard");
  EXPECT_TRUE(windows.find("main")->visible);
  EXPECT_TRUE(windows.find("main")->focused);
  // The same id shows and focuses a hidden window and hides a visible one.
  f.tray().choose("toggle-dashboard");
  EXPECT_FALSE(windows.find("main")->visible);
  f.tray().choose("toggle-companion");
  EXPECT_TRUE(windows.find("companion")->visible);

  RecordedDiagnostics diagnostics;
  f.tray().choose("Quit-now");
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"알 수 없는 트레이 메뉴 ID: Quit-now"});

  // A failed choice sets the menu once more, so the count is taken just before it.
  const int before = f.tray().menu_sets;
  windows.fail_on("main", "gtk said no");
  f.tray().choose("toggle-dashboard");
  EXPECT_TRUE(diagnostics.contains("트레이 메뉴 처리 실패(ToggleDashboard): gtk said no"));
  EXPECT_EQ(f.tray().menu_sets, before + 1);

  // With the window gone, the reason is the same not-found text that the window operations give,
  // placed after the action's name.
  windows.remove("companion");
  f.tray().choose("toggle-companion");
  EXPECT_TRUE(diagnostics.contains(
      "트레이 메뉴 처리 실패(ToggleCompanion): 창을 찾을 수 없습니다: companion"));
}

TEST(Tray, ActionNamesInDiagnostics) {
  const struct {
    const char* id;
    const char* name;
  } kCases[] = {{"game-mode-off", "GameMode(Off)"},
                {"game-mode-auto", "GameMode(Auto)"},
                {"game-mode-always", "GameMode(Always)"},
                {"toggle-dashboard", "ToggleDashboard"},
                {"quit", "Quit"}};
  for (const auto& c : kCases) {
    auto action = tray_action_of(c.id);
    ASSERT_TRUE(action) << c.id;
    EXPECT_EQ(tray_action_name(*action), c.name);
  }
  // Ids match by exact case, so a capital letter gives no action.
  EXPECT_FALSE(tray_action_of("Game-mode-off"));
}

TEST(Tray, LeftButtonUpAloneBringsTheCompanionForward) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  using shell::TrayClick;
  // These four must leave the companion hidden. The left button acts on its release and not on its
  // press, so one click acts once.
  for (auto c :
       {TrayClick::kLeftDown, TrayClick::kRightDown, TrayClick::kRightUp, TrayClick::kMiddleUp}) {
    f.tray().click(c);
  }
  EXPECT_FALSE(f.app.window_set.find("companion")->visible);
  f.tray().click(TrayClick::kLeftUp);
  EXPECT_TRUE(f.app.window_set.find("companion")->visible);
  EXPECT_TRUE(f.app.window_set.find("companion")->focused);

  RecordedDiagnostics diagnostics;
  f.app.window_set.fail_on("companion", "gone");
  f.tray().click(TrayClick::kLeftUp);
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"트레이 좌클릭 컴패니언 전면 표시 실패: gone"});
}

// Game mode loaded from "game-mode.json" with the tray's refresh installed, as start-up does.
struct GameModeTrayFixture : TrayFixture {
  explicit GameModeTrayFixture(const char* stored_mode) {
    // The order matters: the stored settings must be in place before load_game_mode(), and the
    // mode must be loaded before create_tray() builds the first menu, or the mark would stand at
    // "off".
    app.store_files.set(
        "game-mode.json", "settings",
        {{"mode", stored_mode},
         {"games", nlohmann::json::array({{{"path", "/usr/games/sol"}, {"name", "sol"}}})}});
    game_mode::GameModePlatform platform;
    auto probe = std::make_shared<platform::fake::FakeForegroundProbe>();
    // With no foreground window here and no ticker below, the mode changes through the test's own
    // choices.
    probe->window.reset();
    platform.probe = probe;
    platform.picker = std::make_shared<game_mode::FakeGamePicker>();
    platform.clock = &clock;
    platform.start_ticker = false;
    // Turns the tray's error object into the plain string this hook returns. The locale is read at
    // each call, so a refresh uses the language in force.
    platform.refresh_tray = [](shell::App& a) -> std::expected<void, std::string> {
      if (auto done = refresh_tray_menu(a, current_app_locale(a)); !done)
        return std::unexpected(done.error().message);
      return {};
    };
    game_mode::load_game_mode(app, std::move(platform));
    EXPECT_TRUE(create_tray(app));
  }
  // Collects the id of each checked entry, so comparing with a one-element list also shows that no
  // second mark is left.
  std::vector<std::string> checks() {
    std::vector<std::string> out;
    for (const auto& child : tray().menu[2].children) {
      if (child.checked) out.push_back(child.id);
    }
    return out;
  }
  ManualClock clock;
};

TEST(TrayGameMode, CheckMarkFollowsTheStoredModeAndTheMenuSwitchesIt) {
  GameModeTrayFixture f("auto");
  EXPECT_EQ(f.checks(), std::vector<std::string>{"game-mode-auto"});

  // One choice has to reach the mode in force, the mark in the menu and the stored file, and the
  // list of games must come through unchanged.
  f.tray().choose("game-mode-always");
  auto status = game_mode::game_mode_snapshot(f.app);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->settings.mode, game_mode::Mode::kAlways);
  ASSERT_EQ(status->settings.games.size(), 1u);
  EXPECT_EQ(status->settings.games[0].path, "/usr/games/sol");
  EXPECT_EQ(f.checks(), std::vector<std::string>{"game-mode-always"});
  EXPECT_EQ(f.app.store_files.saved()["game-mode.json"]["settings"]["mode"], "always");
}

TEST(TrayGameMode, RefusedSwitchIsReportedAndTheMarkStaysAtTheModeInForce) {
  GameModeTrayFixture f("off");
  // When the save fails the mode is not switched, so the mark must go on showing "off".
  f.app.store_files.fail_save("game-mode.json", "disk full");
  RecordedDiagnostics diagnostics;
  f.tray().choose("game-mode-always");
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_TRUE(diagnostics.lines()[0].starts_with(
      "트레이 메뉴 처리 실패(GameMode(Always)): 게임 모드 설정 저장 실패: "))
      << diagnostics.lines()[0];
  EXPECT_EQ(f.checks(), std::vector<std::string>{"game-mode-off"});
}

}  // namespace
}  // namespace quillet::app
