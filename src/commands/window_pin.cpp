/*
 * Both commands check the window label first, then do their work in one main-thread step and
 * answer the resulting status as JSON. A change is validated completely before that step, so a
 * refused request never reaches the window.
 */
#include "commands/window_pin.h"

#include "commands/co_try.h"
#include "runtime/run_on_main.h"
#include "window_pin/window_pin.h"

namespace quillet::commands {

using window_pin::WindowPins;
using window_pin::WindowPinStatus;

rt::Task<Answer> get_window_pin(Call call) {
  if (!window_pin::is_pinnable_label(call.label)) co_return std::unexpected("forbidden");
  const auto pins = CO_TRY(call.require<WindowPins>("WindowPins"));
  shell::App* app = call.app;
  auto step = [app, pins, label = call.label]() {
    return window_pin::read_window_pin(*app, *pins, label);
  };
  auto read = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  const auto status = CO_TRY(read);
  co_return window_pin::status_json(status);
}

rt::Task<Answer> configure_window_pin(Call call) {
  if (!window_pin::is_pinnable_label(call.label)) co_return std::unexpected("forbidden");
  const auto pinned = CO_TRY(call.args().get<std::optional<bool>>("pinned"));
  const auto transparency = CO_TRY(call.args().get<std::optional<uint8_t>>("transparency"));
  // Tested before the exactly-one rule, so a value over the limit answers "invalidTransparency"
  // even if `pinned` was sent too.
  if (transparency && *transparency > window_pin::kMaxTransparency)
    co_return std::unexpected("invalidTransparency");
  // Equal means both or neither were given. Both null is refused because false equals false;
  // `pinned` true with a null transparency passes.
  if (pinned.has_value() == transparency.has_value()) co_return std::unexpected("invalidRequest");
  const auto pins = CO_TRY(call.require<WindowPins>("WindowPins"));
  shell::App* app = call.app;
  auto step = [app, pins, label = call.label, want = pinned, t = transparency]() {
    return window_pin::apply_window_pin(*app, *pins, label, want, t);
  };
  auto applied = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  const auto status = CO_TRY(applied);
  co_return window_pin::status_json(status);
}

}  // namespace quillet::commands
