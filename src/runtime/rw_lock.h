#pragma once

// A fair asynchronous readers-writer lock. Requests are served in arrival order: a reader that
// asks while a writer waits queues behind that writer, so writers never starve. At most
// `max_readers` read shares are held at once. Thread-safe; guards release on destruction.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/task.h"

namespace quillet::rt {

class AsyncRwLock {
  struct State;

 public:
  static constexpr uint32_t kDefaultMaxReaders = (1u << 29) - 1;

  enum class Kind { kRead, kWrite };

  class Guard {
   public:
    Guard() = default;
    Guard(std::shared_ptr<State> state, Kind kind) : m_state(std::move(state)), m_kind(kind) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_kind = other.m_kind;
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (auto state = std::move(m_state)) state->release(m_kind);
    }
    explicit operator bool() const { return m_state != nullptr; }
    Kind kind() const { return m_kind; }

   private:
    std::shared_ptr<State> m_state;
    Kind m_kind = Kind::kRead;
  };

  explicit AsyncRwLock(uint32_t max_readers = kDefaultMaxReaders)
      : m_state(std::make_shared<State>(max_readers)) {}

  Task<Guard> read() { return acquire(Kind::kRead); }
  Task<Guard> write() { return acquire(Kind::kWrite); }

  // As read()/write(), but gives up after `timeout`; the answer is then empty.
  Task<std::optional<Guard>> read_for(Duration timeout) {
    return acquire_for(Kind::kRead, timeout);
  }
  Task<std::optional<Guard>> write_for(Duration timeout) {
    return acquire_for(Kind::kWrite, timeout);
  }

  // A share granted now, or nothing. Never jumps the queue.
  std::optional<Guard> try_read() { return try_acquire(Kind::kRead); }
  std::optional<Guard> try_write() { return try_acquire(Kind::kWrite); }

  uint32_t readers() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->readers;
  }
  bool write_locked() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->writer;
  }
  size_t waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
  }

 private:
  using SlotPtr = std::shared_ptr<detail::Slot<bool>>;

  struct Waiter {
    Kind kind;
    SlotPtr slot;
  };

  struct State {
    explicit State(uint32_t max) : max_readers(max) {}

    mutable std::mutex mutex;
    const uint32_t max_readers;
    uint32_t readers = 0;
    bool writer = false;
    std::deque<Waiter> queue;

    // Caller holds the mutex. Grants only when nobody queues ahead.
    bool grant_now(Kind kind) {
      if (!queue.empty()) return false;
      return take(kind);
    }
    bool take(Kind kind) {
      if (kind == Kind::kWrite) {
        if (writer || readers != 0) return false;
        writer = true;
        return true;
      }
      if (writer || readers >= max_readers) return false;
      ++readers;
      return true;
    }
    // Caller holds the mutex: grants queued requests from the front while they fit.
    void wake() {
      while (!queue.empty()) {
        auto& front = queue.front();
        if (front.slot->done) {
          queue.pop_front();
          continue;
        }
        if (!take(front.kind)) return;
        auto slot = std::move(front.slot);
        queue.pop_front();
        slot->finish(true);
      }
    }
    void release(Kind kind) {
      std::lock_guard lock(mutex);
      if (kind == Kind::kWrite) {
        writer = false;
      } else {
        --readers;
      }
      wake();
    }
    // A timed-out request leaves the queue; readers behind a departed writer may now go.
    void expire(const SlotPtr& slot) {
      std::lock_guard lock(mutex);
      if (!slot->finish(false)) return;
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->slot == slot) {
          queue.erase(it);
          break;
        }
      }
      wake();
    }
  };

  Task<Guard> acquire(Kind kind) {
    if (auto now = try_acquire(kind)) co_return std::move(*now);
    auto enqueue = [this, kind](SlotPtr slot) {
      std::lock_guard lock(m_state->mutex);
      if (m_state->grant_now(kind)) {
        slot->finish(true);
      } else {
        m_state->queue.push_back({kind, std::move(slot)});
      }
    };
    // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
    co_await detail::suspend<bool>(std::move(enqueue));
    co_return Guard(m_state, kind);
  }

  Task<std::optional<Guard>> acquire_for(Kind kind, Duration timeout) {
    if (auto now = try_acquire(kind)) co_return std::move(*now);
    auto enqueue = [this, kind](SlotPtr slot) {
      std::lock_guard lock(m_state->mutex);
      if (m_state->grant_now(kind)) {
        slot->finish(true);
      } else {
        m_state->queue.push_back({kind, std::move(slot)});
      }
    };
    auto expire = [state = m_state](const SlotPtr& slot) { state->expire(slot); };
    // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
    const bool granted =
        co_await detail::suspend_for<bool>(timeout, std::move(enqueue), std::move(expire));
    if (!granted) co_return std::nullopt;
    co_return Guard(m_state, kind);
  }

  std::optional<Guard> try_acquire(Kind kind) {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->grant_now(kind)) return std::nullopt;
    return Guard(m_state, kind);
  }

  std::shared_ptr<State> m_state;
};

}  // namespace quillet::rt
