/*
 * Merges two signals into one answer per poll: a suspend arrives as a timestamp in a shared cell,
 * while the session lock is sampled and compared with the sample before. The first sample is taken
 * in start, each later one in poll.
 */
#include "deadline_supervisor/interruption_monitor.h"

#include <algorithm>

#include "runtime/diagnostics.h"

namespace quillet::deadline_supervisor {

SystemInterruptionMonitor SystemInterruptionMonitor::start(
    std::shared_ptr<platform::PowerEvents> power, std::shared_ptr<const platform::SessionLock> lock,
    std::shared_ptr<const Clock> clock) {
  SystemInterruptionMonitor monitor;
  monitor.m_lock = lock ? std::move(lock) : std::make_shared<platform::NoSessionLock>();
  monitor.m_clock = std::move(clock);
  if (power) {
    auto cell = std::make_shared<platform::SuspendCell>(0);
    auto subscription = power->subscribe(cell);
    if (subscription) {
      // Kept only on success, so a null cell means that suspends are not seen.
      monitor.m_cell = std::move(cell);
      monitor.m_subscription = std::move(*subscription);
    } else {
      diagnostic("focus power interruption monitor error: " + subscription.error().message);
    }
  } else {
    diagnostic("focus power interruption monitor error: no suspend notification source");
  }
  monitor.m_last_locked = monitor.m_lock->locked();
  return monitor;
}

SystemInterruptionMonitor::~SystemInterruptionMonitor() {
  // The subscription goes first so the source lets go of the cell before we do.
  m_subscription.reset();
  m_cell.reset();
}

Interruption SystemInterruptionMonitor::poll() {
  const bool locked_now = m_lock->locked();
  const auto now = m_clock->now_epoch_ms();
  const bool lock_began = locked_now && !m_last_locked && now.has_value();
  // Updated at every poll, so a lock lasting over several polls counts once and an unlock readies
  // the next.
  m_last_locked = locked_now;
  const int64_t now_ms = now.value_or(0);
  if (m_cell) {
    // Taking and clearing in one step loses no suspend written meanwhile; 0 means none. With a new
    // lock polled at 1400 and a suspend at 1000, the answer is 1000.
    const int64_t suspended_at = m_cell->exchange(0);
    if (suspended_at > 0) {
      return {true, lock_began ? std::min(suspended_at, now_ms) : suspended_at};
    }
  }
  return {lock_began, now_ms};
}

}  // namespace quillet::deadline_supervisor
