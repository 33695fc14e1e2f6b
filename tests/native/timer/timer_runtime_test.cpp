/*
 * Checks the life of a timer run, from start through pause and resume to removal, and the views
 * built from runs for display. The operations take the runtime and an explicit time in
 * milliseconds, change the run stored under an id, and return either a result or an error message.
 * States that are awkward to reach by calls are written into the map under the runtime's lock. An
 * exception thrown while that lock is held makes later operations fail.
 */
#include "timer/timer_runtime.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "timer/timer_view.h"

namespace quillet::timer {
namespace {

constexpr int64_t kT = 1'000'000;

TEST(TimerRuntime, StartPauseResumeRoundUpTheSecondsLeft) {
  TimerRuntime runtime;
  auto started = start_timer_run(runtime, "t", 600, kT);
  ASSERT_TRUE(started.has_value());
  // 600 seconds are 600,000 ms, added to the start at 1,000,000.
  EXPECT_EQ(started->deadline_epoch_ms, 1'600'000);
  EXPECT_EQ(started->remaining_seconds, 600);

  // The time left is rounded up to whole seconds and does not go below zero. Pausing at 1,000,001
  // leaves 599,999 ms, which gives 600; pausing at 1,599,001 leaves 999 ms, which gives 1; at the
  // deadline or after it the result is 0.
  const struct {
    int64_t pause_at;
    int64_t remaining;
  } kCases[] = {{1'000'001, 600}, {1'599'001, 1}, {1'599'999, 1}, {1'600'000, 0}, {1'700'000, 0}};
  for (const auto& c : kCases) {
    // A new runtime per row is needed because "t" cannot be started again while it has a run.
    TimerRuntime fresh;
    ASSERT_TRUE(start_timer_run(fresh, "t", 600, kT).has_value());
    auto paused = pause_timer_run(fresh, "t", c.pause_at);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->remaining_seconds, c.remaining) << c.pause_at;
    EXPECT_EQ(paused->deadline_epoch_ms, std::nullopt);
    EXPECT_EQ(paused->status, TimerStatus::kPaused);
    auto resumed = resume_timer_run(fresh, "t", 5'000'000);
    ASSERT_TRUE(resumed.has_value());
    // Resuming counts from the stored whole seconds, so a pause with 1 ms left gets a full second:
    // 5,001,000. With 0 left the new deadline is the moment of resuming.
    EXPECT_EQ(resumed->deadline_epoch_ms, 5'000'000 + c.remaining * 1000);
    EXPECT_EQ(resumed->remaining_seconds, c.remaining);
  }
}

TEST(TimerRuntime, RefusesTransitionsFromTheWrongState) {
  TimerRuntime runtime;
  // An id without a run gets the same refusal as a run in the wrong state.
  EXPECT_EQ(pause_timer_run(runtime, "t", kT).error().message, "timer t is not running");
  EXPECT_EQ(resume_timer_run(runtime, "t", kT).error().message, "timer t is not paused");
  ASSERT_TRUE(start_timer_run(runtime, "t", 90, kT).has_value());
  EXPECT_EQ(start_timer_run(runtime, "t", 90, kT).error().message, "timer t is not ready");
  EXPECT_EQ(resume_timer_run(runtime, "t", kT).error().message, "timer t is not paused");
  // After 30,001 ms of 90 seconds, 59,999 ms are left, which rounds up to 60.
  ASSERT_TRUE(pause_timer_run(runtime, "t", kT + 30'001).has_value());
  EXPECT_EQ(read_timer_run(runtime, "t").value()->remaining_seconds, 60);
  EXPECT_EQ(pause_timer_run(runtime, "t", kT).error().message, "timer t is not running");
  EXPECT_EQ(start_timer_run(runtime, "t", 90, kT).error().message, "timer t is not ready");

  {
    // The lock must end with this block, because the calls below need it themselves. "odd" is
    // running without a deadline, a state that starting a timer does not produce, and pausing it
    // has to give an error of its own.
    auto locked = runtime.lock();
    ASSERT_TRUE(locked.has_value());
    (*locked)->at("t") = TimerRun{std::nullopt, kT, 0, TimerStatus::kCompleted};
    (*locked)->emplace("odd", TimerRun{std::nullopt, std::nullopt, 5, TimerStatus::kRunning});
  }
  EXPECT_EQ(pause_timer_run(runtime, "odd", kT).error().message,
            "running timer odd has no deadline");
  EXPECT_EQ(pause_timer_run(runtime, "t", kT).error().message, "timer t is not running");
  EXPECT_EQ(resume_timer_run(runtime, "t", kT).error().message, "timer t is not paused");
  EXPECT_EQ(start_timer_run(runtime, "t", 90, kT).error().message, "timer t is not ready");
  // The result tells whether there was a run to remove, so the second call gives false. Removal is
  // what makes a completed id startable again.
  EXPECT_TRUE(remove_timer_run(runtime, "t").value());
  EXPECT_FALSE(remove_timer_run(runtime, "t").value());
  EXPECT_TRUE(start_timer_run(runtime, "t", 90, kT).has_value());
}

TEST(TimerRuntime, ActiveTimerIgnoresCompletedRuns) {
  TimerRuntime runtime;
  EXPECT_FALSE(has_active_timer(runtime).value());
  {
    auto locked = runtime.lock();
    (*locked)->emplace("done", TimerRun{std::nullopt, kT, 0, TimerStatus::kCompleted});
  }
  EXPECT_FALSE(has_active_timer(runtime).value());
  ASSERT_TRUE(start_timer_run(runtime, "a", 10, kT).has_value());
  EXPECT_TRUE(has_active_timer(runtime).value());
  // A paused run still counts as active.
  ASSERT_TRUE(pause_timer_run(runtime, "a", kT).has_value());
  EXPECT_TRUE(has_active_timer(runtime).value());
}

TEST(TimerRuntime, StaleCompletedRunsAreOlderThan9999Ms) {
  TimerRuns runs;
  runs["fresh"] = {std::nullopt, kT, 0, TimerStatus::kCompleted};
  // An age of 9,999 ms is still fresh and 10,000 ms is stale, the same limit at which the sweep
  // drops a run.
  runs["edge"] = {std::nullopt, kT - 9'999, 0, TimerStatus::kCompleted};
  runs["old"] = {std::nullopt, kT - 10'000, 0, TimerStatus::kCompleted};
  // A running timer is not collected, however long ago its deadline passed.
  runs["running"] = {kT - 50'000, std::nullopt, 5, TimerStatus::kRunning};
  // Without a completion time there is no age to measure, so the run is kept.
  runs["no-stamp"] = {std::nullopt, std::nullopt, 0, TimerStatus::kCompleted};
  EXPECT_EQ(collect_stale_completed_timers(runs, kT), std::vector<std::string>{"old"});
}

TEST(TimerRuntime, ASectionThatThrowsPoisonsEveryOperation) {
  TimerRuntime runtime;
  ASSERT_TRUE(start_timer_run(runtime, "a", 10, kT).has_value());
  // The lock is released by stack unwinding, which marks the runtime as poisoned. Reads fail from
  // then on as well as writes.
  try {
    auto locked = runtime.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_timer_run(runtime, "a").error().message, kTimerRuntimePoisoned);
  EXPECT_EQ(start_timer_run(runtime, "b", 10, kT).error().message, kTimerRuntimePoisoned);
  EXPECT_EQ(has_active_timer(runtime).error().message, kTimerRuntimePoisoned);
  EXPECT_EQ(remove_timer_run(runtime, "a").error().message, kTimerRuntimePoisoned);
  // Even with no definitions to show, the runtime is consulted, so the poison is reported instead
  // of an empty list.
  EXPECT_EQ(build_timer_views(runtime, {}).error().message, kTimerRuntimePoisoned);
}

TEST(TimerView, CopiesTheRunAsItStands) {
  const TimerDefinition tea{"tea", "Tea", 600};
  // Without a run the view is ready and its remaining time is the full duration. With one, the
  // seconds left are copied as stored, not worked out from the deadline. The completion time does
  // not reach the view: a completed run shows no deadline.
  const struct {
    std::optional<TimerRun> run;
    TimerView expected;
  } kCases[] = {
      {std::nullopt, {"tea", "Tea", 600, 600, std::nullopt, TimerStatus::kReady}},
      {TimerRun{kT + 90'000, std::nullopt, 90, TimerStatus::kRunning},
       {"tea", "Tea", 600, 90, kT + 90'000, TimerStatus::kRunning}},
      {TimerRun{std::nullopt, std::nullopt, 12, TimerStatus::kPaused},
       {"tea", "Tea", 600, 12, std::nullopt, TimerStatus::kPaused}},
      {TimerRun{std::nullopt, kT, 0, TimerStatus::kCompleted},
       {"tea", "Tea", 600, 0, std::nullopt, TimerStatus::kCompleted}},
  };
  for (const auto& c : kCases) EXPECT_EQ(build_timer_view(tea, c.run), c.expected);

  TimerRuntime runtime;
  ASSERT_TRUE(start_timer_run(runtime, "b", 30, kT).has_value());
  ASSERT_TRUE(start_timer_run(runtime, "orphan", 30, kT).has_value());
  // The definitions decide which views exist and in what order. "a" has no run and becomes ready,
  // while the run "orphan" has no definition and is left out.
  auto views = build_timer_views(runtime, {{"a", "A", 10}, {"b", "B", 30}}).value();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].status, TimerStatus::kReady);
  EXPECT_EQ(views[1].deadline_epoch_ms, kT + 30'000);

  const auto json = to_json(views[1]);
  // Comparing the dumped text also fixes the order of the keys. It is not alphabetical, so the
  // JSON type must keep insertion order, which plain nlohmann::json does not.
  EXPECT_EQ(
      json.dump(),
      R"({"id":"b","name":"B","durationSeconds":30,"remainingSeconds":30,"deadlineEpochMs":1030000,"status":"running"})");
  EXPECT_TRUE(to_json(views[0])["deadlineEpochMs"].is_null());
}

}  // namespace
}  // namespace quillet::timer
