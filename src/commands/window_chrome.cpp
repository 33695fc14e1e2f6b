/*
 * Decodes the theme request, reads the calling window's facts on the main thread, then themes the
 * native frame and colours its caption. Undecorated windows are answered as skipped before
 * anything is changed. The theme goes first and its failure ends the command, so caption colours
 * are set only on a window that took the theme. A failed theme call is still a normal answer with
 * status "fallback", while bad arguments and a failed decoration query are errors.
 */
#include "commands/window_chrome.h"

#include "commands/co_try.h"
#include "runtime/run_on_main.h"
#include "window_chrome/window_chrome.h"

namespace quillet::json {

// Both fields are required and matched exactly, case included, so "Dark" is an error. "system" is
// valid for the preference only; the resolved theme must already be light or dark.
template <>
struct Decode<window_chrome::ChromeThemeRequest> {
  static Decoded<window_chrome::ChromeThemeRequest> from(const Json& v) {
    auto reader = RecordReader::open(v);
    if (!reader) return std::unexpected(reader.error());
    auto preference = reader->field<std::string>("preference");
    if (!preference) return std::unexpected(preference.error());
    auto resolved = reader->field<std::string>("resolvedTheme");
    if (!resolved) return std::unexpected(resolved.error());
    if (auto done = reader->finish(); !done) return std::unexpected(done.error());
    window_chrome::ChromeThemeRequest request;
    if (*preference == "light") {
      request.preference = window_chrome::Preference::kLight;
    } else if (*preference == "dark") {
      request.preference = window_chrome::Preference::kDark;
    } else if (*preference == "system") {
      request.preference = window_chrome::Preference::kSystem;
    } else {
      return std::unexpected("field `preference`: expected \"light\", \"dark\" or \"system\"");
    }
    if (*resolved == "light") {
      request.resolved = window_chrome::Theme::kLight;
    } else if (*resolved == "dark") {
      request.resolved = window_chrome::Theme::kDark;
    } else {
      return std::unexpected("field `resolvedTheme`: expected \"light\" or \"dark\"");
    }
    return request;
  }
};

}  // namespace quillet::json

namespace quillet::commands {
namespace {

using window_chrome::ChromeThemeResult;

// Gathered in one trip to the main thread. A missing handle does not fail the query: its error is
// kept here, so an undecorated window can still be answered as skipped and other windows can
// report the reason.
struct WindowFacts {
  bool decorated = false;
  std::expected<uint64_t, std::string> handle;
};

// Creates the service on first use and registers it in the app state. It is then read back, so the
// platform returned is the one the state holds.
std::shared_ptr<window_chrome::ChromePlatform> chrome_platform(shell::App& app) {
  auto service = app.state().get<window_chrome::ChromeService>();
  if (!service) {
    app.state().manage(std::make_shared<window_chrome::ChromeService>(
        window_chrome::ChromeService{window_chrome::make_x11_chrome_platform()}));
    service = app.state().get<window_chrome::ChromeService>();
  }
  return service->platform;
}

}  // namespace

rt::Task<Answer> apply_window_chrome_theme(Call call) {
  const auto request = CO_TRY(call.args().get<window_chrome::ChromeThemeRequest>("request"));
  shell::App* app = call.app;
  auto query = [app, label = call.label]() -> std::expected<WindowFacts, std::string> {
    auto decorated = app->windows().is_decorated(label);
    if (!decorated)
      return std::unexpected("창 장식 상태를 확인하지 못했습니다: " + decorated.error().message);
    WindowFacts facts{*decorated, std::unexpected(std::string())};
    if (auto handle = app->windows().native_handle(label)) {
      facts.handle = *handle;
    } else {
      facts.handle = std::unexpected(handle.error().message);
    }
    return facts;
  };
  auto queried = co_await rt::run_on_main_thread(app->main_thread(), std::move(query));
  const auto facts = CO_TRY(queried);
  if (!facts.decorated) {
    co_return window_chrome::result_json(
        {"skipped", "system",
         "장식이 없는 오버레이 창에는 네이티브 타이틀바 테마를 적용하지 않습니다"});
  }
  auto platform = chrome_platform(*app);
  // Stays empty for "system", so no fixed theme is passed, while the caption colours follow
  // `request.resolved`. With preference "system" and resolvedTheme "dark", the window call gets
  // nullopt and the caption gets kDarkCaption and kDarkText.
  std::optional<window_chrome::Theme> theme;
  if (request.preference == window_chrome::Preference::kLight) theme = window_chrome::Theme::kLight;
  if (request.preference == window_chrome::Preference::kDark) theme = window_chrome::Theme::kDark;
  // The theme goes on the native window, so the handle is needed for it too.
  std::expected<void, std::string> themed = facts.handle
                                                ? platform->set_window_theme(*facts.handle, theme)
                                                : std::unexpected(facts.handle.error());
  if (!themed) {
    co_return window_chrome::result_json(
        {"fallback", "system", "시스템 창 테마를 적용하지 못했습니다: " + themed.error()});
  }
  if (!facts.handle) {
    co_return window_chrome::result_json(
        {"fallback", "system", "Windows 창 핸들을 가져오지 못했습니다: " + facts.handle.error()});
  }
  const bool dark = request.resolved == window_chrome::Theme::kDark;
  co_return window_chrome::result_json(window_chrome::apply_caption_colors(
      *platform, *facts.handle, dark ? window_chrome::kDarkCaption : window_chrome::kLightCaption,
      dark ? window_chrome::kDarkText : window_chrome::kLightText));
}

}  // namespace quillet::commands
