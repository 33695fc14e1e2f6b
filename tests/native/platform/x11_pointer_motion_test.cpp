// The X11 pointer-motion watch against a real X server of the test's own (Xvfb), with motion made
// by xdotool. Skipped where either is missing.

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>

#include "platform/pointer_motion.h"
#include "support/own_x_server.h"

namespace quillet::platform {
namespace {

using testing::on_path;
using testing::OwnXServer;

class X11PointerMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(server.ready());
    watch = make_x11_pointer_motion_watch();
  }
  // Whether the watch reports motion within `ms`, taking in whatever comes meanwhile.
  bool moved_within(int ms) {
    pollfd fds{watch->fd(), POLLIN, 0};
    if (poll(&fds, 1, ms) > 0 && watch->take()) return true;
    return watch->take();
  }

  OwnXServer server;
  std::unique_ptr<PointerMotionWatch> watch;
};

TEST_F(X11PointerMotionTest, ReportsTheFirstMotionAfterArmingOnly) {
  server.move_pointer();
  ASSERT_TRUE(watch->arm());
  ASSERT_GE(watch->fd(), 0);
  EXPECT_FALSE(moved_within(200)) << "motion that came before the arming";

  server.move_pointer();
  EXPECT_TRUE(moved_within(10'000));
  server.move_pointer();
  EXPECT_FALSE(moved_within(300)) << "the watch ended with the motion it reported";

  ASSERT_TRUE(watch->arm());
  ASSERT_TRUE(watch->arm()) << "arming again while armed";
  server.move_pointer();
  EXPECT_TRUE(moved_within(10'000));
}

// Under XWayland the X server sees the pointer only over X windows: polling goes on there.
TEST_F(X11PointerMotionTest, IsNotUsedInAWaylandSession) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  auto wayland = make_x11_pointer_motion_watch();
  const bool armed = wayland->arm();
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(armed);
  EXPECT_EQ(wayland->fd(), -1);
  EXPECT_FALSE(wayland->arm()) << "not even once the session variable is gone";
}

}  // namespace
}  // namespace quillet::platform
