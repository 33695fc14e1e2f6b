#pragma once

// The one place that reads time. Deadlines, ticks, back-offs and idle time take a `Clock&` so
// tests can pick the instant; `SystemClock` is the real one, `ManualClock` advances by hand.
// Every method may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "runtime/result.h"

namespace quillet {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr const char* kClockOutOfRange = "system time is out of supported range";

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall clock in milliseconds since the Unix epoch, or kClockOutOfRange for a clock set before
  // 1970 or beyond what a signed 64-bit millisecond count holds.
  [[nodiscard]] virtual Result<int64_t> now_epoch_ms() const = 0;
  // Monotonic time for waits and intervals.
  [[nodiscard]] virtual SteadyTime steady_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] Result<int64_t> now_epoch_ms() const override;
  [[nodiscard]] SteadyTime steady_now() const override;

  // The process-wide instance used outside tests.
  static const SystemClock& instance();
};

// A clock for tests: starts at the given instants and moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t epoch_ms = 1'700'000'000'000) : m_epoch_ms(epoch_ms) {}

  [[nodiscard]] Result<int64_t> now_epoch_ms() const override;
  [[nodiscard]] SteadyTime steady_now() const override;

  void set_epoch_ms(int64_t ms) { m_epoch_ms = ms; }
  // Moves both the wall and the steady reading forward.
  void advance(std::chrono::milliseconds by);
  // Makes now_epoch_ms fail, as a clock before 1970 would.
  void set_out_of_range(bool on) { m_out_of_range = on; }

 private:
  std::atomic<int64_t> m_epoch_ms;
  std::atomic<int64_t> m_steady_ms{1'000'000};
  std::atomic<bool> m_out_of_range{false};
};

}  // namespace quillet
