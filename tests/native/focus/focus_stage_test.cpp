/*
 * Drives the functions that complete, clear, pause, restore and save a focus stage against a test
 * database. A case inserts rows straight into the goal and stage tables, calls a function on the
 * connection and reads the rows back. The goal row goes in before the stage row because a foreign
 * key ties the stage to it. Completing a focus stage also adds a row to focus_sessions and credits
 * the goal. Functions that take the time get it as a number, which lets a case sit on the exact
 * millisecond of a deadline; restoring takes none and goes by the stored heartbeat.
 */
#include "focus/focus_stage.h"

#include <gtest/gtest.h>

#include "focus/focus_store.h"
#include "support/test_database.h"

namespace quillet::focus {
namespace {

// Epoch time in milliseconds that deadlines and heartbeats are set against, so the results do not
// depend on the real clock.
constexpr int64_t kNow = 1'700'000'000'000;

// The row helpers insert with singleton_id fixed at 1 and do not update, so a test deletes the old
// stage row before it inserts another one.
class FocusStage : public ::testing::Test {
 protected:
  // A goal gets a completed_at just when its status is "completed". The ASSERT leaves this helper
  // and not the test that called it, so after a failed insert the test still runs on.
  void goal(int64_t target, int64_t focused = 0, const char* status = "active") {
    ASSERT_TRUE(c.execute(
        "INSERT INTO focus_goal_runtime (singleton_id, title, target_focus_seconds, "
        "focused_seconds, status, completed_at) VALUES (1, 'Essay', ?, ?, ?, ?)",
        target, focused, status,
        std::string(status) == "completed" ? std::optional<std::string>("2026-01-01 00:00:00")
                                           : std::nullopt));
  }
  // Durations are in seconds, while deadline and heartbeat are epoch milliseconds. The two are not
  // tied together here: a case may give a stage 1500 seconds and a deadline 1500 ms away. A
  // remaining of 0 stores the full duration as the seconds left.
  void running(const char* mode, int64_t duration, int64_t deadline, int64_t heartbeat,
               int64_t remaining = 0) {
    ASSERT_TRUE(
        c.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                  "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                  "VALUES (1, ?, 'running', ?, ?, ?, ?)",
                  mode, duration, remaining > 0 ? remaining : duration, deadline, heartbeat));
  }
  // Deadline and heartbeat stay NULL: a paused stage is described by its seconds left alone.
  void paused(const char* mode, int64_t duration, int64_t remaining) {
    ASSERT_TRUE(
        c.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                  "remaining_seconds) VALUES (1, ?, 'paused', ?, ?)",
                  mode, duration, remaining));
  }
  void completed_break() {
    ASSERT_TRUE(
        c.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                  "remaining_seconds, completed_at) VALUES (1, 'short_break', 'completed', 300, 0, "
                  "CURRENT_TIMESTAMP)"));
  }
  // SQL cannot bind a table name as a parameter, so it is joined into the text; pass literals
  // here.
  int64_t count(const char* table) {
    return c.fetch_one<int64_t>(std::string("SELECT COUNT(*) FROM ") + table).value();
  }
  FocusState state() { return load_focus_rows(c).value(); }
  // Empties the focus tables between the cases of a table (opening a database costs more).
  void reset() {
    // The stage is deleted before the goal because its foreign key points there; the other way
    // round the goal would still be referred to.
    ASSERT_TRUE(
        c.execute_script("DELETE FROM focus_runtime; DELETE FROM focus_goal_runtime; "
                         "DELETE FROM focus_sessions;"));
  }

  // Members are destroyed in reverse order, so the connection below closes while the database
  // object still exists. Keep this one first.
  testing::TestDatabase database;
  db::Connection c = database.connect();
};

