/*
 * Moves the single stage row from running to paused or completed, or deletes it, and keeps the
 * session list and the goal's progress in step with it. The usual path is to read the row, judge
 * it in C++, then write with a statement that applies only if the row still matches what was
 * judged. Shutdown and restore choose between completion and pause by comparing the deadline with
 * a moment: now for shutdown, the last heartbeat for restore. The pool tasks at the end borrow a
 * connection and hand it to the synchronous variants.
 */
#include "focus/focus_stage.h"

#include <algorithm>
#include <string>

#include "db/connection.h"
#include "db/pool.h"
#include "focus/focus_store.h"
#include "timer/timer_runtime.h"

namespace quillet::focus {

const char* focus_deadline_reached_error() { return "focus deadline has already been reached"; }

namespace {

// A deadline equal to `now_ms` is already due: with a deadline of 5000 the stage is due at 5000
// but not at 4999. A stage without a deadline is never due; pausing and completing both set that
// column to NULL.
bool is_due(const std::optional<FocusRuntime>& stage, int64_t now_ms) {
  return stage && stage->status == "running" && stage->deadline_epoch_ms && *stage->deadline_epoch_ms <= now_ms;
}

}  // namespace

Result<std::optional<FocusStageCompletion>> complete_focus_stage_on(db::Connection& c, int64_t now_ms) {
  // The deadline supervisor asks every cycle: when nothing is due, a plain read answers without
  // taking the write lock, so a cycle never waits behind another writer for nothing.
  if (!is_due(TRY(read_focus_runtime_in(c)), now_ms)) return std::optional<FocusStageCompletion>{};
  // The first read held no lock, so another writer may have paused, cleared or completed the stage
  // since. The row is therefore read and judged again inside the write transaction, and only this
  // second reading is used below.
  auto tx = TRY(db::Transaction::begin_write(c));
  auto stage = TRY(read_focus_runtime_in(c));
  // Nothing due (any more): dropping the transaction rolls it back.
  if (!is_due(stage, now_ms)) return std::optional<FocusStageCompletion>{};
  // The goal is required for stages of any mode. Without it the completion fails as a whole and
  // the stage stays running.
  auto goal = TRY(read_focus_goal(c));
  if (!goal) return fail("focus goal was not found");

  const bool is_focus = stage->mode == "focus";
  std::optional<int64_t> session_id;
  if (is_focus) {
    // The session gets the stage's planned duration, not the time measured between start and
    // completion.
    auto inserted = TRY(c.execute(
        "INSERT INTO focus_sessions (title, duration_seconds, started_at, completed_at) "
        "VALUES (?, ?, ?, CURRENT_TIMESTAMP)",
        goal->title, stage->duration_seconds, stage->started_at));
    auto session = TRY((c.fetch_one<int64_t, std::optional<std::string>, int64_t, std::string, std::string>(
        "SELECT id, title, duration_seconds, started_at, completed_at FROM focus_sessions WHERE id = ?",
        inserted.last_insert_rowid)));
    // Stays empty for a stage that is not a focus stage, which stores NULL in `completed_focus_id`
    // below.
    session_id = std::get<0>(session);
    // In an UPDATE the right-hand sides see the old column values, so the duration is added again
    // in both CASE tests. With 3000 s focused, a target of 4500 and a stage of 1500, the test is
    // 4500 >= 4500 and the goal completes. A goal that is no longer active matches no row; that is
    // no error, and the session is still recorded.
    TRY(c.execute(
        "UPDATE focus_goal_runtime SET focused_seconds = focused_seconds + ?, "
        "status = CASE WHEN focused_seconds + ? >= target_focus_seconds THEN 'completed' ELSE 'active' END, "
        "completed_at = CASE WHEN focused_seconds + ? >= target_focus_seconds THEN CURRENT_TIMESTAMP ELSE NULL END "
        "WHERE singleton_id = 1 AND status = 'active'",
        stage->duration_seconds, stage->duration_seconds, stage->duration_seconds));
  }
  auto marked = TRY(c.execute(
      "UPDATE focus_runtime SET status = 'completed', remaining_seconds = 0, deadline_epoch_ms = NULL, "
      "last_heartbeat_epoch_ms = NULL, completed_at = CURRENT_TIMESTAMP, completed_focus_id = ? "
      "WHERE singleton_id = 1 AND status = 'running' AND deadline_epoch_ms <= ?",
      session_id, now_ms));
  // The stage changed since it was read: the session and the goal update go with the rollback.
  if (marked.rows_affected == 0) return std::optional<FocusStageCompletion>{};

  std::optional<int64_t> count;
  // Counted inside the transaction, so the session inserted above is included.
  if (is_focus) count = TRY(c.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_sessions"));
  // Loaded before the commit: the answer shows exactly what this transaction wrote, and a failed
  // read still rolls the completion back instead of reporting an error for a stored one.
  auto state = TRY(load_focus_rows(c));
  TRY(tx.commit());
  return std::optional<FocusStageCompletion>(FocusStageCompletion{count, std::move(state)});
}

Result<std::pair<FocusRuntime, FocusGoal>> clear_focus_runtime_on(db::Connection& c, ClearTarget target) {
  auto tx = TRY(db::Transaction::begin_write(c));
  auto stage = TRY(read_focus_runtime_in(c));
  if (!stage) return fail("focus runtime was not found");
  auto goal = TRY(read_focus_goal(c));
  if (!goal) return fail("focus goal was not found");

  // Only these two fixed statements can run; nothing read is pasted into SQL.
  const char* statement = nullptr;
  // The target must fit the stage's status, and for `kCompleted` the goal must also still be
  // active. Once the goal has completed, its last stage cannot be cleared this way. Any other
  // pairing fails with both statuses in the text.
  if (target == ClearTarget::kActive && (stage->status == "running" || stage->status == "paused")) {
    statement = "DELETE FROM focus_runtime WHERE singleton_id = 1 AND status IN ('running', 'paused')";
  } else if (target == ClearTarget::kCompleted && stage->status == "completed" && goal->status == "active") {
    statement = "DELETE FROM focus_runtime WHERE singleton_id = 1 AND status = 'completed'";
  } else {
    return fail("focus runtime cannot be cleared from " + stage->status + " while goal is " + goal->status);
  }
  auto deleted = TRY(c.execute(statement));
  if (deleted.rows_affected == 0) return fail("focus runtime changed while clearing");
  TRY(tx.commit());
  return std::pair<FocusRuntime, FocusGoal>(std::move(*stage), std::move(*goal));
}

Result<FocusState> pause_focus_runtime_on(db::Connection& c, int64_t at) {
  auto stage = TRY(read_focus_runtime_in(c));
  if (!stage) return fail("focus runtime was not found");
  if (stage->status != "running") return fail("focus runtime is not running");
  if (!stage->deadline_epoch_ms) return fail("running focus has no deadline");
  const int64_t deadline = *stage->deadline_epoch_ms;
  // At the deadline itself the stage belongs to completion, the same boundary as in `is_due`. The
  // remaining time is therefore at least 1 ms here, which rounds up to one second, and a paused
  // stage never stores zero.
  if (deadline <= at) return fail(focus_deadline_reached_error());
  // For example, a deadline of 10500 paused at 9000 leaves 1500 ms, stored as 2 seconds.
  const int64_t remaining = timer::seconds_left_rounded_up(deadline, at);
  // Matching the exact deadline also catches a stage that was paused and started again in between:
  // it is running, but with another deadline.
  auto paused = TRY(c.execute(
      "UPDATE focus_runtime SET status = 'paused', remaining_seconds = ?, deadline_epoch_ms = NULL, "
      "last_heartbeat_epoch_ms = NULL WHERE singleton_id = 1 AND status = 'running' "
      "AND deadline_epoch_ms = ? AND deadline_epoch_ms > ?",
      remaining, deadline, at));
  if (paused.rows_affected == 0) return fail("focus runtime changed while pausing");
  // Not wrapped in TRY, because the pause has already been written at this point. The separate
  // code lets the caller tell this failure from one that left the stage running.
  auto state = load_focus_rows(c);
  if (!state) return fail(state.error().message, kPauseStoredButUnread);
  return state;
}

Result<FocusRestoreOutcome> restore_focus_runtime_on(db::Connection& c) {
  auto stage = TRY(read_focus_runtime_in(c));
  if (!stage || stage->status != "running") return FocusRestoreOutcome{};
  if (!stage->deadline_epoch_ms) return fail("running focus has no deadline");
  const int64_t deadline = *stage->deadline_epoch_ms;
  const int64_t heartbeat =
      TRY(c.fetch_one<int64_t>("SELECT last_heartbeat_epoch_ms FROM focus_runtime WHERE singleton_id = 1"));
  // Judged at the last heartbeat: the time the program was not running is not the stage's.
  const int64_t remaining_ms = std::max<int64_t>(timer::saturating_sub(deadline, heartbeat), 0);
  // A heartbeat at or past the deadline gives zero, as with deadline 10000 and heartbeat 12000,
  // where -2000 is raised to 0.
  if (remaining_ms == 0) {
    // The heartbeat stands in for the current time. It is not before the deadline, so the stage
    // counts as due; an empty answer means the row changed meanwhile, and nothing is reported as
    // restored.
    auto completion = TRY(complete_focus_stage_on(c, heartbeat));
    const bool restored = completion.has_value();
    return FocusRestoreOutcome{std::move(completion), restored};
  }
  // The difference is already known, so it is passed as a deadline measured from moment 0: 61200
  // ms becomes 62 seconds.
  const int64_t remaining_seconds = timer::seconds_left_rounded_up(remaining_ms, 0);
  auto paused = TRY(c.execute(
      "UPDATE focus_runtime SET status = 'paused', remaining_seconds = ?, deadline_epoch_ms = NULL, "
      "last_heartbeat_epoch_ms = NULL WHERE singleton_id = 1 AND status = 'running' "
      "AND deadline_epoch_ms = ? AND last_heartbeat_epoch_ms = ?",
      remaining_seconds, deadline, heartbeat));
  if (paused.rows_affected == 0) return fail("focus runtime changed while restoring");
  return FocusRestoreOutcome{std::nullopt, true};
}

Result<bool> save_focus_for_shutdown_on(db::Connection& c, int64_t now) {
  auto stage = TRY(read_focus_runtime_in(c));
  if (!stage || stage->status != "running") return false;
  // A running stage without a deadline skips this branch and gets its error from the pause below.
  if (stage->deadline_epoch_ms && *stage->deadline_epoch_ms <= now) {
    auto completion = TRY(complete_focus_stage_on(c, now));
    return completion.has_value();
  }
  TRY(pause_focus_runtime_on(c, now));
  return true;
}

// The pool pointer is taken by value so that the coroutine keeps the pool alive while it waits for
// a connection. The connection is a local and stays held until the synchronous call has returned.
// The other pool tasks below follow the same pattern.
rt::Task<Result<bool>> save_focus_for_shutdown(std::shared_ptr<db::DbPool> pool, int64_t now) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return save_focus_for_shutdown_on(**connection, now);
}

rt::Task<Result<std::optional<FocusStageCompletion>>> complete_focus_stage(std::shared_ptr<db::DbPool> pool,
                                                                           int64_t now_ms) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return complete_focus_stage_on(**connection, now_ms);
}

rt::Task<Result<std::pair<FocusRuntime, FocusGoal>>> clear_focus_runtime(std::shared_ptr<db::DbPool> pool,
                                                                         ClearTarget target) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return clear_focus_runtime_on(**connection, target);
}

rt::Task<Result<FocusState>> pause_focus_runtime(std::shared_ptr<db::DbPool> pool, int64_t at) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return pause_focus_runtime_on(**connection, at);
}

rt::Task<Result<FocusRestoreOutcome>> restore_focus_runtime(std::shared_ptr<db::DbPool> pool) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return restore_focus_runtime_on(**connection);
}

}  // namespace quillet::focus
