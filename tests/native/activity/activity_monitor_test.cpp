/*
 * Tests the activity monitor from the consent call down to its two threads: the named poll thread,
 * which sends idle, lock and return events, and the unnamed key thread, which counts key presses.
 * `configure_activity_monitor` starts them through the adapter's `ThreadStarter`, so a test can
 * make one of them fail or stay silent by looking at the name. The fake platform supplies hook and
 * desktop, and the fake app logs the events. The poll thread runs alongside the test, so desktop
 * fields are set under its mutex and late effects are awaited with `eventually`.
 */
#include "activity/activity_monitor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "activity/poll_round.h"
#include "commands/companion.h"
#include "game_mode/command_runner.h"
#include "platform/fake/activity_probe.h"
#include "support/eventually.h"

namespace quillet::activity {
namespace {

using nlohmann::json;
using shell::fake::FakeApp;

class ActivityMonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<ActivityAdapter> make_adapter(ThreadStarter starter = default_thread_starter()) {
    return std::make_shared<ActivityAdapter>(platform, nullptr, std::move(starter));
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : app.event_log.sent()) out.push_back(e.event);
    return out;
  }

  FakeApp app;
  std::shared_ptr<platform::fake::FakeActivityPlatform> platform =
      std::make_shared<platform::fake::FakeActivityPlatform>();
};

TEST_F(ActivityMonitorTest, ConsentOnAndOff) {
  int poll_threads = 0;
  // Only the poll thread is started with a name, so the key thread is left out of the count. The
  // counter is declared before the adapter and so outlives the starter that refers to it.
  auto adapter = make_adapter([&poll_threads](const char* name, std::function<void()> body) {
    if (name != nullptr) ++poll_threads;
    return default_thread_starter()(name, std::move(body));
  });
  auto start = configure_activity_monitor(app, *adapter, false);
  EXPECT_EQ(json(consent_json(start)),
            (json{{"idleLock", true}, {"externalTyping", false}, {"error", nullptr}}));
  EXPECT_EQ(events(), std::vector<std::string>{kTypingStopped});

  app.event_log.clear();
  auto granted = configure_activity_monitor(app, *adapter, true);
  EXPECT_EQ(json(consent_json(granted)),
            (json{{"idleLock", true}, {"externalTyping", true}, {"error", nullptr}}));
  EXPECT_TRUE(events().empty()) << "a normal start with typing sends nothing";
  // Kept here so that the same hook can be pressed again after consent is withdrawn.
  auto hook = platform->last_hook;
  // The counter is not part of the adapter, so the test compares with the value just before the
  // press, not with zero.
  const uint32_t before = key_down_counter().load();
  EXPECT_TRUE(hook->press());
  EXPECT_EQ(key_down_counter().load(), before + 1);

  app.event_log.clear();
  auto withdrawn = configure_activity_monitor(app, *adapter, false);
  EXPECT_EQ(json(consent_json(withdrawn)),
            (json{{"idleLock", true}, {"externalTyping", false}, {"error", nullptr}}));
  EXPECT_EQ(events(), std::vector<std::string>{kTypingStopped});
  EXPECT_FALSE(hook->press()) << "the key thread ended: nothing counts any more";
  EXPECT_FALSE(adapter->hook_thread);

  // The same consent twice still restarts the poll thread.
  EXPECT_EQ(poll_threads, 3);
  configure_activity_monitor(app, *adapter, false);
  EXPECT_EQ(poll_threads, 4);
}

TEST_F(ActivityMonitorTest, HookAndThreadFailures) {
  // The key thread starts but its hook does not install; the poll thread is unaffected, so idle
  // and lock detection stays on.
  platform->hook_installs = false;
  auto adapter = make_adapter();
  auto hook_failed = configure_activity_monitor(app, *adapter, true);
  EXPECT_EQ(json(consent_json(hook_failed)),
            (json{{"idleLock", true}, {"externalTyping", false}, {"error", kHookFailed}}));
  EXPECT_EQ(events(), std::vector<std::string>{kTypingStopped});

  // A key thread that cannot be created reports the hook's text; no poll thread: both flags off.
  platform->hook_installs = true;
  app.event_log.clear();
  // Both starts are refused, yet there is one error field: it carries the poll thread's failure,
  // not `kHookFailed`.
  auto no_threads = make_adapter(
      [](const char*, std::function<void()>) -> std::expected<std::thread, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
      });
  auto failed = configure_activity_monitor(app, *no_threads, true);
  EXPECT_EQ(json(consent_json(failed)),
            (json{{"idleLock", false},
                  {"externalTyping", false},
                  {"error", std::string(kPollFailedPrefix) + "Resource temporarily unavailable"}}));
  EXPECT_EQ(events(), (std::vector<std::string>{kActive, kTypingStopped}));
  EXPECT_EQ(json(snapshot_json(activity_snapshot(*no_threads))),
            (json{{"idleLockEnabled", false}, {"idle", false}, {"locked", false}}));

  // Only the poll thread fails: the key thread of this reconfiguration is stopped again.
  app.event_log.clear();
  // The starter refuses the named thread and lets the unnamed key thread run, so there is a hook
  // to take down.
  auto poll_fails = make_adapter([](const char* name, std::function<void()> body) {
    if (name != nullptr)
      return std::expected<std::thread, std::string>(std::unexpected(std::string("EAGAIN")));
    return default_thread_starter()(name, std::move(body));
  });
  auto only_poll = configure_activity_monitor(app, *poll_fails, true);
  EXPECT_FALSE(only_poll.idle_lock);
  EXPECT_FALSE(only_poll.external_typing);
  EXPECT_FALSE(poll_fails->hook_thread);
  EXPECT_FALSE(platform->last_hook->press());
}

