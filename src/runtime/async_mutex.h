#pragma once

// An asynchronous mutex: `co_await lock()` suspends the task (not the thread) until the mutex is
// free. Waiters are served first come, first served. Thread-safe.

#include <deque>
#include <mutex>

#include "runtime/task.h"

namespace quillet::rt {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* owner) : m_owner(owner) {}
    Guard(Guard&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_owner != nullptr) std::exchange(m_owner, nullptr)->unlock();
    }
    explicit operator bool() const { return m_owner != nullptr; }

   private:
    AsyncMutex* m_owner = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_locked) {
        m_locked = true;
        co_return Guard(this);
      }
    }
    auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
      std::lock_guard lock(m_mutex);
      if (!m_locked) {
        m_locked = true;
        slot->finish(true);
      } else {
        m_waiters.push_back(std::move(slot));
      }
    };
    // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
    co_await detail::suspend<bool>(std::move(enqueue));
    co_return Guard(this);
  }

  // The guard when the mutex is free now, else an empty guard.
  Guard try_lock() {
    std::lock_guard lock(m_mutex);
    if (m_locked) return Guard();
    m_locked = true;
    return Guard(this);
  }

 private:
  void unlock() {
    std::lock_guard lock(m_mutex);
    while (!m_waiters.empty()) {
      auto next = std::move(m_waiters.front());
      m_waiters.pop_front();
      if (next->finish(true)) return;  // ownership passes to it; m_locked stays true
    }
    m_locked = false;
  }

  std::mutex m_mutex;
  bool m_locked = false;
  std::deque<std::shared_ptr<detail::Slot<bool>>> m_waiters;
};

}  // namespace quillet::rt
