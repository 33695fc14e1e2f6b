#include "deadline_supervisor/deadline_supervisor.h"

#include <string>

#include "app/shared_state.h"
#include "db/pool.h"
#include "focus/focus_events.h"
#include "focus/focus_stage.h"
#include "focus/focus_store.h"
#include "runtime/diagnostics.h"
#include "shell/app.h"
#include "timer/due_timers.h"
#include "timer/now.h"
#include "timer/timer_runtime.h"
#include "update_guard/update_guard.h"

namespace quillet::deadline_supervisor {
namespace {

constexpr const char* kPausePrefix = "focus system interruption pause error: ";
constexpr const char* kDeadlinePrefix = "focus deadline supervisor error: ";
constexpr const char* kTimerPrefix = "timer deadline supervisor error: ";
constexpr const char* kNoPool = "the database pool is not registered";

// Whether a stage read from its row is to be paused for an interruption that began at `at`:
// a running focus stage (never a break) whose deadline lies after `at`, and only when `at` is
// not earlier than its last start or resume, so a pause never hands back time the stage never
// had.
bool pauses_for_interruption(const focus::FocusRuntime& stage, int64_t at) {
  if (stage.status != "running" || stage.mode != "focus" || !stage.deadline_epoch_ms) return false;
  const int64_t deadline = *stage.deadline_epoch_ms;
  if (deadline <= at) return false;
  const int64_t last_start =
      timer::saturating_sub(deadline, timer::saturating_mul(stage.remaining_seconds, 1000));
  return at >= last_start;
}

void interruption_step(shell::App& app, db::Connection& connection, int64_t at) {
  auto stage = focus::read_focus_runtime_in(connection);
  if (!stage) {
    diagnostic(kPausePrefix + stage.error().message);
    return;
  }
  if (!*stage || !pauses_for_interruption(**stage, at)) return;
  auto paused = focus::pause_focus_runtime_on(connection, at);
  if (!paused) {
    diagnostic(kPausePrefix + paused.error().message);
    // The pause is stored; only its read-back failed. The windows still have to reload.
    if (paused.error().code == focus::kPauseStoredButUnread) focus::emit_focus_changed(app, "paused");
    return;
  }
  focus::emit_focus_changed(app, "paused");
  focus::emit_focus_event(app, "focus:paused", *paused, std::nullopt);
}

Result<> write_heartbeat(db::Connection& connection, int64_t now) {
  TRY(connection.execute(
      "UPDATE focus_runtime SET last_heartbeat_epoch_ms = ? WHERE singleton_id = 1 AND status = "
      "'running' AND deadline_epoch_ms > ? AND last_heartbeat_epoch_ms <= ?",
      now, now, timer::saturating_sub(now, kHeartbeatStepMs)));
  return {};
}

void deadline_step(shell::App& app, db::Connection& connection) {
  const auto now = timer::now_epoch_ms(app);
  if (!now) {
    diagnostic(kDeadlinePrefix + now.error().message);
    return;
  }
  auto completion = focus::complete_focus_stage_on(connection, *now);
  if (!completion) {
    diagnostic(kDeadlinePrefix + completion.error().message);
    return;
  }
  if (*completion) {
    focus::emit_focus_changed(app, "completed");
    focus::announce_focus_completion(app, **completion);
    return;
  }
  if (auto written = write_heartbeat(connection, *now); !written) {
    diagnostic(kDeadlinePrefix + written.error().message);
  }
}

}  // namespace

SystemInterruptionMonitor start_monitor(shell::App& app) {
  return SystemInterruptionMonitor::start(app.state().get<platform::PowerEvents>(),
                                          app.state().get<platform::SessionLock>(),
                                          timer::clock_of(app));
}

rt::Task<void> run_supervisor_cycle(shell::App& app, SystemInterruptionMonitor& monitor) {
  // The pool closes as the last step of the exit: the program is ending, nothing is left to do.
  if (auto pool = app.state().get<db::DbPool>(); pool && pool->is_closed()) co_return;
  auto share = co_await update_guard::guard_database_write(app);
  if (!share) co_return;

  const auto interruption = monitor.poll();
  // One connection serves the cycle's focus work; the timers need none.
  Result<db::PooledConnection> connection = fail(kNoPool);
  if (auto pool = app.state().get<db::DbPool>()) connection = co_await pool->acquire();
  if (interruption.interrupted) {
    if (connection) {
      interruption_step(app, **connection, interruption.at);
    } else {
      diagnostic(kPausePrefix + connection.error().message);
    }
  }
  if (connection) {
    deadline_step(app, **connection);
    connection->release();
  } else {
    diagnostic(kDeadlinePrefix + connection.error().message);
  }
  if (auto timers = timer::complete_due_timers(app); !timers) {
    diagnostic(kTimerPrefix + timers.error().message);
  }
}

rt::Task<void> run_deadline_supervisor(shell::App& app, focus::FocusRestoreOutcome outcome) {
  auto monitor = start_monitor(app);
  co_await rt::sleep_for(kFirstWait);
  focus::emit_focus_restored(app, outcome);
  for (;;) {
    co_await run_supervisor_cycle(app, monitor);
    co_await rt::sleep_for(kCycleWait);
  }
}

}  // namespace quillet::deadline_supervisor
