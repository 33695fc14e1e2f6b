// The X11 activity probe against a real X server of the test's own (Xvfb), with input made by
// xdotool: the idle counter's alarm, its fallback and the stop. Skipped where either is missing.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/activity_probe.h"
#include "support/eventually.h"
#include "support/own_x_server.h"

namespace quillet::platform {
namespace {

using namespace std::chrono_literals;
using testing::on_path;
using testing::OwnXServer;

class X11ActivityProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(server.ready());
    probe = make_x11_activity_platform(nullptr)->open_probe();
  }
  // Waits until the desktop has been idle for `ms`.
  void idle_for(uint64_t ms) {
    ASSERT_TRUE(testing::eventually([&] { return probe->idle_ms().value_or(0) >= ms; }));
  }

  OwnXServer server;
  std::unique_ptr<ActivityProbe> probe;
};

constexpr uint64_t kThreshold = 200;

TEST_F(X11ActivityProbeTest, AWaitEndsWhenInputComesAndOnlyThen) {
  idle_for(kThreshold + 100);
  EXPECT_EQ(probe->wait_while_idle(kThreshold, 300ms), InputWait::kTimeout) << "no input";

  std::thread input([&] {
    std::this_thread::sleep_for(100ms);
    server.move_pointer();
  });
  EXPECT_EQ(probe->wait_while_idle(kThreshold, 20s), InputWait::kInput);
  input.join();
  EXPECT_LT(probe->idle_ms().value_or(kThreshold), kThreshold);

  // The alarm stays armed: the next return from idle ends the next wait too.
  idle_for(kThreshold + 100);
  server.move_pointer();
  EXPECT_EQ(probe->wait_while_idle(kThreshold, 20s), InputWait::kInput)
      << "input that came before the wait, after the read that found the user idle";
}

// Once the alarm watches, an idle reading may come from the last one: input must still show in
// it, whether or not a wait came in between.
TEST_F(X11ActivityProbeTest, InputShowsInTheIdleTimeAfterTheAlarmIsArmed) {
  for (bool wait_after_input : {false, true}) {
    SCOPED_TRACE(wait_after_input ? "a wait after the input" : "no wait after the input");
    idle_for(kThreshold + 100);
    ASSERT_EQ(probe->wait_while_idle(kThreshold, 100ms), InputWait::kTimeout);
    const uint64_t before = probe->idle_ms().value_or(0);
    EXPECT_GE(before, kThreshold + 100);
    server.move_pointer();
    if (wait_after_input) {
      EXPECT_EQ(probe->wait_while_idle(kThreshold, 20s), InputWait::kInput);
    }
    EXPECT_TRUE(testing::eventually(
        [&] { return probe->idle_ms().value_or(kThreshold) < kThreshold; }, 5s));
  }
}

TEST_F(X11ActivityProbeTest, InputBeforeTheFirstWaitIsNotMissed) {
  idle_for(kThreshold + 100);
  server.move_pointer();
  EXPECT_EQ(probe->wait_while_idle(kThreshold, 20s), InputWait::kInput);
}

TEST_F(X11ActivityProbeTest, AWakeEndsTheWaitAtOnce) {
  idle_for(kThreshold + 100);
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    probe->wake();
  });
  // An hour: a wake that did not end it would leave the test to its time limit.
  EXPECT_EQ(probe->wait_while_idle(kThreshold, 1h), InputWait::kTimeout);
  stopper.join();
}

}  // namespace
}  // namespace quillet::platform
