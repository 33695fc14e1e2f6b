/*
 * Runs the sweep for due timers at chosen instants against a fake app and checks its three
 * effects: the runs left in the shared TimerRuntime, the "timer:changed" events and the toasts.
 * Runs are started straight on the runtime with explicit millisecond times, and the sweep is then
 * called with later ones, so no test waits for real time. The sweep finds the runtime through the
 * app's shared state, so a runtime has to be registered there before a sweep can do anything.
 */
#include "timer/due_timers.h"

#include <gtest/gtest.h>

#include "i18n/app_locale.h"
#include "runtime/clock.h"
#include "shell/fake/fake_app.h"
#include "timer/timer_runtime.h"

namespace quillet::timer {
namespace {

using shell::fake::FakeApp;

constexpr int64_t kT = 2'000'000;

struct DueTimers : ::testing::Test {
  DueTimers() { app.shared.manage(runtime); }

  // Flattens the logged events to (id, kind) pairs in log order. The log accumulates across
  // sweeps, so a test that wants one sweep's events clears it first.
  std::vector<std::pair<std::string, std::string>> notices() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : app.event_log.named("timer:changed")) {
      out.emplace_back(e.payload.at("id"), e.payload.at("kind"));
    }
    return out;
  }

  FakeApp app;
  std::shared_ptr<TimerRuntime> runtime = std::make_shared<TimerRuntime>();
};

TEST_F(DueTimers, CompletesAtTheDeadlineAndDropsTheRunTenSecondsLater) {
  ASSERT_TRUE(start_timer_run(*runtime, "a", 60, kT).has_value());
  const int64_t deadline = kT + 60'000;

  // The deadline is inclusive: one millisecond earlier, at 2,059,999, the run is untouched, and at
  // 2,060,000 it completes.
  ASSERT_TRUE(complete_due_timers_at(app, deadline - 1).has_value());
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(read_timer_run(*runtime, "a").value()->status, TimerStatus::kRunning);

  ASSERT_TRUE(complete_due_timers_at(app, deadline).has_value());
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{{"a", "completed"}}));
  // Completing clears the deadline and puts the completion instant in the second field, from which
  // the ten seconds are later counted.
  EXPECT_EQ(read_timer_run(*runtime, "a").value(),
            (TimerRun{std::nullopt, deadline, 0, TimerStatus::kCompleted}));
  EXPECT_EQ(app.toasts.shown(),
            (std::vector<std::pair<std::string, std::string>>{{"Quillet Timer", "Time is up."}}));

  app.event_log.clear();
  // An age of 9,999 ms still keeps the run, and 10,000 ms drops it.
  ASSERT_TRUE(complete_due_timers_at(app, deadline + 9'999).has_value());
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(read_timer_run(*runtime, "a").value().has_value());

  ASSERT_TRUE(complete_due_timers_at(app, deadline + 10'000).has_value());
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{{"a", "reset"}}));
  EXPECT_FALSE(read_timer_run(*runtime, "a").value().has_value());
  // The toast list is not cleared above, so a size of one shows that the reset raised no toast.
  EXPECT_EQ(app.toasts.shown().size(), 1u);
}

TEST_F(DueTimers, TwoTimersDueInOneCycleGiveTwoNoticesAndTwoToasts) {
  ASSERT_TRUE(start_timer_run(*runtime, "a", 1, kT).has_value());
  ASSERT_TRUE(start_timer_run(*runtime, "b", 2, kT).has_value());
  ASSERT_TRUE(start_timer_run(*runtime, "later", 3, kT).has_value());
  ASSERT_TRUE(start_timer_run(*runtime, "paused", 1, kT).has_value());
  ASSERT_TRUE(pause_timer_run(*runtime, "paused", kT).has_value());
  // At 2,500 ms the deadlines at 1,000 and 2,000 have passed and the one at 3,000 has not. The
  // paused run has no deadline, so it cannot become due.
  ASSERT_TRUE(complete_due_timers_at(app, kT + 2'500).has_value());
  EXPECT_EQ(app.event_log.named("timer:changed").size(), 2u);
  EXPECT_EQ(app.toasts.shown().size(), 2u);
  EXPECT_EQ(read_timer_run(*runtime, "paused").value()->status, TimerStatus::kPaused);
  // This is 10,000 ms after the first sweep, so a and b are old enough whether their age counts
  // from the deadline or from that sweep.
  ASSERT_TRUE(complete_due_timers_at(app, kT + 12'500).has_value());
  // "later" completed at 3,000 and is still fresh; a and b go.
  auto all = notices();
  // The log still holds the first sweep's events, and counting single pairs leaves the order
  // between timers open.
  EXPECT_EQ(std::count(all.begin(), all.end(), std::pair<std::string, std::string>{"a", "reset"}),
            1);
  EXPECT_EQ(std::count(all.begin(), all.end(), std::pair<std::string, std::string>{"b", "reset"}),
            1);
  EXPECT_EQ(
      std::count(all.begin(), all.end(), std::pair<std::string, std::string>{"later", "completed"}),
      1);
}

TEST_F(DueTimers, FailsOnClockOrPoisonAndIgnoresAMissingRuntime) {
  // No runtime is registered here, so the sweep succeeds even though its clock is out of range.
  FakeApp bare;
  auto clock = std::make_shared<ManualClock>();
  clock->set_out_of_range(true);
  bare.shared.manage<Clock>(clock);
  EXPECT_TRUE(complete_due_timers(bare).has_value());

  app.shared.manage<Clock>(clock);
  EXPECT_EQ(complete_due_timers(app).error().message, "system time is out of supported range");

  // Throwing while the lock is held poisons the runtime as the stack unwinds. The exception itself
  // is of no interest and is swallowed.
  try {
    auto locked = runtime->lock();
    throw 1;
  } catch (int) {
  }
  // The time is passed in, so the failing clock registered above plays no part and the poison is
  // the error that surfaces.
  EXPECT_EQ(complete_due_timers_at(app, kT).error().message, kTimerRuntimePoisoned);
}

TEST_F(DueTimers, AFailedToastDoesNotStopTheNotice) {
  // A toast that cannot be shown is not an error of the sweep: the call still succeeds and the
  // event still goes out.
  app.toasts.set_failure("no notification daemon");
  ASSERT_TRUE(start_timer_run(*runtime, "a", 1, kT).has_value());
  ASSERT_TRUE(complete_due_timers_at(app, kT + 1'000).has_value());
  EXPECT_EQ(notices().size(), 1u);
}

}  // namespace
}  // namespace quillet::timer

namespace quillet::timer {
namespace {

TEST(DueTimerToast, SpeaksTheAppLocale) {
  FakeApp app;
  auto runtime = std::make_shared<TimerRuntime>();
  app.shared.manage(runtime);
  // The locale is read from shared state, so it must be registered before the sweep that builds
  // the toast text.
  app.shared.manage(std::make_shared<app::AppLocaleState>(app::AppLocale::Ko));
  ASSERT_TRUE(start_timer_run(*runtime, "a", 1, kT).has_value());
  ASSERT_TRUE(complete_due_timers_at(app, kT + 1'000).has_value());
  EXPECT_EQ(app.toasts.shown(), (std::vector<std::pair<std::string, std::string>>{
                                    {"Quillet 타이머", "설정한 시간이 끝났습니다."}}));
}

}  // namespace
}  // namespace quillet::timer
