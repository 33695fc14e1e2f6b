/*
 * Registers the companion's states on a fake app and checks what is there straight afterwards:
 * idle locking on, external typing off, and a typing-stopped event already sent.
 */
#include <gtest/gtest.h>

#include "activity/activity_monitor.h"
#include "activity/poll_round.h"
#include "app/setup.h"
#include "commands/companion.h"
#include "platform/session_lock.h"
#include "shell/fake/fake_app.h"
#include "window_pin/window_pin.h"

namespace quillet::app {
namespace {

TEST(CompanionSetup, StartsWithoutTypingAndRegistersTheStates) {
  shell::fake::FakeApp app;
  register_companion_state(app, std::make_shared<platform::NoSessionLock>());
  auto adapter = app.state().get<activity::ActivityAdapter>();
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->idle_lock_enabled);
  EXPECT_FALSE(adapter->external_typing_enabled);
  EXPECT_TRUE(app.state().get<commands::WindowStateSaver>());
  EXPECT_TRUE(app.state().get<window_pin::WindowPins>());
  ASSERT_FALSE(app.event_log.named(activity::kTypingStopped).empty());
  // The monitor would run until the process ends; this test's adapter stops it with the fake.
  std::lock_guard lock(adapter->mutex);
  if (adapter->poll_stop) adapter->poll_stop->request();
  // The stop request above has to come before this join, which would otherwise wait on a poll loop
  // that nobody has told to end.
  if (adapter->poll_thread && adapter->poll_thread->joinable()) adapter->poll_thread->join();
  adapter->poll_thread.reset();
}

}  // namespace
}  // namespace quillet::app
