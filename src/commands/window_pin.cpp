#include "commands/window_pin.h"

#include "runtime/run_on_main.h"
#include "window_pin/window_pin.h"

namespace quillet::commands {

using window_pin::WindowPins;
using window_pin::WindowPinStatus;

rt::Task<Answer> get_window_pin(Call call) {
  if (!window_pin::is_pinnable_label(call.label)) co_return std::unexpected("forbidden");
  auto pins = call.require<WindowPins>("WindowPins");
  if (!pins) co_return std::unexpected(pins.error());
  shell::App* app = call.app;
  auto step = [app, pins = *pins, label = call.label]() {
    return window_pin::read_window_pin(*app, *pins, label);
  };
  auto status = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  if (!status) co_return std::unexpected(status.error());
  co_return window_pin::status_json(*status);
}

rt::Task<Answer> configure_window_pin(Call call) {
  if (!window_pin::is_pinnable_label(call.label)) co_return std::unexpected("forbidden");
  auto pinned = call.args().get<std::optional<bool>>("pinned");
  if (!pinned) co_return std::unexpected(pinned.error());
  auto transparency = call.args().get<std::optional<uint8_t>>("transparency");
  if (!transparency) co_return std::unexpected(transparency.error());
  if (*transparency && **transparency > window_pin::kMaxTransparency)
    co_return std::unexpected("invalidTransparency");
  if (pinned->has_value() == transparency->has_value()) co_return std::unexpected("invalidRequest");
  auto pins = call.require<WindowPins>("WindowPins");
  if (!pins) co_return std::unexpected(pins.error());
  shell::App* app = call.app;
  auto step = [app, pins = *pins, label = call.label, want = *pinned, t = *transparency]() {
    return window_pin::apply_window_pin(*app, *pins, label, want, t);
  };
  auto status = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  if (!status) co_return std::unexpected(status.error());
  co_return window_pin::status_json(*status);
}

}  // namespace quillet::commands
