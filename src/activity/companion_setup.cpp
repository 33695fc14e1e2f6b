/*
 * Builds an activity adapter over the X11 platform and the caller's session lock, starts its
 * monitor, then hands it to the app's shared state with two further objects.
 */
#include "activity/companion_setup.h"

#include "activity/activity_monitor.h"
#include "commands/companion.h"
#include "platform/session_lock.h"
#include "runtime/diagnostics.h"
#include "shell/shared_state.h"
#include "window_pin/window_pin.h"

namespace quillet::activity {

void register_companion_state(shell::App& app, std::shared_ptr<platform::SessionLock> lock) {
  auto adapter =
      std::make_shared<ActivityAdapter>(platform::make_x11_activity_platform(std::move(lock)));
  auto status = configure_activity_monitor(app, *adapter, false);
  // A start error is only written out; the registrations below run either way.
  if (status.error) diagnostic("자리 비움·잠금 감지 시작 실패: " + *status.error);
  app.state().manage(adapter);
  app.state().manage(std::make_shared<commands::WindowStateSaver>());
  app.state().manage(window_pin::make_window_pins());
}

}  // namespace quillet::activity
