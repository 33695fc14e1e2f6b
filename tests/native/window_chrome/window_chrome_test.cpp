/*
 * Checks how the theme command sets a window's theme and its two title-bar colours, and what it
 * answers when it cannot. Requests reach a fake platform through ChromeService; the fake returns
 * scripted results and keeps what was set. Outcomes leaves each scripted failure in place and adds
 * the next, and each new one is met earlier in the command than the last, so the test also fixes
 * the order of the checks.
 */
#include "window_chrome/window_chrome.h"

#include <gtest/gtest.h>

#include "commands/window_chrome.h"
#include "game_mode/command_runner.h"
#include "shell/shared_state.h"

namespace quillet::window_chrome {
namespace {

using nlohmann::json;
using testing::make_call;
using testing::run_task;

// Records the attributes as Windows keeps them and answers scripted HRESULTs.
struct FakeChrome final : ChromePlatform {
  std::optional<bool> contrast = false;
  int32_t caption_hr = 0;
  int32_t text_hr = 0;
  std::string theme_failure;
  // The outer optional is empty until a theme has been set; the inner one is empty when the window
  // was told to follow the system.
  std::optional<std::optional<Theme>> theme_set;
  std::map<CaptionAttribute, uint32_t> attributes;

  std::expected<void, std::string> set_window_theme(uint64_t, std::optional<Theme> theme) override {
    if (!theme_failure.empty()) return std::unexpected(theme_failure);
    theme_set = theme;
    return {};
  }
  std::optional<bool> high_contrast() override { return contrast; }
  int32_t set_caption_attribute(uint64_t, CaptionAttribute attribute, uint32_t value) override {
    const int32_t hr = attribute == CaptionAttribute::kCaptionColor ? caption_hr : text_hr;
    // A negative HRESULT means failure, so a refused colour is not stored. Resetting to
    // kColorDefault works even while failures are scripted, which lets a test see the rollback:
    // with only text_hr failing, the caption colour is stored first and then replaced by the
    // default.
    if (hr >= 0 || value == kColorDefault) attributes[attribute] = value;
    return value == kColorDefault ? 0 : hr;
  }
};

class ChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.window_set.add("main", {});
    // Undecorated, to reach the branch that leaves windows without a title bar alone.
    app.window_set.add("companion", {.decorated = false});
    app.state().manage(std::make_shared<ChromeService>(ChromeService{chrome}));
  }
  commands::Answer apply(const std::string& label, json request) {
    return run_task(
        app, commands::apply_window_chrome_theme(make_call(app, "apply_window_chrome_theme", label,
                                                           {{"request", std::move(request)}})));
  }
  shell::fake::FakeApp app;
  std::shared_ptr<FakeChrome> chrome = std::make_shared<FakeChrome>();
};

TEST_F(ChromeTest, Outcomes) {
  const json light_system{{"preference", "system"}, {"resolvedTheme", "light"}};
  auto applied = apply("main", light_system);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, (nlohmann::ordered_json{
                          {"status", "applied"}, {"backend", "windows_dwm"}, {"reason", nullptr}}));
  ASSERT_TRUE(chrome->theme_set);
  EXPECT_FALSE(*chrome->theme_set) << "system: follow the system";
  EXPECT_EQ(chrome->attributes[CaptionAttribute::kCaptionColor], kLightCaption);
  EXPECT_EQ(chrome->attributes[CaptionAttribute::kTextColor], kLightText);

  chrome->text_hr = kNotImplemented;
  // The request is also accepted as a two-element array instead of an object.
  auto text_failed = apply("main", json::array({"dark", "dark"}));
  ASSERT_TRUE(text_failed);
  EXPECT_EQ((*text_failed)["status"], "fallback");
  EXPECT_EQ(
      (*text_failed)["reason"],
      "사용 중인 Windows가 사용자 지정 캡션 텍스트 색상을 지원하지 않습니다 (HRESULT 0x80004001)");
  // The caption colour had been accepted before the text colour failed, so it has to be taken
  // back; otherwise a dark caption could sit behind the system's text colour.
  EXPECT_EQ(chrome->attributes[CaptionAttribute::kCaptionColor], kColorDefault)
      << "never one colour custom";
  EXPECT_EQ(chrome->attributes[CaptionAttribute::kTextColor], kColorDefault);

  // The text failure is still scripted, yet the reason names the caption colour, so the caption is
  // tried first.
  chrome->caption_hr = static_cast<int32_t>(0x80070057);
  auto caption_failed = apply("main", json::array({"dark", "dark"}));
  EXPECT_EQ((*caption_failed)["reason"],
            "사용 중인 Windows가 사용자 지정 캡션 색상을 지원하지 않습니다 (HRESULT 0x80070057)");

  chrome->contrast = true;
  auto contrast = apply("main", light_system);
  EXPECT_EQ(*contrast, (nlohmann::ordered_json{
                           {"status", "skipped"},
                           {"backend", "system"},
                           {"reason", "Windows 고대비 모드에서는 시스템 창 색상을 우선합니다"}}));

  // High contrast is still on, but the answer is the theme error: the theme is set before the
  // contrast mode decides about colours.
  chrome->theme_failure = "gone";
  auto themed = apply("main", light_system);
  EXPECT_EQ((*themed)["reason"], "시스템 창 테마를 적용하지 못했습니다: gone");

  // The theme failure is still scripted too, so a skipped answer shows that decoration is checked
  // before anything is set.
  auto overlay = apply("companion", light_system);
  EXPECT_EQ(
      *overlay,
      (nlohmann::ordered_json{
          {"status", "skipped"},
          {"backend", "system"},
          {"reason", "장식이 없는 오버레이 창에는 네이티브 타이틀바 테마를 적용하지 않습니다"}}));

  app.window_set.fail_on("main", "no such window");
  EXPECT_EQ(apply("main", light_system).error(),
            "창 장식 상태를 확인하지 못했습니다: no such window");
}

TEST_F(ChromeTest, BadRequestsAreRefusedBeforeAnyChange) {
  // The resolved theme must be a concrete one, so "system" is refused there although it is a valid
  // preference. A missing field, an unknown preference and a bare string are refused as well.
  for (json request :
       {json{{"preference", "system"}, {"resolvedTheme", "system"}}, json{{"preference", "light"}},
        json{{"preference", "blue"}, {"resolvedTheme", "light"}}, json("dark")}) {
    EXPECT_FALSE(apply("main", request)) << request.dump();
  }
  EXPECT_FALSE(chrome->theme_set);
}

// The X11 platform gives the kNotImplemented code for caption colours, so callers get the ordinary
// fallback answer and need no separate case for Linux.
TEST(ChromeLinux, CaptionColoursReportTheNotSupportedFallback) {
  auto platform = make_x11_chrome_platform();
  auto result = apply_caption_colors(*platform, 1, kLightCaption, kLightText);
  EXPECT_EQ(result.status, "fallback");
  EXPECT_EQ(result.backend, "system");
  EXPECT_EQ(result.reason,
            "사용 중인 Windows가 사용자 지정 캡션 색상을 지원하지 않습니다 (HRESULT 0x80004001)");
}

}  // namespace
}  // namespace quillet::window_chrome
