#pragma once

// Tells a periodic task whether, since it last asked, the system went to sleep or the session
// was locked, and from which moment the interruption counts. Each owner (the deadline
// supervisor, the usage-analytics session) holds its own monitor with its own suspend
// subscription; every suspend reaches all of them.
//
// Threads: the monitor belongs to its owning task and is polled only by it. Suspend
// notifications write into its shared cell from the source's thread with one compare-and-swap.
// Destroying the monitor ends its subscription first; the cell stays alive as long as the source
// still holds it, so a late notification never reaches freed memory.

#include <cstdint>
#include <memory>

#include "platform/power_events.h"
#include "platform/session_lock.h"
#include "runtime/clock.h"

namespace quillet::deadline_supervisor {

struct Interruption {
  bool interrupted = false;
  // Epoch milliseconds from which the interruption counts; meaningful only when interrupted.
  int64_t at = 0;
};

class SystemInterruptionMonitor {
 public:
  // Subscribes to suspends (a failure is written as "focus power interruption monitor error: …"
  // and leaves suspend detection off) and records whether the session is locked now.
  static SystemInterruptionMonitor start(std::shared_ptr<platform::PowerEvents> power,
                                         std::shared_ptr<const platform::SessionLock> lock,
                                         std::shared_ptr<const Clock> clock);

  SystemInterruptionMonitor(SystemInterruptionMonitor&&) noexcept = default;
  SystemInterruptionMonitor& operator=(SystemInterruptionMonitor&&) noexcept = default;
  ~SystemInterruptionMonitor();

  // A suspend is answered once, at the first poll after it, with the moment it began (the
  // earliest of several); a lock once, at the first poll that sees it, with the poll's own time;
  // an unlock never. When both are pending the earlier moment counts.
  Interruption poll();

  // Whether the session was locked at the last poll (at the start: at creation).
  bool last_locked() const { return m_last_locked; }
  // Whether suspends are seen (the subscription succeeded).
  bool has_suspend_cell() const { return m_cell != nullptr; }

 private:
  SystemInterruptionMonitor() = default;

  std::shared_ptr<platform::SuspendCell> m_cell;
  std::unique_ptr<platform::PowerSubscription> m_subscription;
  std::shared_ptr<const platform::SessionLock> m_lock;
  std::shared_ptr<const Clock> m_clock;
  bool m_last_locked = false;
};

}  // namespace quillet::deadline_supervisor
