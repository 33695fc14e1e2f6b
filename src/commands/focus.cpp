/*
 * Moves a focus goal and its current stage through their states, each kept as a single row with
 * singleton_id 1. Starting creates the goal or adds a stage to an active one, continuing reopens a
 * completed goal with a larger target, and finishing deletes it. A writing command takes write
 * access, has the database function check the stored state and change it, then sends the change
 * notice and answers the resulting state. Starting, pausing, resuming and cancelling send a named
 * focus event as well.
 */
#include "commands/focus.h"

#include "commands/access.h"
#include "commands/pooled.h"
#include "focus/focus_events.h"
#include "focus/focus_records.h"
#include "focus/focus_stage.h"
#include "focus/focus_store.h"
#include "timer/now.h"
#include "timer/timer_rules.h"

namespace quillet::commands {
namespace {

using focus::FocusState;

constexpr const char* kDeadlineOutOfRange = "focus deadline is out of supported range";

// Turns a length in seconds into an end time in milliseconds: at now = 1,000,000, a stage of 1,500
// seconds ends at 2,500,000. Both the product and the sum are checked, since signed overflow would
// be undefined.
Result<int64_t> deadline_after(int64_t now, int64_t seconds) {
  int64_t ms = 0;
  int64_t deadline = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms) ||
      __builtin_add_overflow(now, ms, &deadline)) {
    return fail(kDeadlineOutOfRange);
  }
  return deadline;
}

// The checks and both inserts share one write transaction, so a failed stage insert does not leave
// a new goal behind without its stage.
Result<FocusState> start_focus_on(db::Connection& c, const focus::StartFocusInput& input,
                                  int64_t now, int64_t deadline) {
  auto tx = TRY(db::Transaction::begin_write(c));
  // A stage row blocks the start whatever its status. A completed one must first be cleared, or
  // removed by continuing the goal.
  if (TRY(focus::read_focus_runtime_in(c))) return fail("a focus stage is already active");
  auto goal = TRY(focus::read_focus_goal(c));
  if (goal) {
    if (goal->status != "active") return fail("the focus goal is already completed");
    // The target of a running goal is changed by continue_goal_on, not by starting another stage.
    if (input.target_focus_seconds) return fail("an active focus goal cannot be replaced");
    // A stage under the running goal keeps the goal's title; any title given is ignored.
  } else {
    // With no goal yet, the first stage has to be a focus, so a break cannot open one.
    if (input.mode != focus::FocusMode::kFocus)
      return fail("a focus goal must start with a focus stage");
    if (!input.target_focus_seconds) return fail("targetFocusSeconds is required for a new goal");
    TRY(timer::validate_duration_seconds(*input.target_focus_seconds));
    auto title = TRY(focus::validate_focus_title(input.title));
    TRY(
        c.execute("INSERT INTO focus_goal_runtime (singleton_id, title, target_focus_seconds, "
                  "focused_seconds, "
                  "status) VALUES (1, ?, ?, 0, 'active')",
                  title, *input.target_focus_seconds));
  }
  // The stage refers to goal row 1, which exists by now in either branch. Remaining time starts at
  // the full duration, and the heartbeat starts at now.
  auto inserted = c.execute(
      "INSERT INTO focus_runtime (singleton_id, goal_singleton_id, mode, status, duration_seconds, "
      "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) VALUES (1, 1, ?, 'running', "
      "?, ?, ?, ?)",
      focus::focus_mode_text(input.mode), input.duration_seconds, input.duration_seconds, deadline,
      now);
  if (!inserted) return fail("focus stage could not be started: " + inserted.error().message);
  // Read before the commit, so the answer is the state this transaction stores, and a failed read
  // leaves the start uncommitted.
  auto state = TRY(focus::load_focus_rows(c));
  TRY(tx.commit());
  return state;
}

// The resume's update was stored when it fails with this code (only the read-back failed).
constexpr int kResumeStoredButUnread = focus::kPauseStoredButUnread;