TEST_F(ActivityMonitorTest, KeyThreadThatNeverReportsTimesOut) {
  auto adapter = make_adapter(
      [](const char* name, std::function<void()> body) -> std::expected<std::thread, std::string> {
        if (name != nullptr) return default_thread_starter()(name, std::move(body));
        return std::thread([] {});  // never runs the body, so it never reports
      });
  // Shortens the wait for the key thread's report, which this test lets run out in full.
  adapter->hook_start_timeout = std::chrono::milliseconds(1);
  auto status = configure_activity_monitor(app, *adapter, true);
  EXPECT_EQ(status.error, kHookFailed);
  // The poll thread was started as usual, so a silent key thread costs typing detection only.
  EXPECT_TRUE(status.idle_lock);
  EXPECT_FALSE(status.external_typing);
}

TEST_F(ActivityMonitorTest, SnapshotIsAFreshProbe) {
  auto adapter = make_adapter();
  configure_activity_monitor(app, *adapter, false);
  {
    std::lock_guard lock(platform->desktop->mutex);
    // Exactly the idle time from which a poll round, too, calls the user idle.
    platform->desktop->idle_ms = 60'000;
    platform->desktop->locked = true;
  }
  EXPECT_EQ(json(snapshot_json(activity_snapshot(*adapter))),
            (json{{"idleLockEnabled", true}, {"idle", true}, {"locked", true}}));
}

TEST_F(ActivityMonitorTest, WhileIdleTheThreadWaitsForInputAndStopsAtOnce) {
  auto& desktop = *platform->desktop;
  {
    std::lock_guard lock(desktop.mutex);
    desktop.input_wakes = true;
    // Over the 60 s threshold before the start, so the first round already sends `kIdle`.
    desktop.idle_ms = 70'000;
  }
  auto adapter = make_adapter();
  configure_activity_monitor(app, *adapter, false);
  auto waits = [&] {
    std::lock_guard lock(desktop.mutex);
    return desktop.waits;
  };
  // The reconfiguration's own "typing stopped" may come before or after the thread's first round.
  auto poll_events = [&] {
    auto all = events();
    std::erase(all, std::string(kTypingStopped));
    return all;
  };
  // The wait follows the round that sent `kIdle`, so once one is counted the event list is
  // settled.
  ASSERT_TRUE(testing::eventually([&] { return waits() > 0; }));
  EXPECT_EQ(poll_events(), std::vector<std::string>{kIdle});
  int reads_while_waiting = 0;
  {
    std::lock_guard lock(desktop.mutex);
    // Baseline while the thread waits: with 8 reads here, at most 10 are allowed after the input.
    reads_while_waiting = desktop.idle_reads;
  }

  desktop.input();
  ASSERT_TRUE(testing::eventually([&] { return poll_events().size() == 3; }));
  EXPECT_EQ(poll_events(), (std::vector<std::string>{kIdle, kActive, kReturned}));
  {
    std::lock_guard lock(desktop.mutex);
    EXPECT_LE(desktop.idle_reads - reads_while_waiting, 2) << "one round after the input";
  }

  // Idle again; a reconfiguration ends the wait through the probe, not its timeout.
  {
    std::lock_guard lock(desktop.mutex);
    desktop.idle_ms = 70'000;
  }
  const int before = waits();
  // A higher count shows that a further wait has begun, so the reconfiguration meets a waiting
  // thread.
  ASSERT_TRUE(testing::eventually([&] { return waits() > before; }));
  configure_activity_monitor(app, *adapter, false);
  // Declared after `adapter`, so it is released before the adapter is destroyed.
  std::lock_guard lock(desktop.mutex);
  EXPECT_GE(desktop.wakes, 1);
}

TEST_F(ActivityMonitorTest, Commands) {
  auto adapter = make_adapter();
  // The commands get no adapter argument, so it has to be found in the app's state.
  app.state().manage(adapter);
  auto call = testing::make_call(app, "set_activity_consent", "main", {{"externalTyping", true}});
  auto answer = commands::set_activity_consent(call);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["externalTyping"], true);
  // A number is refused where a boolean is expected; the snapshot below shows that detection from
  // the first call still runs.
  auto bad = commands::set_activity_consent(
      testing::make_call(app, "set_activity_consent", "main", {{"externalTyping", 1}}));
  EXPECT_FALSE(bad);
  auto snapshot = commands::get_activity_snapshot(
      testing::make_call(app, "get_activity_snapshot", "companion"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["idleLockEnabled"], true);
}

}  // namespace
}  // namespace quillet::activity
