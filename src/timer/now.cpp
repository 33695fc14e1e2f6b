#include "timer/now.h"

#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::timer {

std::shared_ptr<const Clock> clock_of(shell::App& app) {
  if (auto registered = app.state().get<Clock>()) return registered;
  // The system clock is a process-wide static; the pointer does not own it.
  return std::shared_ptr<const Clock>(std::shared_ptr<void>(), &SystemClock::instance());
}

Result<int64_t> now_epoch_ms(shell::App& app) { return clock_of(app)->now_epoch_ms(); }

}  // namespace quillet::timer
