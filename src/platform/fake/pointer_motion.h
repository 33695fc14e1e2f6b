#pragma once

// A pointer for motion-watch tests: arming succeeds or fails as told, and the test says when the
// pointer moves.

#include "platform/pointer_motion.h"

namespace quillet::platform::fake {

class FakePointerMotionWatch final : public PointerMotionWatch {
 public:
  // Whether `arm` succeeds, and the descriptor it then answers (never read: the test fires it).
  bool supported = true;
  int descriptor = 42;
  // Set by the test: the watch breaks (its descriptor goes) and no longer arms.
  bool broken = false;
  int arms = 0;
  int takes = 0;

  bool arm() override {
    ++arms;
    if (!supported || broken) return false;
    m_armed = true;
    return true;
  }
  int fd() override { return arms > 0 && supported && !broken ? descriptor : -1; }
  bool take() override {
    ++takes;
    const bool moved = m_armed && m_moved;
    m_moved = false;
    if (moved) m_armed = false;
    return moved;
  }

  // The pointer moves: an armed watch reports it at the next `take`.
  void move() { m_moved = m_armed; }
  bool armed() const { return m_armed; }

 private:
  bool m_armed = false;
  bool m_moved = false;
};

}  // namespace quillet::platform::fake
