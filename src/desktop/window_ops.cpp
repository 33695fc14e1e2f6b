/*
 * Shows, hides and focuses windows by label, and decides whether a close request hides a window or
 * lets it go. The show and toggle operations check that the label exists, read the window's state
 * and pass the minimised flag to `reveal_window`, which does neither check itself.
 */
#include "desktop/window_ops.h"

#include <nlohmann/json.hpp>

#include "desktop/neighbour_services.h"
#include "runtime/diagnostics.h"
#include "shell/app.h"

namespace quillet::app {
namespace {

Result<> find(shell::App& app, std::string_view label) {
  if (!app.windows().exists(label)) return fail("창을 찾을 수 없습니다: " + std::string(label));
  return {};
}

// Labels outside this list are allowed to close.
bool hides_on_close(std::string_view label) {
  return label == "main" || label == "companion" || label == "companion-menu" ||
         label == "companion-list";
}

}  // namespace

Result<WindowVisibility> read_window_visibility(shell::App& app, std::string_view label) {
  auto visible = app.windows().is_visible(label);
  if (!visible) return std::unexpected(visible.error());
  auto minimized = app.windows().is_minimized(label);
  if (!minimized) return std::unexpected(minimized.error());
  return WindowVisibility{*visible, *minimized};
}

// The order matters: restore, show, then focus, and the first failure skips the rest. `minimized`
// should come from a state just read, because with false the restoring step is left out.
Result<> reveal_window(shell::App& app, std::string_view label, bool minimized) {
  auto& windows = app.windows();
  if (minimized) TRY(windows.unminimize(label));
  TRY(windows.show(label));
  if (label == "companion" && is_game_mode_active(app)) return {};
  return windows.set_focus(label);
}

Result<> hide_window(shell::App& app, std::string_view label) {
  TRY(find(app, label));
  return app.windows().hide(label);
}

Result<> bring_window_to_front(shell::App& app, std::string_view label) {
  TRY(find(app, label));
  auto state = TRY(read_window_visibility(app, label));
  if (state.visible && !state.minimized) return {};
  return reveal_window(app, label, state.minimized);
}

Result<> toggle_window_visibility(shell::App& app, std::string_view label) {
  TRY(find(app, label));
  auto state = TRY(read_window_visibility(app, label));
  // A minimised window may still report itself visible. With visible true and minimised true, the
  // toggle therefore reveals the window instead of hiding it.
  if (state.visible && !state.minimized) return app.windows().hide(label);
  return reveal_window(app, label, state.minimized);
}

Result<> show_window(shell::App& app, std::string_view label) {
  TRY(find(app, label));
  auto state = TRY(read_window_visibility(app, label));
  return reveal_window(app, label, state.minimized);
}

CloseDecision on_window_close_requested(shell::App& app, std::string_view label) {
  if (!hides_on_close(label)) return CloseDecision::kAllow;
  if (auto hidden = app.windows().hide(label); !hidden) {
    const char* what = label == "main" ? "대시보드 창 숨김 실패: " : "컴패니언 창 숨김 실패: ";
    diagnostic(what + hidden.error().message);
  }
  // The close is refused even when hiding failed, so the window then stays open and only the
  // diagnostic tells of it.
  return CloseDecision::kPrevent;
}

void on_window_destroyed(shell::App& app, std::string_view label) {
  forget_window_pin(app, label);
  app.events().emit("window:closed", nlohmann::json{{"label", std::string(label)}});
}

}  // namespace quillet::app
