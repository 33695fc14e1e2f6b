#pragma once

// A migrated database, the update guard, an empty timer runtime and a hand-moved clock in a
// recording application, for the timer and focus command tests.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "shell/command.h"
#include "shell/fake/fake_app.h"
#include "support/test_database.h"
#include "timer/timer_runtime.h"
#include "update_guard/update_guard.h"

namespace quillet::testing {

class TimerFocusFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::json;

  TimerFocusFixture() {
    database.register_in(app.shared);
    app.shared.manage(guard);
    app.shared.manage(runtime);
    app.shared.manage<Clock>(clock);
  }

  commands::Answer run(commands::AsyncHandler handler, std::string name,
                       Json args = Json::object()) {
    commands::Call call{&app, std::move(name), "main",
                        std::make_shared<const Json>(std::move(args))};
    return app.runtime().block_on(handler(std::move(call)));
  }

  // The rejection text (fails the test when the command succeeded).
  std::string rejection(const commands::Answer& answer) {
    EXPECT_FALSE(answer.has_value()) << (answer ? answer->dump() : "");
    return answer ? std::string() : std::string(answer.error());
  }

  // Every event name sent so far, in order, then forgets them.
  std::vector<std::string> take_events() {
    std::vector<std::string> names;
    for (const auto& e : app.event_log.sent()) names.push_back(e.event);
    app.event_log.clear();
    return names;
  }

  void begin_update_preparation() { ASSERT_TRUE(guard->begin_update_preparation(7, {"main"})); }

  TestDatabase database;
  db::Connection direct = database.connect();
  shell::fake::FakeApp app;
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
  std::shared_ptr<timer::TimerRuntime> runtime = std::make_shared<timer::TimerRuntime>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
};

}  // namespace quillet::testing