// The stage lasts 300 seconds and the goal asks for 1500. With 1200 already focused the sum is
// exactly 1500 and the goal completes; with 1199 it is 1499 and the goal stays active.
TEST_F(FocusStage, AFocusStageCompletesAtItsDeadlineAndCreditsTheGoal) {
  const struct {
    int64_t focused_before;
    const char* goal_after;
    int64_t focused_after;
  } kCases[] = {{1200, "completed", 1500}, {1199, "active", 1499}};
  for (const auto& k : kCases) {
    reset();
    auto& db = c;
    ASSERT_TRUE(db.execute(
        "INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, focused_seconds, "
        "status) VALUES (1, 1500, ?, 'active')",
        k.focused_before));
    ASSERT_TRUE(
        db.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                   "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                   "VALUES (1, 'focus', 'running', 300, 300, ?, ?)",
                   kNow, kNow - 1000));
    // One millisecond early is not due: the answer is a success holding nullopt, and the row stays
    // as it was for the next call, which completes it at the deadline itself.
    ASSERT_TRUE(complete_focus_stage_on(db, kNow - 1).value() == std::nullopt);
    auto completion = complete_focus_stage_on(db, kNow);
    ASSERT_TRUE(completion.has_value()) << completion.error().message;
    ASSERT_TRUE(completion->has_value());
    // Two layers come off here: the outer one holds an error or a result, the inner one is empty
    // when nothing was due.
    const auto& done = **completion;
    EXPECT_EQ(done.completed_focus_count, 1);
    EXPECT_EQ(done.state.runtime->status, "completed");
    EXPECT_EQ(done.state.runtime->remaining_seconds, 0);
    EXPECT_TRUE(done.state.runtime->completed_at.has_value());
    EXPECT_EQ(done.state.goal->status, k.goal_after);
    EXPECT_EQ(done.state.goal->focused_seconds, k.focused_after);
    EXPECT_EQ(done.state.goal->completed_at.has_value(), std::string(k.goal_after) == "completed");
    // The stage keeps the id of the session it produced. After reset() the table holds that one
    // session, so the query needs no filter.
    EXPECT_EQ(db.fetch_one<int64_t>("SELECT completed_focus_id FROM focus_runtime").value(),
              db.fetch_one<int64_t>("SELECT id FROM focus_sessions").value());
  }
}

// The completion reports a count over the whole session table, not over today: the row from 2020
// and the new one make 2.
TEST_F(FocusStage, SessionsOfEveryDayCount) {
  ASSERT_TRUE(
      c.execute("INSERT INTO focus_sessions (duration_seconds, started_at, completed_at) "
                "VALUES (60, '2020-01-01 00:00:00', '2020-01-01 00:01:00')"));
  goal(3600);
  running("focus", 600, kNow, kNow);
  auto done = complete_focus_stage_on(c, kNow).value();
  EXPECT_EQ(done->completed_focus_count, 2);
  // The session takes its title from the goal. The older row was stored without one, so the
  // descending order matters: it puts the new session first.
  EXPECT_EQ(
      c.fetch_one<std::optional<std::string>>("SELECT title FROM focus_sessions ORDER BY id DESC")
          .value(),
      "Essay");
}

// A break still yields a completion, here 5 ms late, but without a count. The goal stays at 100
// seconds, no session is written and the stage's completed_focus_id stays null.
TEST_F(FocusStage, ABreakCompletesWithoutASessionOrGoalCredit) {
  goal(1500, 100);
  running("long_break", 900, kNow, kNow);
  auto done = complete_focus_stage_on(c, kNow + 5).value();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->completed_focus_count, std::nullopt);
  EXPECT_EQ(done->state.goal->focused_seconds, 100);
  EXPECT_EQ(count("focus_sessions"), 0);
  EXPECT_TRUE(
      c.fetch_one<std::optional<int64_t>>("SELECT completed_focus_id FROM focus_runtime").value() ==
      std::nullopt);
}

TEST_F(FocusStage, NothingDueChangesNothing) {
  EXPECT_EQ(complete_focus_stage_on(c, kNow).value(), std::nullopt);  // no row
  goal(1500);
  paused("focus", 600, 30);
  // A paused stage has no deadline to reach, so the passing of time cannot complete it.
  EXPECT_EQ(complete_focus_stage_on(c, kNow).value(), std::nullopt);
  EXPECT_EQ(state().runtime->status, "paused");
  EXPECT_EQ(count("focus_sessions"), 0);
}

TEST_F(FocusStage, ARunningStageWithoutGoalIsAnError) {
  // The foreign key keeps this from happening in practice; the completion still says so.
  ASSERT_TRUE(c.execute("PRAGMA foreign_keys = OFF"));
  running("focus", 60, kNow, kNow);
  EXPECT_EQ(complete_focus_stage_on(c, kNow).error().message, "focus goal was not found");
  // The failed completion leaves no session behind, so the count of completed sessions stays true
  // to what was credited.
  EXPECT_EQ(count("focus_sessions"), 0);
}

