#pragma once

// Waits for a state another thread brings about. The deadline is on the clock, not a count of
// sleeps, so a loaded machine gets the same time; a test checks the state it waited for after.

#include <chrono>
#include <thread>

namespace quillet::testing {

template <class Pred>
bool eventually(Pred&& done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace quillet::testing
