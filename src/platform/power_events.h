#pragma once

// Notice of the system going to sleep, as the moment it begins.
//
// A subscriber hands over a shared `SuspendCell`. When the system begins to suspend, the source
// writes the wall-clock epoch milliseconds into every subscribed cell that still holds 0, so the
// earliest suspend since the owner last emptied its cell wins (`record_suspend`). The source holds
// its own reference to each cell until the subscription ends, so a notification that arrives
// late, on whatever thread, never touches freed memory.
//
// The Linux source listens to logind's `PrepareForSleep` and holds a sleep "delay" inhibitor, so
// the moment is recorded before the machine actually sleeps; the inhibitor is let go as soon as
// the moment is written and taken again on resume.
//
// Threads: `subscribe` and the destruction of a subscription may happen on any thread.
// Notifications arrive on the source's own thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/result.h"

namespace quillet {
class Clock;
}

namespace quillet::platform {

// Epoch milliseconds of the first suspend since the owner last took the value; 0 means none.
using SuspendCell = std::atomic<int64_t>;

// Stores `at_epoch_ms` unless the cell already holds a suspend; one compare-and-swap, no lock.
inline void record_suspend(SuspendCell& cell, int64_t at_epoch_ms) {
  if (at_epoch_ms <= 0) return;
  int64_t expected = 0;
  cell.compare_exchange_strong(expected, at_epoch_ms);
}

// Ends its subscription when destroyed.
class PowerSubscription {
 public:
  virtual ~PowerSubscription() = default;
};

class PowerEvents {
 public:
  virtual ~PowerEvents() = default;

  // Adds a cell to be told of suspends, or the reason suspends cannot be seen (no system bus, no
  // logind): the caller then works without suspend detection.
  [[nodiscard]] virtual Result<std::unique_ptr<PowerSubscription>> subscribe(
      std::shared_ptr<SuspendCell> cell) = 0;
};

// A source that cannot see suspends: every subscription fails with `reason`.
class NoPowerEvents final : public PowerEvents {
 public:
  explicit NoPowerEvents(std::string reason = "no suspend notification source")
      : m_reason(std::move(reason)) {}
  Result<std::unique_ptr<PowerSubscription>> subscribe(std::shared_ptr<SuspendCell>) override {
    return fail(m_reason);
  }

 private:
  std::string m_reason;
};

// logind's PrepareForSleep over the system bus; the clock gives the moment recorded. The clock
// must outlive the source. `system_bus_address` as for `make_logind_session_lock`.
std::shared_ptr<PowerEvents> make_logind_power_events(const Clock& clock,
                                                      std::string system_bus_address = {});

}  // namespace quillet::platform
