/*
 * Builds the tray on a fake app and plays the user's part by calling the icon's stored callbacks
 * with menu ids and mouse events. Results are read from the fake windows, from the count of menus
 * set and from recorded diagnostics, since a menu or icon callback has no answer to return an
 * error in. Locale changes go through the real set_app_locale command, which ties the stored
 * locale to the menu text. Apart from the id lookup and the missing-icon case, a test needs
 * create_tray to succeed before it touches the icon.
 */
#include "app/tray.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/app_locale.h"
#include "app/exit_coordinator.h"
#include "runtime/diagnostics.h"

namespace quillet::app {
namespace {

using shell::TrayMenu;
using shell::TrayMenuItem;

// The test and the app share one AppLocaleState, so a test can read directly what the command
// stored.
struct TrayFixture : testing::AppFixture {
  TrayFixture() {
    locale = std::make_shared<AppLocaleState>();
    app.shared.manage(locale);
  }
  // Looks the icon up again at each call and dereferences the result, so create_tray must have
  // succeeded first.
  const TrayMenu& menu() { return app.tray_icons.find(kTrayId)->menu; }
  std::shared_ptr<AppLocaleState> locale;
};

// Flattens the menu into one list in display order: a submenu's children follow it with two
// leading spaces, and a checked one ends in " *".
std::vector<std::string> texts(const TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    out.push_back(item.text);
    for (const auto& child : item.children) out.push_back("  " + child.text + (child.checked ? " *" : ""));
  }
  return out;
}

TEST(Tray, CreatesTheIconWithTheEnglishMenuAndItsIds) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  ASSERT_EQ(f.app.tray_icons.icons.size(), 1u);
  const auto& icon = f.app.tray_icons.icons[0];
  EXPECT_EQ(icon.id, "quillet-tray");
  EXPECT_EQ(icon.tooltip, "Quillet");
  EXPECT_FALSE(icon.menu_on_left_click);
  EXPECT_EQ(icon.icon.width, 32);
  // Without game mode the check mark stands at "off".
  EXPECT_EQ(texts(icon.menu), (std::vector<std::string>{"Show/Hide Dashboard", "Show/Hide Companion", "Game mode",
                                                        "  Interactive *", "  Automatic", "  Always pass through",
                                                        "Quit"}));
  std::vector<std::string> ids;
  for (const auto& item : icon.menu.items) {
    ids.push_back(item.id);
    for (const auto& child : item.children) {
      EXPECT_EQ(child.kind, TrayMenuItem::Kind::kCheck);
      ids.push_back(child.id);
    }
  }
  // The empty third id belongs to the submenu itself, which only opens its children and so needs
  // no action.
  EXPECT_EQ(ids, (std::vector<std::string>{"toggle-dashboard", "toggle-companion", "", "game-mode-off",
                                           "game-mode-auto", "game-mode-always", "quit"}));
  EXPECT_EQ(icon.menu.items[2].kind, TrayMenuItem::Kind::kSubmenu);
}

TEST(Tray, SetAppLocaleRebuildsTheMenuOnlyWhenTheLocaleChanges) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  const struct {
    const char* sent;
    int menus_set;
    AppLocale stored;
  } kSteps[] = {
      {"en", 0, AppLocale::En},      {"ko", 1, AppLocale::Ko},       {"ko", 1, AppLocale::Ko},
      {"ko-KR", 2, AppLocale::En},   {"zh-hans", 2, AppLocale::En},  {"zh-Hant", 2, AppLocale::En},
      {"", 2, AppLocale::En},        {"KO", 2, AppLocale::En},       {"ja", 3, AppLocale::Ja},
      {"zh-Hans", 4, AppLocale::ZhHans},
  };
  // The count is cumulative. An unsupported tag falls back to English: "ko-KR" replaces Korean and
  // rebuilds (1 to 2), while "zh-hans", "" and "KO" also mean English, which is already stored, so
  // the count stays at 2. Tags match by exact case, as "zh-Hans" shows at the end.
  for (const auto& step : kSteps) {
    auto out = f.invoke("set_app_locale", {{"locale", step.sent}});
    ASSERT_TRUE(out.handled);
    EXPECT_EQ(**out.answer, commands::Answer(nullptr)) << step.sent;
    EXPECT_EQ(f.app.tray_icons.menus_set, step.menus_set) << step.sent;
    EXPECT_EQ(f.locale->get(), step.stored) << step.sent;
  }
  // The list ended in Chinese, so this call is a real change and the menu read next is a rebuilt
  // one.
  f.invoke("set_app_locale", {{"locale", "ko"}});
  EXPECT_EQ(texts(f.menu()), (std::vector<std::string>{"대시보드 보기/숨기기", "컴패니언 보기/숨기기", "게임 모드",
                                                       "  일반 조작 *", "  자동", "  항상 클릭 통과", "앱 종료"}));
}

