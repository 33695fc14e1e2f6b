// The logind sources with no bus to reach: no lock source reads as unlocked, and suspends cannot
// be subscribed. (Nothing here talks to the machine's real system bus.)

#include <gtest/gtest.h>

#include "platform/power_events.h"
#include "platform/session_lock.h"
#include "runtime/clock.h"
#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

constexpr const char* kNowhere = "unix:path=/nonexistent/quillet-test-bus";

TEST(LogindSources, AnUnreachableBusMeansUnlockedAndNoSuspends) {
  RecordedDiagnostics diagnostics;
  auto lock = make_logind_session_lock(kNowhere);
  EXPECT_FALSE(lock->locked());
  EXPECT_FALSE(lock->has_source());

  ManualClock clock;
  auto power = make_logind_power_events(clock, kNowhere);
  auto cell = std::make_shared<SuspendCell>(0);
  auto subscription = power->subscribe(cell);
  ASSERT_FALSE(subscription.has_value());
  EXPECT_NE(subscription.error().message.find("logind PrepareForSleep unavailable"),
            std::string::npos);
}

TEST(SuspendCell, KeepsTheEarliestSuspend) {
  SuspendCell cell{0};
  record_suspend(cell, 5);
  record_suspend(cell, 3);
  record_suspend(cell, 0);
  EXPECT_EQ(cell.load(), 5);
}

}  // namespace
}  // namespace quillet::platform