// There is no transaction around the read and the update. The UPDATE repeats the paused test
// instead, so a stage that was changed in between is not set running.
Result<FocusState> resume_focus_on(db::Connection& c, int64_t now) {
  auto stage = TRY(focus::read_focus_runtime_in(c));
  if (!stage) return fail("focus runtime was not found");
  if (stage->status != "paused") return fail("focus runtime is not paused");
  // Counted from the time left at the pause, not the full duration: with 600 seconds left at now =
  // 1,000,000, the new deadline is 1,600,000.
  const int64_t deadline = TRY(deadline_after(now, stage->remaining_seconds));
  auto resumed =
      TRY(c.execute("UPDATE focus_runtime SET status = 'running', deadline_epoch_ms = ?, "
                    "last_heartbeat_epoch_ms = ? "
                    "WHERE singleton_id = 1 AND status = 'paused'",
                    deadline, now));
  if (resumed.rows_affected == 0) return fail("focus runtime changed while resuming");
  auto state = focus::load_focus_rows(c);
  // The update is already stored here, so the special code lets resume_focus notify the windows
  // before it rejects.
  if (!state) return fail(state.error().message, kResumeStoredButUnread);
  return state;
}

// Reopens a completed goal by raising its target and removing the completed stage. The goal is
// then active with no stage, and start_focus must be called to run the next one.
Result<FocusState> continue_goal_on(db::Connection& c, int64_t additional) {
  auto tx = TRY(db::Transaction::begin_write(c));
  auto goal = TRY(focus::read_focus_goal(c));
  if (!goal) return fail("focus goal was not found");
  auto stage = TRY(focus::read_focus_runtime_in(c));
  if (!stage) return fail("completed focus runtime was not found");
  if (goal->status != "completed" || stage->status != "completed" || stage->mode != "focus") {
    return fail("the focus goal is not waiting on a completed focus");
  }
  // Counted from the seconds actually focused: an overshoot is not asked for twice.
  int64_t target = 0;
  // With 1,600 seconds focused against a target of 1,500, adding 900 gives 2,500, so the full 900
  // remain to be done.
  if (__builtin_add_overflow(goal->focused_seconds, additional, &target)) {
    return fail("focus goal target is out of supported range");
  }
  // Applies to the whole goal. The command has checked the added seconds alone, which can be in
  // range while the sum is not.
  if (target > timer::kMaxDurationSeconds)
    return fail("total focus target cannot exceed 86400 seconds");
  TRY(c.execute("DELETE FROM focus_runtime WHERE singleton_id = 1 AND status = 'completed'"));
  TRY(
      c.execute("UPDATE focus_goal_runtime SET target_focus_seconds = ?, status = 'active', "
                "completed_at = NULL "
                "WHERE singleton_id = 1 AND status = 'completed'",
                target));
  auto state = TRY(focus::load_focus_rows(c));
  TRY(tx.commit());
  return state;
}

Result<> finish_goal_on(db::Connection& c) {
  auto tx = TRY(db::Transaction::begin_write(c));
  auto goal = TRY(focus::read_focus_goal(c));
  if (!goal) return fail("focus goal was not found");
  auto stage = TRY(focus::read_focus_runtime_in(c));
  // Without a stage the goal may be finished in any status, so one that is active between stages
  // can be ended early. With a stage, both must be completed.
  if (stage && (stage->status != "completed" || goal->status != "completed")) {
    return fail("an active focus stage must be cancelled first");
  }
  // The stage row, if any, goes with the goal through the foreign key's cascade.
  TRY(c.execute("DELETE FROM focus_goal_runtime WHERE singleton_id = 1"));
  TRY(tx.commit());
  return {};
}

// Both dates are taken in local time, so the day changes at local midnight. SUM over no rows is
// NULL, which COALESCE turns into 0 for a day without sessions.
Result<focus::FocusTodaySummary> today_summary_on(db::Connection& c) {
  auto row = TRY((c.fetch_one<int64_t, int64_t>(
      "SELECT COUNT(*) AS completed_focus_count, COALESCE(SUM(duration_seconds), 0) AS "
      "completed_focus_seconds FROM focus_sessions WHERE date(completed_at, 'localtime') = "
      "date('now', 'localtime')")));
  return focus::FocusTodaySummary{std::get<0>(row), std::get<1>(row)};
}

}  // namespace