// The target states which kind of stage the caller believes it is clearing, and a mismatch is
// refused. kActive fits a running or paused stage and kCompleted a finished one, both while the
// goal is active. Once the goal is completed, even the matching kCompleted is refused. The message
// names the statuses found, not the target asked for.
TEST_F(FocusStage, ClearingChecksStageAndGoal) {
  const struct {
    const char* goal_status;
    const char* stage;  // running, paused, completed-break, none
    ClearTarget target;
    const char* error;  // null: cleared
  } kCases[] = {
      {"active", "running", ClearTarget::kActive, nullptr},
      {"active", "paused", ClearTarget::kActive, nullptr},
      {"active", "completed", ClearTarget::kCompleted, nullptr},
      {"active", "completed", ClearTarget::kActive,
       "focus runtime cannot be cleared from completed while goal is active"},
      {"completed", "completed", ClearTarget::kCompleted,
       "focus runtime cannot be cleared from completed while goal is completed"},
      {"active", "running", ClearTarget::kCompleted,
       "focus runtime cannot be cleared from running while goal is active"},
      {"active", "none", ClearTarget::kActive, "focus runtime was not found"},
  };
  for (const auto& k : kCases) {
    reset();
    auto& db = c;
    const bool completed_goal = std::string(k.goal_status) == "completed";
    ASSERT_TRUE(db.execute(
        "INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, focused_seconds, "
        "status, completed_at) VALUES (1, 600, ?, ?, ?)",
        completed_goal ? 600 : 0, k.goal_status,
        completed_goal ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt));
    // "none" matches no branch below, which leaves the stage table empty for the not-found case.
    const std::string stage = k.stage;
    if (stage == "running") {
      ASSERT_TRUE(
          db.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                     "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                     "VALUES (1, 'focus', 'running', 60, 60, ?, ?)",
                     kNow, kNow));
    } else if (stage == "paused") {
      ASSERT_TRUE(
          db.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                     "remaining_seconds) VALUES (1, 'focus', 'paused', 60, 30)"));
    } else if (stage == "completed") {
      // A finished break stands in for the completed stage because it needs no session row to
      // refer to.
      ASSERT_TRUE(db.execute(
          "INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
          "remaining_seconds, completed_at) VALUES (1, 'short_break', 'completed', 60, 0, "
          "CURRENT_TIMESTAMP)"));
    }
    auto cleared = clear_focus_runtime_on(db, k.target);
    if (k.error == nullptr) {
      ASSERT_TRUE(cleared.has_value()) << cleared.error().message;
      // The second part of the answer is the goal, which outlives its stage with its status
      // unchanged.
      EXPECT_EQ(cleared->second.status, k.goal_status);
      EXPECT_EQ(db.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_runtime").value(), 0);
    } else {
      ASSERT_FALSE(cleared.has_value()) << k.stage;
      EXPECT_EQ(cleared.error().message, k.error);
      // A refusal must leave the stage row where it was; the count is 0 only where none was
      // inserted.
      EXPECT_EQ(db.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_runtime").value(),
                stage == "none" ? 0 : 1);
    }
  }
}

// The seconds left come from the deadline minus the given time, not from the stored
// remaining_seconds. At kNow + 1499 a single millisecond is left of the 1500, which rounds up to 1
// second, so a pause before the deadline does not store 0.
TEST_F(FocusStage, PauseKeepsTheSecondsLeftRoundedUp) {
  goal(3600);
  running("focus", 1500, kNow + 1500, kNow);
  // At the deadline itself pausing is refused and the row stays running, which leaves it to be
  // completed.
  EXPECT_EQ(pause_focus_runtime_on(c, kNow + 1500).error().message,
            "focus deadline has already been reached");
  EXPECT_EQ(state().runtime->status, "running");
  auto paused_state = pause_focus_runtime_on(c, kNow + 1499);
  ASSERT_TRUE(paused_state.has_value());
  EXPECT_EQ(paused_state->runtime->remaining_seconds, 1);
  EXPECT_EQ(paused_state->runtime->deadline_epoch_ms, std::nullopt);
  // Deadline and heartbeat are both cleared on pausing, so no stale time stays in the row to be
  // taken for a running stage's.
  EXPECT_TRUE(
      c.fetch_one<std::optional<int64_t>>("SELECT last_heartbeat_epoch_ms FROM focus_runtime")
          .value() == std::nullopt);
  // Pausing twice is an error and not a silent success, and a paused stage is told apart from a
  // missing one.
  EXPECT_EQ(pause_focus_runtime_on(c, kNow).error().message, "focus runtime is not running");
  ASSERT_TRUE(c.execute("DELETE FROM focus_runtime"));
  EXPECT_EQ(pause_focus_runtime_on(c, kNow).error().message, "focus runtime was not found");
}

