#pragma once

// Operations on one window named by its label, and the handling of window events. Main thread
// only (reach them from a task with `rt::on_main`). A label that names no window answers
// "창을 찾을 수 없습니다: " followed by the label; a failed window call answers the shell's text.

#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

struct WindowVisibility {
  bool visible = false;
  bool minimized = false;
};

Result<WindowVisibility> read_window_visibility(shell::App& app, std::string_view label);
// Restores a minimised window, shows it and gives it the focus, except the companion while game
// mode is active, which is shown without the focus.
Result<> reveal_window(shell::App& app, std::string_view label, bool minimized);

Result<> hide_window(shell::App& app, std::string_view label);
// Nothing (not even a focus change) when the window is visible and not minimised.
Result<> bring_window_to_front(shell::App& app, std::string_view label);
// Hides a visible, unminimised window; otherwise reveals it.
Result<> toggle_window_visibility(shell::App& app, std::string_view label);
Result<> show_window(shell::App& app, std::string_view label);

enum class CloseDecision { kAllow, kPrevent };

// A close request from the user or the window manager. The dashboard and the companion trio
// only hide: their pages keep running for the whole process.
CloseDecision on_window_close_requested(shell::App& app, std::string_view label);
// A window is gone: its pin record is dropped and every window gets "window:closed" {label}.
void on_window_destroyed(shell::App& app, std::string_view label);

}  // namespace quillet::app
