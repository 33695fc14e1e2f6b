/*
 * Reads wall and steady time from the system, or from atomic counters that a test moves by hand.
 */
#include "runtime/clock.h"

#include <limits>

namespace quillet {

Result<int64_t> SystemClock::now_epoch_ms() const {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  // Checked before the cast, which truncates toward zero: half a millisecond before 1970 would
  // otherwise pass as 0.
  if (since.count() < 0) return fail(kClockOutOfRange);
  const auto ms = duration_cast<milliseconds>(since).count();
  if (ms < 0 || ms > std::numeric_limits<int64_t>::max()) return fail(kClockOutOfRange);
  return static_cast<int64_t>(ms);
}

SteadyTime SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

Result<int64_t> ManualClock::now_epoch_ms() const {
  if (m_out_of_range) return fail(kClockOutOfRange);
  return m_epoch_ms.load();
}

SteadyTime ManualClock::steady_now() const {
  return SteadyTime{} + std::chrono::milliseconds(m_steady_ms.load());
}

// Two separate atomic additions, so a concurrent reader may see one reading moved before the
// other.
void ManualClock::advance(std::chrono::milliseconds by) {
  m_epoch_ms += by.count();
  m_steady_ms += by.count();
}

}  // namespace quillet
