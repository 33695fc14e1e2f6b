#pragma once

// Runs a command task to its end while the test thread serves as the main thread, running the
// steps the task posts there. Bounded: a task that never finishes fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "runtime/runtime.h"
#include "shell/command.h"
#include "shell/fake/fake_app.h"

namespace quillet::testing {

template <class T>
T run_task(shell::fake::FakeApp& app, rt::Task<T> task) {
  auto future = asio::co_spawn(app.runtime().executor(), std::move(task), asio::use_future);
  for (int i = 0; i < 5000; ++i) {
    app.main.run_pending();
    if (future.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
      return future.get();
  }
  ADD_FAILURE() << "task did not finish";
  return future.get();
}

inline commands::Call make_call(shell::fake::FakeApp& app, std::string name, std::string label,
                                nlohmann::json args = nlohmann::json::object()) {
  return commands::Call{&app, std::move(name), std::move(label),
                        std::make_shared<const nlohmann::json>(std::move(args))};
}

}  // namespace quillet::testing
