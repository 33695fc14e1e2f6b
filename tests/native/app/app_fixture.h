#pragma once

// A fake application with the four manifest windows (hidden) and helpers to call commands the way
// the shell does.

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/dispatcher.h"
#include "shell/fake/fake_app.h"

namespace quillet::app::testing {

struct AppFixture {
  AppFixture() {
    for (const char* label : {"main", "companion", "companion-menu", "companion-list"})
      app.window_set.add(label);
  }

  struct Outcome {
    bool handled = false;
    std::shared_ptr<std::optional<commands::Answer>> answer =
        std::make_shared<std::optional<commands::Answer>>();
    std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);
  };

  // Hands a call to the dispatcher as the shell would; for async commands, pumps the main
  // thread until the answer comes.
  Outcome invoke(std::string name, nlohmann::json args = nlohmann::json::object(),
                 std::string label = "main", std::span<const CommandSpec> table = command_table()) {
    Outcome out;
    Invocation inv{commands::Call{&app, std::move(name), std::move(label),
                                  std::make_shared<const nlohmann::json>(std::move(args))},
                   shell::Reply([answer = out.answer, replies = out.replies](commands::Answer a) {
                     *answer = std::move(a);
                     ++*replies;
                   })};
    out.handled = handle_invoke(inv, table);
    if (out.handled) pump_until([&] { return out.replies->load() > 0; });
    return out;
  }

  // Runs posted main-thread steps until `done` holds (bounded, so a fault fails instead of
  // hanging).
  template <class F>
  bool pump_until(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (app.main.run_pending() == 0) std::this_thread::yield();
    }
    return true;
  }

  shell::fake::FakeApp app;
};

}  // namespace quillet::app::testing
