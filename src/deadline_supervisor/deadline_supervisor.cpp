#include "deadline_supervisor/deadline_supervisor.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"
#include "focus/focus_events.h"
#include "focus/focus_stage.h"
#include "focus/focus_store.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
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
    if (paused.error().code == focus::kPauseStoredButUnread)
      focus::emit_focus_changed(app, "paused");
    return;
  }
  focus::emit_focus_changed(app, "paused");
  focus::emit_focus_event(app, "focus:paused", *paused, std::nullopt);
}

// The stage's row as far as the deadline step needs it: status, deadline and heartbeat.
struct StageClock {
  std::string status;
  std::optional<int64_t> deadline_epoch_ms;
  std::optional<int64_t> heartbeat_epoch_ms;
};

Result<std::optional<StageClock>> read_stage_clock(db::Connection& connection) {
  auto row =
      TRY((connection.fetch_optional<std::string, std::optional<int64_t>, std::optional<int64_t>>(
          "SELECT status, deadline_epoch_ms, last_heartbeat_epoch_ms FROM focus_runtime WHERE "
          "singleton_id = 1")));
  if (!row) return std::optional<StageClock>{};
  auto& [status, deadline, heartbeat] = *row;
  return std::optional<StageClock>(StageClock{std::move(status), deadline, heartbeat});
}

Result<> write_heartbeat(db::Connection& connection, int64_t now) {
  TRY(connection.execute(
      "UPDATE focus_runtime SET last_heartbeat_epoch_ms = ? WHERE singleton_id = 1 AND status = "
      "'running' AND deadline_epoch_ms > ? AND last_heartbeat_epoch_ms <= ?",
      now, now, timer::saturating_sub(now, kHeartbeatStepMs)));
  return {};
}

// Every write here takes the database's write lock and may wait for it: the step reads first
// and writes only for a running stage that is due, or whose heartbeat is old enough to refresh.
// Without a running stage a cycle never writes.
void deadline_step(shell::App& app, db::Connection& connection) {
  const auto now = timer::now_epoch_ms(app);
  if (!now) {
    diagnostic(kDeadlinePrefix + now.error().message);
    return;
  }
  auto stage = read_stage_clock(connection);
  if (!stage) {
    diagnostic(kDeadlinePrefix + stage.error().message);
    return;
  }
  if (!*stage || (*stage)->status != "running") return;
  const StageClock& running = **stage;
  if (running.deadline_epoch_ms && *running.deadline_epoch_ms <= *now) {
    auto completion = focus::complete_focus_stage_on(connection, *now);
    if (!completion) {
      diagnostic(kDeadlinePrefix + completion.error().message);
      return;
    }
    if (*completion) {
      focus::emit_focus_changed(app, "completed");
      focus::announce_focus_completion(app, **completion);
    }
    return;
  }
  const bool heartbeat_due =
      running.heartbeat_epoch_ms &&
      *running.heartbeat_epoch_ms <= timer::saturating_sub(*now, kHeartbeatStepMs);
  if (!heartbeat_due) return;
  if (auto written = write_heartbeat(connection, *now); !written) {
    diagnostic(kDeadlinePrefix + written.error().message);
  }
}

bool program_is_ending(shell::App& app) {
  // The pool closes as the last step of the exit: the program is ending, nothing is left to do.
  auto pool = app.state().get<db::DbPool>();
  return pool && pool->is_closed();
}

rt::Task<void> run_timer_cycle_once(shell::App& app, std::shared_ptr<std::atomic<bool>> running) {
  co_await run_timer_cycle(app);
  running->store(false);
}

}  // namespace

SystemInterruptionMonitor start_monitor(shell::App& app) {
  return SystemInterruptionMonitor::start(app.state().get<platform::PowerEvents>(),
                                          app.state().get<platform::SessionLock>(),
                                          timer::clock_of(app));
}

rt::Task<void> run_focus_cycle(shell::App& app, SystemInterruptionMonitor& monitor) {
  if (program_is_ending(app)) co_return;
  auto share = co_await update_guard::guard_database_write(app);
  if (!share) co_return;

  const auto interruption = monitor.poll();
  // One connection serves the cycle's focus work.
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
}

rt::Task<void> run_timer_cycle(shell::App& app) {
  if (program_is_ending(app)) co_return;
  auto share = co_await update_guard::guard_database_write(app);
  if (!share) co_return;
  if (auto timers = timer::complete_due_timers(app); !timers) {
    diagnostic(kTimerPrefix + timers.error().message);
  }
}

rt::Task<void> run_deadline_supervisor(shell::App& app, focus::FocusRestoreOutcome outcome) {
  auto monitor = start_monitor(app);
  co_await rt::sleep_for(kFirstWait);
  focus::emit_focus_restored(app, outcome);
  // Timers live in memory: their cycle is a task of its own, never behind a database wait of the
  // focus work, yet it starts with the focus cycle, so one wake of the runtime serves both. One
  // still running (a slow guard) is not started twice.
  auto timer_running = std::make_shared<std::atomic<bool>>(false);
  for (;;) {
    if (!timer_running->exchange(true)) {
      app.runtime().spawn(run_timer_cycle_once(app, timer_running));
    }
    co_await run_focus_cycle(app, monitor);
    co_await rt::sleep_for(kCycleWait);
  }
}

}  // namespace quillet::deadline_supervisor
