/*
 * Checks how poll() joins two sources into one answer: suspends, which arrive as events with their
 * own time, and the session lock, whose state is looked at when polled. An interruption is
 * reported once, with the earliest moment known, and the next poll starts afresh. The tests also
 * cover a source that is absent, a clock that fails and the end of the subscription.
 */
#include "deadline_supervisor/interruption_monitor.h"

#include <gtest/gtest.h>

#include "platform/fake/power_events.h"
#include "platform/fake/session_lock.h"
#include "runtime/diagnostics.h"

namespace quillet::deadline_supervisor {
namespace {

struct Monitor : ::testing::Test {
  // Called by the tests rather than in a setup step, so that a locked session or a failing source
  // can be arranged beforehand.
  SystemInterruptionMonitor start() { return SystemInterruptionMonitor::start(power, lock, clock); }

  std::shared_ptr<platform::fake::FakePowerEvents> power =
      std::make_shared<platform::fake::FakePowerEvents>();
  std::shared_ptr<platform::fake::FakeSessionLock> lock =
      std::make_shared<platform::fake::FakeSessionLock>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(800'000);
};

TEST_F(Monitor, ASuspendIsAnsweredOnceWithTheEarliestMoment) {
  auto monitor = start();
  EXPECT_FALSE(monitor.poll().interrupted);
  power->suspend(1'000'000);
  power->suspend(1'200'000);
  clock->set_epoch_ms(1'900'000);
  auto first = monitor.poll();
  EXPECT_TRUE(first.interrupted);
  // Two suspends between polls become one answer with the smaller time, not the 1,900,000 of the
  // poll.
  EXPECT_EQ(first.at, 1'000'000);
  EXPECT_FALSE(monitor.poll().interrupted);
}

TEST_F(Monitor, ALockIsAnsweredOnceAtThePollThatSeesIt) {
  auto monitor = start();
  lock->set_locked(true);
  clock->set_epoch_ms(900'000);
  auto seen = monitor.poll();
  EXPECT_TRUE(seen.interrupted);
  // The lock brings no time of its own, so the poll's clock supplies it.
  EXPECT_EQ(seen.at, 900'000);
  EXPECT_TRUE(monitor.last_locked());
  EXPECT_FALSE(monitor.poll().interrupted);
  // Unlocking is no interruption, but the poll has to see it before another lock can count.
  lock->set_locked(false);
  EXPECT_FALSE(monitor.poll().interrupted);
  EXPECT_FALSE(monitor.last_locked());
}

TEST_F(Monitor, StartingLockedNeedsAnUnlockBeforeALockCounts) {
  lock->set_locked(true);
  auto monitor = start();
  EXPECT_TRUE(monitor.last_locked());
  EXPECT_FALSE(monitor.poll().interrupted);
  lock->set_locked(false);
  EXPECT_FALSE(monitor.poll().interrupted);
  lock->set_locked(true);
  EXPECT_TRUE(monitor.poll().interrupted);
}

TEST_F(Monitor, ALockAndASuspendTogetherCountFromTheEarlierMoment) {
  auto monitor = start();
  power->suspend(1'000'000);
  lock->set_locked(true);
  clock->set_epoch_ms(900'000);  // the clock was set back after the resume
  auto both = monitor.poll();
  EXPECT_TRUE(both.interrupted);
  EXPECT_EQ(both.at, 900'000);
}

TEST_F(Monitor, AClockFailureSuppressesTheLockButKeepsTheSuspend) {
  auto monitor = start();
  lock->set_locked(true);
  clock->set_out_of_range(true);
  EXPECT_FALSE(monitor.poll().interrupted);
  power->suspend(1'000'000);
  // A suspend carries its own time and so needs no working clock. The lock is still on here but
  // adds nothing.
  EXPECT_EQ(monitor.poll().at, 1'000'000);
}

TEST_F(Monitor, WithoutSuspendSourceLocksStillCount) {
  // Set up before start(), because the failed subscription is reported while starting.
  RecordedDiagnostics diagnostics;
  power->fail_subscriptions("logind PrepareForSleep unavailable: nothing");
  auto monitor = start();
  EXPECT_TRUE(diagnostics.contains(
      "focus power interruption monitor error: logind PrepareForSleep unavailable: nothing"));
  EXPECT_FALSE(monitor.has_suspend_cell());
  power->suspend(1'000'000);
  EXPECT_FALSE(monitor.poll().interrupted);
  lock->set_locked(true);
  EXPECT_TRUE(monitor.poll().interrupted);
}

TEST_F(Monitor, WithoutLockSourceNothingReadsAsLocked) {
  lock->set_locked(true);
  // The fake still says locked, but without a source that state must not be believed.
  lock->set_source(false);
  auto monitor = start();
  EXPECT_FALSE(monitor.last_locked());
  EXPECT_FALSE(monitor.poll().interrupted);
}

TEST_F(Monitor, DestructionEndsTheSubscriptionAndLateSuspendsAreHarmless) {
  {
    auto monitor = start();
    // Moving hands the one subscription over. The moved-from object must neither keep a second one
    // nor end it when destroyed.
    auto moved = std::move(monitor);
    EXPECT_EQ(power->subscribers(), 1u);
  }
  EXPECT_EQ(power->subscribers(), 0u);
  power->suspend(1'000'000);
}

}  // namespace
}  // namespace quillet::deadline_supervisor
