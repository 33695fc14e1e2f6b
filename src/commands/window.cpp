/*
 * Asks the windows one by one, in a single step on the main thread, and answers the first label
 * that reports focus. If none does, the answer is JSON null, not an error.
 */
#include "commands/window.h"

#include "commands/access.h"
#include "runtime/on_main.h"

namespace quillet::commands {

rt::Task<Answer> get_focused_app_window_label(Call call) {
  shell::App& app = *call.app;
  auto find = [&app]() -> Json {
    auto& windows = app.windows();
    for (const auto& label : windows.labels()) {
      // A window whose state cannot be read is skipped.
      if (auto focused = windows.is_focused(label); focused && *focused) return label;
    }
    return nullptr;
  };
  auto found = co_await rt::on_main(app.main_thread(), std::move(find));
  auto label = CO_TRY(found);
  co_return label;
}

}  // namespace quillet::commands