// The time left is the deadline minus the last heartbeat, rounded up to whole seconds: 1000 ms
// gives 1 and 1001 ms gives 2. With the heartbeat fixed at 1000, left_ms is the whole difference,
// and the stored 3600 seconds must be replaced by it.
TEST_F(FocusStage, RestorePausesWithTheTimeLeftAtTheLastHeartbeat) {
  const struct {
    int64_t left_ms;
    int64_t seconds;
  } kCases[] = {{1, 1}, {1000, 1}, {1001, 2}, {1'500'000, 1500}};
  for (const auto& k : kCases) {
    reset();
    auto& db = c;
    ASSERT_TRUE(
        db.execute("INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) "
                   "VALUES (1, 3600, 'active')"));
    // The deadline passed long ago in real time; only the heartbeat counts.
    ASSERT_TRUE(
        db.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                   "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                   "VALUES (1, 'focus', 'running', 3600, 3600, ?, ?)",
                   1000 + k.left_ms, int64_t{1000}));
    auto outcome = restore_focus_runtime_on(db);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_TRUE(outcome->restored);
    // Pausing counts as restored too, so a caller has to look at completion to learn whether the
    // stage finished.
    EXPECT_FALSE(outcome->completion.has_value());
    auto stage = read_focus_runtime_in(db).value();
    EXPECT_EQ(stage->status, "paused");
    EXPECT_EQ(stage->remaining_seconds, k.seconds) << k.left_ms;
  }
}

// A heartbeat equal to the deadline shows the stage ran its full time. Its 600 seconds are
// credited and fill the goal of 600, so stage and goal complete together.
TEST_F(FocusStage, RestoreCompletesAStageWhoseHeartbeatReachedTheDeadline) {
  goal(600);
  running("focus", 600, kNow, kNow);
  auto outcome = restore_focus_runtime_on(c);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_TRUE(outcome->restored);
  ASSERT_TRUE(outcome->completion.has_value());
  EXPECT_EQ(outcome->completion->completed_focus_count, 1);
  EXPECT_EQ(outcome->completion->state.goal->status, "completed");
  // The session is stamped with the time of the restore, not the deadline.
  auto completed_at = c.fetch_one<std::string>("SELECT completed_at FROM focus_sessions").value();
  // Both times are SQLite text in the form year to second, where text order is time order. kNow
  // lies years back, so a session stamped with the deadline would give 0 here.
  EXPECT_EQ(c.fetch_one<int64_t>("SELECT ? >= datetime('now', '-1 minute')", completed_at).value(),
            1);
}

// The flag is false whenever the restore had nothing to change, and a missing row is no error. For
// the paused stage the whole state is compared, so its 20 seconds left must survive.
TEST_F(FocusStage, RestoreLeavesPausedCompletedAndMissingStagesAlone) {
  EXPECT_FALSE(restore_focus_runtime_on(c).value().restored);
  goal(600);
  paused("focus", 600, 20);
  auto before = state();
  EXPECT_FALSE(restore_focus_runtime_on(c).value().restored);
  EXPECT_EQ(state(), before);
  ASSERT_TRUE(c.execute("DELETE FROM focus_runtime"));
  completed_break();
  EXPECT_FALSE(restore_focus_runtime_on(c).value().restored);
}

}  // namespace
}  // namespace quillet::focus

namespace quillet::focus {
namespace {

// The answer tells whether a stage was changed: true for a running one, false for a missing or
// already paused one. With 2500 ms left the pause rounds up to 3 seconds.
TEST_F(FocusStage, TheShutdownSaveCompletesADueStageAndPausesAnyOther) {
  EXPECT_FALSE(save_focus_for_shutdown_on(c, kNow).value());
  goal(3600);
  running("focus", 600, kNow + 2500, kNow);
  EXPECT_TRUE(save_focus_for_shutdown_on(c, kNow).value());
  EXPECT_EQ(state().runtime->status, "paused");
  EXPECT_EQ(state().runtime->remaining_seconds, 3);
  EXPECT_FALSE(save_focus_for_shutdown_on(c, kNow).value());  // paused: nothing to do

  ASSERT_TRUE(c.execute("DELETE FROM focus_runtime"));
  // The heartbeat is 10 ms short of the deadline, so a restore would pause this stage with 1
  // second left. The save goes by the time it is given, kNow, and completes it.
  running("focus", 600, kNow, kNow - 10);
  EXPECT_TRUE(save_focus_for_shutdown_on(c, kNow).value());
  EXPECT_EQ(state().runtime->status, "completed");
  // The one session comes from the due stage; the pause above must not have written any.
  EXPECT_EQ(count("focus_sessions"), 1);
}

}  // namespace
}  // namespace quillet::focus
