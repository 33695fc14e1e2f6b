/*
 * Drives a PointerWatch over a fake motion source and a fake main loop, so a test decides when the
 * pointer moves and when the descriptor turns readable. A window arms the watch by its label,
 * fake->move() records motion, and firing the descriptor makes the watch look; whom it told is
 * read back from the app's event log.
 */
#include "shell/pointer_watch.h"

#include <gtest/gtest.h>

#include "platform/fake/pointer_motion.h"
#include "shell/fake/fake_app.h"

namespace quillet::shell {
namespace {

class PointerWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { app.main.keeps_timers = true; }
  // Keeps a raw pointer to the source it gives away, usable only while the watch lives. A second
  // call replaces the watch and repoints fake.
  PointerWatch& make() {
    auto owned = std::make_unique<platform::fake::FakePointerMotionWatch>();
    fake = owned.get();
    relay = std::make_unique<PointerWatch>(std::move(owned), app.event_log, app.main);
    return *relay;
  }
  // An event without a target shows as "*", so a broadcast cannot pass for a message to one
  // window.
  std::vector<std::string> told() {
    std::vector<std::string> out;
    for (const auto& e : app.event_log.named(kPointerMovedEvent)) out.push_back(e.to.value_or("*"));
    return out;
  }

  fake::FakeApp app;
  platform::fake::FakePointerMotionWatch* fake = nullptr;
  std::unique_ptr<PointerWatch> relay;
};

TEST_F(PointerWatchTest, TellsTheArmingWindowOnceAtTheFirstMotion) {
  PointerWatch& watch = make();
  ASSERT_TRUE(watch.arm("companion"));
  app.main.fire_readable(fake->descriptor);
  EXPECT_TRUE(told().empty()) << "nothing moved";

  fake->move();
  app.main.fire_readable(fake->descriptor);
  EXPECT_EQ(told(), (std::vector<std::string>{"companion"}));
  EXPECT_FALSE(fake->armed());

  // Not armed again: motion tells no one.
  fake->move();
  app.main.fire_readable(fake->descriptor);
  EXPECT_EQ(told().size(), 1u);

  ASSERT_TRUE(watch.arm("companion"));
  // Arming twice before a motion still adds one event: two in the list, not three.
  ASSERT_TRUE(watch.arm("companion"));
  fake->move();
  app.main.fire_readable(fake->descriptor);
  EXPECT_EQ(told(), (std::vector<std::string>{"companion", "companion"}));
}

TEST_F(PointerWatchTest, FailsForGoodWhereMotionCannotBeWatched) {
  {
    SCOPED_TRACE("no motion reports on this desktop");
    PointerWatch& watch = make();
    fake->supported = false;
    EXPECT_EQ(watch.arm("companion").error().message, "the pointer's motion cannot be watched");
    fake->supported = true;
    EXPECT_FALSE(watch.arm("companion")) << "stays unusable";
  }
  {
    SCOPED_TRACE("a main loop that cannot watch a descriptor");
    app.main.keeps_timers = false;
    PointerWatch& watch = make();
    EXPECT_FALSE(watch.arm("companion"));
    EXPECT_FALSE(watch.arm("companion"));
  }
}

TEST_F(PointerWatchTest, AWatchThatBreaksTellsItsWindowsAndEndsItsDescriptorsWatch) {
  PointerWatch& watch = make();
  ASSERT_TRUE(watch.arm("companion"));
  fake->broken = true;
  app.main.fire_readable(fake->descriptor);
  EXPECT_EQ(told(), (std::vector<std::string>{"companion"})) << "told to look for itself";
  EXPECT_FALSE(watch.arm("companion"));
  fake->broken = false;
  fake->move();
  app.main.fire_readable(fake->descriptor);
  EXPECT_EQ(told().size(), 1u) << "the descriptor is no longer watched";
  // The one take is the broken one; the later firing did not reach the source.
  EXPECT_EQ(fake->takes, 1);
}

TEST_F(PointerWatchTest, ALoopThatOutlivesTheWatchStopsWatching) {
  ASSERT_TRUE(make().arm("companion"));
  relay.reset();
  // fake may not be read here: its source went to the watch just destroyed.
  app.main.fire_readable(42);
  EXPECT_TRUE(told().empty());
}

}  // namespace
}  // namespace quillet::shell
