/*
 * Runs the supervisor's focus and timer steps by hand and checks the stored stage, the emitted
 * events and the toasts. A test writes a focus_runtime row through the `direct` connection, moves
 * the manual clock or raises a fake suspend or lock, and then calls cycle(). Time stands still
 * between clock moves, so deadlines and heartbeats can be compared to the millisecond. The
 * interruption monitor lives as long as the test, so what one cycle has consumed stays consumed in
 * the next.
 */
#include "deadline_supervisor/deadline_supervisor.h"

#include "commands/timer_focus_fixture.h"
#include "focus/focus_events.h"
#include "focus/focus_stage.h"
#include "platform/fake/power_events.h"
#include "platform/fake/session_lock.h"
#include "runtime/diagnostics.h"

namespace quillet::deadline_supervisor {
namespace {

using Json = nlohmann::json;
using Toasts = std::vector<std::pair<std::string, std::string>>;

// The fake power and lock sources are registered in `app` before start_monitor, which is given
// nothing but `app` to find them in. The monitor is an optional so that it can be built after that
// registration, in the constructor body.
class DeadlineSupervisor : public testing::TimerFocusFixture {
 protected:
  DeadlineSupervisor() {
    app.shared.manage<platform::PowerEvents>(power);
    app.shared.manage<platform::SessionLock>(lock);
    monitor.emplace(start_monitor(app));
  }

  int64_t now() { return clock->now_epoch_ms().value(); }
  // Blocks until both steps are done, the focus step first, so a test can check the results right
  // after it returns.
  void cycle() {
    app.runtime().block_on(run_focus_cycle(app, *monitor));
    app.runtime().block_on(run_timer_cycle(app));
  }

  // Writes a running stage. The goal row may already exist and is then kept, but the stage row is
  // a plain insert with a fixed id, so a test that stages twice deletes the old row first. A
  // `remaining` of 0 stands for the full duration.
  void stage(const char* mode, int64_t duration, int64_t deadline, int64_t heartbeat, int64_t remaining = 0) {
    ASSERT_TRUE(direct.execute("INSERT OR IGNORE INTO focus_goal_runtime (singleton_id, target_focus_seconds, "
                               "status) VALUES (1, 3600, 'active')"));
    ASSERT_TRUE(direct.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                               "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                               "VALUES (1, ?, 'running', ?, ?, ?, ?)",
                               mode, duration, remaining > 0 ? remaining : duration, deadline, heartbeat));
  }
  std::string stage_status() { return direct.fetch_one<std::string>("SELECT status FROM focus_runtime").value(); }
  // Empty when the column is NULL, as it is for the paused stages below. The outer value() unwraps
  // the query result, not the column.
  std::optional<int64_t> heartbeat() {
    return direct.fetch_one<std::optional<int64_t>>("SELECT last_heartbeat_epoch_ms FROM focus_runtime").value();
  }