TEST(Tray, FailedRebuildRejectsButKeepsTheNewLocale) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  // The locale is stored before the menu is rebuilt and is not rolled back, so the caller gets an
  // error although the new locale holds.
  f.app.tray_icons.set_menu_failure = "menu broke";
  auto out = f.invoke("set_app_locale", {{"locale", "ja"}});
  EXPECT_EQ(**out.answer, commands::Answer(std::unexpected(std::string("menu broke"))));
  EXPECT_EQ(f.locale->get(), AppLocale::Ja);
  // Without the locale argument the body never runs.
  auto missing = f.invoke("set_app_locale", nlohmann::json::object());
  EXPECT_FALSE((*missing.answer)->has_value());
  EXPECT_EQ(f.locale->get(), AppLocale::Ja);
}

TEST(Tray, WithoutAWindowIconThereIsNoTrayAndLocaleChangesStillAnswerNull) {
  TrayFixture f;
  // The tray takes its picture from the window icon; without one, creation must fail and leave no
  // half-made icon in the list.
  f.app.window_icon.reset();
  auto created = create_tray(f.app);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "번들 기본 창 아이콘을 찾을 수 없습니다");
  auto out = f.invoke("set_app_locale", {{"locale", "ko"}});
  EXPECT_EQ(**out.answer, commands::Answer(nullptr));
  EXPECT_TRUE(f.app.tray_icons.icons.empty());
}

TEST(Tray, MenuItemsToggleWindowsAndReportFailures) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  auto& windows = f.app.window_set;
  auto& icon = *f.app.tray_icons.find(kTrayId);

  icon.on_menu("toggle-dashboard");
  EXPECT_TRUE(windows.find("main")->visible);
  EXPECT_TRUE(windows.find("main")->focused);
  icon.on_menu("toggle-dashboard");
  EXPECT_FALSE(windows.find("main")->visible);
  icon.on_menu("toggle-companion");
  EXPECT_TRUE(windows.find("companion")->visible);

  // Created only now, so the lines compared below hold nothing from the toggles above.
  RecordedDiagnostics diagnostics;
  icon.on_menu("Quit-now");
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"알 수 없는 트레이 메뉴 ID: Quit-now"});

  // Read just before the failing toggle: a failed action is reported and the menu is then set once
  // more, which makes the count before + 1.
  const int before = f.app.tray_icons.menus_set;
  windows.fail_on("main", "gtk said no");
  icon.on_menu("toggle-dashboard");
  EXPECT_TRUE(diagnostics.contains("트레이 메뉴 처리 실패(ToggleDashboard): gtk said no"));
  EXPECT_EQ(f.app.tray_icons.menus_set, before + 1);

  // With the window gone, the lookup itself fails, and the report carries the missing label
  // instead of a window system's text.
  windows.remove("companion");
  icon.on_menu("toggle-companion");
  EXPECT_TRUE(diagnostics.contains("트레이 메뉴 처리 실패(ToggleCompanion): 창을 찾을 수 없습니다: companion"));
}

TEST(Tray, GameModeActionNamesItsValueInDiagnostics) {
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
  // Ids match by exact case, so a capital letter gives no action at all.
  EXPECT_FALSE(tray_action_of("Game-mode-off"));
}

TEST(Tray, LeftClickUpAloneBringsTheCompanionForward) {
  TrayFixture f;
  ASSERT_TRUE(create_tray(f.app));
  auto& icon = *f.app.tray_icons.find(kTrayId);
  using E = shell::TrayIconEvent;
  const E kIgnored[] = {{E::Kind::kClick, shell::MouseButton::kRight, shell::ButtonState::kUp},
                        {E::Kind::kClick, shell::MouseButton::kLeft, shell::ButtonState::kDown},
                        {E::Kind::kDoubleClick, shell::MouseButton::kLeft, shell::ButtonState::kUp},
                        {E::Kind::kEnter, shell::MouseButton::kLeft, shell::ButtonState::kUp},
                        {E::Kind::kMove, shell::MouseButton::kLeft, shell::ButtonState::kUp}};
  // Each event differs from the accepted one in kind, button or button state, so a handler that
  // skipped one of the three checks would show the window here.
  for (const auto& e : kIgnored) icon.on_icon(e);
  EXPECT_FALSE(f.app.window_set.find("companion")->visible);
  icon.on_icon({E::Kind::kClick, shell::MouseButton::kLeft, shell::ButtonState::kUp});
  EXPECT_TRUE(f.app.window_set.find("companion")->visible);
  EXPECT_TRUE(f.app.window_set.find("companion")->focused);

  RecordedDiagnostics diagnostics;
  // The window is already visible, yet the click still acts on it, so the failure set here is
  // reached and reported.
  f.app.window_set.fail_on("companion", "gone");
  icon.on_icon({E::Kind::kClick, shell::MouseButton::kLeft, shell::ButtonState::kUp});
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"트레이 좌클릭 컴패니언 전면 표시 실패: gone"});
}

}  // namespace
}  // namespace quillet::app
