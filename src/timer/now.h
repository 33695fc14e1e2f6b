#pragma once

// The wall clock of the timer and focus code. The application's clock is the `Clock` registered
// in shared state (tests register a `ManualClock`); without one it is the system clock.
// Any thread.

#include <cstdint>
#include <memory>

#include "runtime/clock.h"
#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::timer {

[[nodiscard]] std::shared_ptr<const Clock> clock_of(shell::App& app);

// Epoch milliseconds, or the clock's failure ("system time is out of supported range").
[[nodiscard]] Result<int64_t> now_epoch_ms(shell::App& app);

}  // namespace quillet::timer
