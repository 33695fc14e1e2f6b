#pragma once

// The background task that keeps time-bound state moving while no window asks. Its focus cycle
// pauses a running focus stage after a sleep or a screen lock and completes the stage whose
// deadline has come (or refreshes its heartbeat); its timer cycle, which starts with it but runs
// beside it so that no database wait delays a timer, completes and expires timers. Each holds
// the update guard's read share across its work and never across the 500 ms wait.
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

// One focus cycle at the application clock's reading: the interruption pause, then the deadline
// or the heartbeat. Refused by the update guard, or once the exit closed the pool, it does
// nothing. It writes nothing while no stage runs.
rt::Task<void> run_focus_cycle(shell::App& app, SystemInterruptionMonitor& monitor);

// One timer cycle: due timers completed, old completed runs dropped. Refused by the update
// guard, or once the exit closed the pool, it does nothing. It never touches the database.
rt::Task<void> run_timer_cycle(shell::App& app);

// The task body: monitor, 1 s, the restore's announcement, then cycles 500 ms after the last
// focus cycle, each starting a timer cycle beside its focus cycle, for ever.
rt::Task<void> run_deadline_supervisor(shell::App& app, focus::FocusRestoreOutcome outcome);

}  // namespace quillet::deadline_supervisor
