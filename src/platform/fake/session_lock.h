#pragma once

// A session lock set by hand, for tests: starts unlocked with a source present.

#include <atomic>

#include "platform/session_lock.h"

namespace quillet::platform::fake {

class FakeSessionLock final : public SessionLock {
 public:
  bool locked() const override { return m_source && m_locked; }
  bool has_source() const override { return m_source; }

  void set_locked(bool on) { m_locked = on; }
  // Without a source the lock is never reported, as on a machine without logind.
  void set_source(bool on) { m_source = on; }

 private:
  std::atomic<bool> m_locked{false};
  std::atomic<bool> m_source{true};
};

}  // namespace quillet::platform::fake