rt::Task<Answer> start_focus(Call call) {
  const auto input = CO_TRY(call.args().get<focus::StartFocusInput>("input"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto now = CO_TRY(timer::now_epoch_ms(*call.app));
  // The length is checked before the deadline is computed and before a connection is asked for.
  CO_TRY(timer::validate_duration_seconds(input.duration_seconds));
  const auto deadline = CO_TRY(deadline_after(now, input.duration_seconds));

  auto started = co_await on_connection(*access.pool, start_focus_on, input, now, deadline);
  const auto state = CO_TRY(started);

  focus::emit_focus_changed(*call.app, "started");
  // Any mode other than focus counts as a break when the event name is chosen.
  const bool is_break = input.mode != focus::FocusMode::kFocus;
  focus::emit_focus_event(*call.app, is_break ? "focus:break_started" : "focus:started", state,
                          std::nullopt);
  co_return focus::serialize_focus_state(state);
}

rt::Task<Answer> pause_focus(Call call) {
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto now = CO_TRY(timer::now_epoch_ms(*call.app));

  auto paused = co_await focus::pause_focus_runtime(access.pool, now);
  // Stored, but not read back: the windows must still reload the paused stage.
  if (!paused && paused.error().code == focus::kPauseStoredButUnread)
    focus::emit_focus_changed(*call.app, "paused");
  const auto state = CO_TRY(paused);
  focus::emit_focus_changed(*call.app, "paused");
  focus::emit_focus_event(*call.app, "focus:paused", state, std::nullopt);
  co_return focus::serialize_focus_state(state);
}

rt::Task<Answer> resume_focus(Call call) {
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto now = CO_TRY(timer::now_epoch_ms(*call.app));

  auto resumed = co_await on_connection(*access.pool, resume_focus_on, now);
  // The resume is stored though its state could not be read back. The windows are told to reload,
  // and the next step still rejects the command.
  if (!resumed && resumed.error().code == kResumeStoredButUnread)
    focus::emit_focus_changed(*call.app, "resumed");
  const auto state = CO_TRY(resumed);
  focus::emit_focus_changed(*call.app, "resumed");
  focus::emit_focus_event(*call.app, "focus:resumed", state, std::nullopt);
  co_return focus::serialize_focus_state(state);
}

rt::Task<Answer> cancel_focus(Call call) {
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);

  auto cleared = co_await focus::clear_focus_runtime(access.pool, focus::ClearTarget::kActive);
  const auto [stage, goal] = CO_TRY(cleared);
  focus::emit_focus_changed(*call.app, "cancelled");
  // The event carries the stage that was just cleared, so listeners can see what was cancelled.
  // The answer below carries the goal alone, as no stage is left.
  focus::emit_focus_event(*call.app, "focus:cancelled", FocusState{goal, stage}, std::nullopt);
  co_return focus::serialize_focus_state(FocusState{goal, std::nullopt});
}

rt::Task<Answer> get_focus_state(Call call) {
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto loaded = co_await focus::load_focus_state(pool);
  const auto state = CO_TRY(loaded);
  co_return focus::serialize_focus_state(state);
}

rt::Task<Answer> get_focus_today_summary(Call call) {
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto counted = co_await on_connection(*pool, today_summary_on);
  const auto summary = CO_TRY(counted);
  co_return focus::serialize_focus_today_summary(summary);
}

rt::Task<Answer> clear_completed_focus(Call call) {
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);

  auto cleared = co_await focus::clear_focus_runtime(access.pool, focus::ClearTarget::kCompleted);
  const auto rows = CO_TRY(cleared);
  // Clearing a completed stage sends the change notice but no named focus event, unlike
  // cancelling.
  focus::emit_focus_changed(*call.app, "cleared");
  co_return focus::serialize_focus_state(FocusState{rows.second, std::nullopt});
}

rt::Task<Answer> continue_focus_goal(Call call) {
  const auto input = CO_TRY(call.args().get<focus::ContinueFocusGoalInput>("input"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  CO_TRY(timer::validate_duration_seconds(input.additional_focus_seconds));

  auto continued =
      co_await on_connection(*access.pool, continue_goal_on, input.additional_focus_seconds);
  const auto state = CO_TRY(continued);
  focus::emit_focus_changed(*call.app, "continued");
  co_return focus::serialize_focus_state(state);
}

rt::Task<Answer> finish_focus_goal(Call call) {
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);

  auto finished = co_await on_connection(*access.pool, finish_goal_on);
  CO_TRY(finished);
  focus::emit_focus_changed(*call.app, "goal_finished");
  // The goal and its stage are both gone, so the answer is an empty state and nothing is read
  // back.
  co_return focus::serialize_focus_state(FocusState{});
}

}  // namespace quillet::commands
