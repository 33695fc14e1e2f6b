#pragma once

// Runs a task on the fake app's runtime to its end while this (the main) thread serves the
// steps the task posts to the main thread.

#include <chrono>
#include <future>

#include "runtime/runtime.h"
#include "shell/fake/fake_app.h"

namespace quillet::testing {

template <class T>
T run_pumping(shell::fake::FakeApp& app, rt::Task<T> task) {
  auto future = asio::co_spawn(app.runtime().executor(), std::move(task), asio::use_future);
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    app.main.run_pending();
  }
  app.main.run_pending();
  return future.get();
}

}  // namespace quillet::testing
