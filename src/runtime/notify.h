#pragma once

// Wakes one waiting task. A notification with nobody waiting is kept as a single permit, so the
// next wait returns at once; further notifications before that wait add nothing. Thread-safe.

#include <memory>
#include <mutex>

#include "runtime/task.h"

namespace quillet::rt {

class Notify {
  struct State {
    std::mutex mutex;
    bool permit = false;
    std::shared_ptr<detail::Slot<bool>> waiter;
  };

 public:
  Notify() : m_state(std::make_shared<State>()) {}

  void notify_one() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->waiter) {
      std::exchange(m_state->waiter, nullptr)->finish(true);
    } else {
      m_state->permit = true;
    }
  }

  Task<void> notified() {
    auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
      std::lock_guard lock(m_state->mutex);
      if (std::exchange(m_state->permit, false)) {
        slot->finish(true);
      } else {
        m_state->waiter = std::move(slot);
      }
    };
    // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
    co_await detail::suspend<bool>(std::move(enqueue));
  }

  // Waits at most `timeout`; answers whether a notification came.
  Task<bool> notified_for(Duration timeout) {
    auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
      std::lock_guard lock(m_state->mutex);
      if (std::exchange(m_state->permit, false)) {
        slot->finish(true);
      } else {
        m_state->waiter = std::move(slot);
      }
    };
    auto expire = [state = m_state](const std::shared_ptr<detail::Slot<bool>>& slot) {
      std::lock_guard lock(state->mutex);
      if (slot->finish(false) && state->waiter == slot) state->waiter = nullptr;
    };
    // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
    co_return co_await detail::suspend_for<bool>(timeout, std::move(enqueue), std::move(expire));
  }

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace quillet::rt
