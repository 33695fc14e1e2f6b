#pragma once

// The background task that keeps time-bound state moving while no window asks: each cycle it
// pauses a running focus stage after a sleep or a screen lock, completes the stage whose
// deadline has come (or refreshes its heartbeat), and completes and expires timers. It holds the
// update guard's read share across a cycle's work and never across its 500 ms wait.
//
// Shared state it uses: `DbPool`, `TimerRuntime`, the update guard, and the platform seams
// `platform::PowerEvents` and `platform::SessionLock` (absent: no suspend or lock detection),
// and the application clock (`timer::clock_of`).

#include <chrono>

#include "deadline_supervisor/interruption_monitor.h"
#include "focus/focus_records.h"
#include "runtime/task.h"

namespace quillet::shell {
class App;
}

namespace quillet::deadline_supervisor {

inline constexpr std::chrono::milliseconds kFirstWait{1000};
inline constexpr std::chrono::milliseconds kCycleWait{500};
inline constexpr int64_t kHeartbeatStepMs = 5000;

// A monitor over the seams registered in the application's shared state.
SystemInterruptionMonitor start_monitor(shell::App& app);

// One cycle at the application clock's reading. Refused by the update guard it does nothing.
rt::Task<void> run_supervisor_cycle(shell::App& app, SystemInterruptionMonitor& monitor);

// The task body: monitor, 1 s, the restore's announcement, then cycles 500 ms apart for ever.
rt::Task<void> run_deadline_supervisor(shell::App& app, focus::FocusRestoreOutcome outcome);

}  // namespace quillet::deadline_supervisor