  std::shared_ptr<platform::fake::FakePowerEvents> power = std::make_shared<platform::fake::FakePowerEvents>();
  std::shared_ptr<platform::fake::FakeSessionLock> lock = std::make_shared<platform::fake::FakeSessionLock>();
  std::optional<SystemInterruptionMonitor> monitor;
};

TEST_F(DeadlineSupervisor, CompletesAFocusStageAtItsDeadlineWithEventsAndToast) {
  stage("focus", 1500, now() + 1000, now());
  cycle();
  EXPECT_EQ(stage_status(), "running");
  EXPECT_TRUE(take_events().empty());

  // The clock now equals the deadline, and that already counts as due.
  clock->advance(std::chrono::milliseconds(1000));
  cycle();
  EXPECT_EQ(stage_status(), "completed");
  auto sent = app.event_log.sent();
  // The order matters: the general change is announced before the completion. 1500 of 3600 goal
  // seconds are done, so the goal stays open.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "focus:changed");
  EXPECT_EQ(sent[0].payload, Json::parse(R"({"kind":"completed"})"));
  EXPECT_EQ(sent[1].event, "focus:completed");
  EXPECT_EQ(sent[1].payload, Json::parse(R"({"mode":"focus","plannedDurationSeconds":1500,"completedFocusCount":1,
      "goalTargetSeconds":3600,"focusedSeconds":1500,"goalCompleted":false})"));
  EXPECT_EQ(app.toasts.shown(), (Toasts{{"Quillet Focus", "Focus time is over. Nice work."}}));
}

TEST_F(DeadlineSupervisor, RefreshesAHeartbeatAtLeastFiveSecondsOld) {
  const struct {
    // The limit is inclusive: 5000 ms is refreshed, while 4000 ms keeps its old value.
    int64_t age_ms;
    bool refreshed;
  } kCases[] = {{6000, true}, {5000, true}, {4000, false}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(direct.execute("DELETE FROM focus_runtime"));
    // The deadline is ten minutes away, so only the heartbeat can cause a write.
    stage("focus", 1500, now() + 600'000, now() - c.age_ms);
    cycle();
    EXPECT_EQ(heartbeat(), c.refreshed ? now() : now() - c.age_ms) << c.age_ms;
  }
  ASSERT_TRUE(direct.execute("UPDATE focus_runtime SET status = 'paused', deadline_epoch_ms = NULL, "
                             "last_heartbeat_epoch_ms = NULL"));
  // A minute is far beyond the refresh age, yet a paused stage must not be given a heartbeat.
  clock->advance(std::chrono::milliseconds(60'000));
  cycle();
  EXPECT_EQ(heartbeat(), std::nullopt);
}

TEST_F(DeadlineSupervisor, WritesNothingWithoutARunningStageOrAHeartbeatDue) {
  // Another connection holds the write lock: a cycle that tried to write would wait out the
  // busy timeout and then report "database is locked".
  RecordedDiagnostics diagnostics;
  // The lock is taken for three cycles in turn: with no stage at all, with a paused one, and with
  // a running one whose heartbeat is only 1 s old.
  ASSERT_TRUE(direct.execute_script("BEGIN IMMEDIATE"));
  cycle();
  ASSERT_TRUE(direct.execute_script("COMMIT"));
  stage("focus", 1500, now() + 600'000, now() - 1000);
  ASSERT_TRUE(direct.execute("UPDATE focus_runtime SET status = 'paused', deadline_epoch_ms = NULL, "
                             "last_heartbeat_epoch_ms = NULL"));
  ASSERT_TRUE(direct.execute_script("BEGIN IMMEDIATE"));
  cycle();
  ASSERT_TRUE(direct.execute_script("COMMIT"));
  ASSERT_TRUE(direct.execute("UPDATE focus_runtime SET status = 'running', deadline_epoch_ms = ?, "
                             "last_heartbeat_epoch_ms = ?", now() + 600'000, now() - 1000));
  ASSERT_TRUE(direct.execute_script("BEGIN IMMEDIATE"));
  cycle();
  ASSERT_TRUE(direct.execute_script("COMMIT"));
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_EQ(heartbeat(), now() - 1000);
}

TEST_F(DeadlineSupervisor, ATimerCompletesWhileTheHeartbeatWaitsForTheWriteLock) {
  // At 6 s old the heartbeat is due, so the focus step has to write and runs into the lock taken
  // below.
  stage("focus", 1500, now() + 600'000, now() - 6000);
  ASSERT_TRUE(timer::start_timer_run(*runtime, "t", 1, now()).has_value());
  clock->advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(direct.execute_script("BEGIN IMMEDIATE"));
  // Spawned rather than blocked on, because it cannot finish until this thread commits. The timer
  // step then has to complete on its own while the lock is still held.
  auto focus = asio::co_spawn(app.runtime().executor(), run_focus_cycle(app, *monitor), asio::use_future);
  app.runtime().block_on(run_timer_cycle(app));
  EXPECT_EQ(app.event_log.named("timer:changed").size(), 1u);
  EXPECT_EQ(app.toasts.shown(), (Toasts{{"Quillet Timer", "Time is up."}}));
  // The heartbeat waits for the lock (within the busy timeout) instead of failing.
  ASSERT_TRUE(direct.execute_script("COMMIT"));
  focus.get();
  // The manual clock did not move during the wait, so the late write still carries the current
  // time.
  EXPECT_EQ(heartbeat(), now());
}

TEST_F(DeadlineSupervisor, ASuspendPausesAFocusStageFromTheMomentItBegan) {
  const int64_t start = now();
  stage("focus", 1500, start + 1'500'000, start);
  // The time left is counted from the suspend: 1,500,000 - 100,500 = 1,399,500 ms, which is
  // rounded up to 1400 s.
  power->suspend(start + 100'500);
  // On waking, the clock is long past the deadline. The stage is still paused, not completed,
  // because the suspend came first.
  clock->advance(std::chrono::hours(2));  // asleep for two hours
  cycle();
  EXPECT_EQ(stage_status(), "paused");
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT remaining_seconds FROM focus_runtime").value(), 1400);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"focus:changed", "focus:paused"}));
  // The suspend was used up by the first cycle, so it is not announced again.
  cycle();
  EXPECT_TRUE(take_events().empty());
}

TEST_F(DeadlineSupervisor, ALockNeverPausesABreakWhichThenCompletes) {
  stage("short_break", 300, now() + 300'000, now());
  lock->set_locked(true);
  cycle();
  EXPECT_EQ(stage_status(), "running");
  // Reaches the break's deadline exactly, with the session still locked.
  clock->advance(std::chrono::milliseconds(300'000));
  cycle();
  EXPECT_EQ(stage_status(), "completed");
  auto completed = app.event_log.named("focus:break_completed");
  ASSERT_EQ(completed.size(), 1u);
  // A break adds nothing to the focus count, so the field is sent as null.
  EXPECT_TRUE(completed[0].payload["completedFocusCount"].is_null());
  EXPECT_EQ(app.toasts.shown(), (Toasts{{"Quillet Focus", "Break time is over."}}));
}

TEST_F(DeadlineSupervisor, AStageDueBeforeTheInterruptionIsCompletedNotPaused) {
  stage("focus", 60, now() + 60'000, now());
  // A suspend at the very moment of the deadline comes too late to pause: a tie goes to
  // completion.
  power->suspend(now() + 60'000);
  clock->advance(std::chrono::minutes(5));
  cycle();
  EXPECT_EQ(stage_status(), "completed");
  EXPECT_EQ(app.event_log.named("focus:completed").size(), 1u);
  EXPECT_TRUE(app.event_log.named("focus:paused").empty());
}

TEST_F(DeadlineSupervisor, AnInterruptionBeforeTheLastResumeGivesNoTimeBack) {
  // Resumed with 600 s at `now`: a suspend recorded earlier must not stretch the stage.
  power->suspend(now() - 30'000);
  // Counted from the suspend, 630 s would be left until the deadline. The stage has to keep its
  // 600 s and go on running.
  stage("focus", 1500, now() + 600'000, now(), 600);
  cycle();
  EXPECT_EQ(stage_status(), "running");
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT remaining_seconds FROM focus_runtime").value(), 600);
}

TEST_F(DeadlineSupervisor, NothingMovesWhileAnUpdateIsPreparedAndSuspendsStayPending) {
  const int64_t start = now();
  stage("focus", 60, start + 10'000, start);
  ASSERT_TRUE(timer::start_timer_run(*runtime, "t", 1, start).has_value());
  begin_update_preparation();
  power->suspend(start + 1'000);
  // Both the 10 s stage and the 1 s timer are overdue now, yet the cycle may not touch either
  // during the preparation.
  clock->advance(std::chrono::milliseconds(20'000));
  cycle();
  EXPECT_EQ(stage_status(), "running");
  EXPECT_TRUE(take_events().empty());
  // The suspend was not consumed by the blocked cycle. It now pauses the stage from its own
  // moment, with 10 - 1 = 9 s left, although the deadline has passed, and the timer completes in
  // the same cycle.
  guard->clear_update_preparation();
  cycle();
  EXPECT_EQ(stage_status(), "paused");
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT remaining_seconds FROM focus_runtime").value(), 9);
  EXPECT_EQ(app.event_log.named("timer:changed").size(), 1u);
}

TEST_F(DeadlineSupervisor, AClockFailureIsWrittenForTheFocusAndTheTimerStep) {
  RecordedDiagnostics diagnostics;
  // Each step reads the clock and reports its own failure, so an error in the focus step does not
  // keep the timer step from running.
  clock->set_out_of_range(true);
  cycle();
  EXPECT_TRUE(diagnostics.contains("focus deadline supervisor error: system time is out of supported range"));
  EXPECT_TRUE(diagnostics.contains("timer deadline supervisor error: system time is out of supported range"));
}

TEST_F(DeadlineSupervisor, ACycleAfterTheExitClosedThePoolDoesNothingAndSaysNothing) {
  // Both a completion and a heartbeat would be due in the cycle, so the silence comes from the
  // closed pool and not from a lack of work.
  stage("focus", 1500, now() + 1000, now() - 10'000);
  clock->advance(std::chrono::milliseconds(1000));
  app.runtime().block_on(database.pool()->close());
  RecordedDiagnostics diagnostics;
  cycle();
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_TRUE(take_events().empty());
  // Still readable, because `direct` does not belong to the closed pool.
  EXPECT_EQ(stage_status(), "running");
}

TEST_F(DeadlineSupervisor, TheRestoreIsAnnouncedAsChangedThenCompleted) {
  const int64_t at = now();
  // Inserted by hand because stage() sets a goal of 3600 s. With a goal of 600 s, the one stage of
  // 600 s completes it.
  ASSERT_TRUE(direct.execute("INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) "
                             "VALUES (1, 600, 'active')"));
  // The deadline equals the current time, so the restore finds a stage that has already run out.
  ASSERT_TRUE(direct.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                             "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                             "VALUES (1, 'focus', 'running', 600, 600, ?, ?)", at, at));
  auto outcome = app.runtime().block_on(focus::restore_focus_runtime(database.pool()));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // The restore only changes the database and returns what happened. Events and toasts come from
  // this separate call.
  focus::emit_focus_restored(app, *outcome);
  auto sent = app.event_log.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, Json::parse(R"({"kind":"restored"})"));
  EXPECT_EQ(sent[1].event, "focus:completed");
  EXPECT_EQ(sent[1].payload["goalCompleted"], true);
  EXPECT_EQ(app.toasts.shown().size(), 1u);

  // A restore that changed nothing announces nothing.
  app.event_log.clear();
  focus::emit_focus_restored(app, focus::FocusRestoreOutcome{});
  EXPECT_TRUE(app.event_log.sent().empty());
}

}  // namespace
}  // namespace quillet::deadline_supervisor
