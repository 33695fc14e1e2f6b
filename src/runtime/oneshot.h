#pragma once

// A one-shot channel: one value from one sender to one receiver. A sender dropped without
// sending closes the channel, and the receiver then gets `Closed`. Thread-safe.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/task.h"

namespace quillet::rt {

enum class RecvError { kClosed, kTimedOut };

inline const char* describe(RecvError e) {
  return e == RecvError::kClosed ? "channel closed" : "timed out";
}

template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;
    std::shared_ptr<detail::Slot<bool>> waiter;

    void complete() {
      if (waiter) std::exchange(waiter, nullptr)->finish(true);
    }
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() { close(); }

    // Delivers the value; answers false when it was already sent or the sender moved from.
    bool send(T value) {
      if (!m_state) return false;
      auto state = std::move(m_state);
      std::lock_guard lock(state->mutex);
      state->value = std::move(value);
      state->complete();
      return true;
    }

   private:
    void close() {
      if (!m_state) return;
      auto state = std::move(m_state);
      std::lock_guard lock(state->mutex);
      state->closed = true;
      state->complete();
    }
    std::shared_ptr<State> m_state;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    Task<std::expected<T, RecvError>> receive() {
      if (auto ready = poll()) co_return std::move(*ready);
      auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
        std::lock_guard lock(m_state->mutex);
        if (m_state->value || m_state->closed) {
          slot->finish(true);
        } else {
          m_state->waiter = std::move(slot);
        }
      };
      // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
      co_await detail::suspend<bool>(std::move(enqueue));
      co_return *poll();
    }

    Task<std::expected<T, RecvError>> receive_for(Duration timeout) {
      if (auto ready = poll()) co_return std::move(*ready);
      auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
        std::lock_guard lock(m_state->mutex);
        if (m_state->value || m_state->closed) {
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
      co_await detail::suspend_for<bool>(timeout, std::move(enqueue), std::move(expire));
      if (auto ready = poll()) co_return std::move(*ready);
      co_return std::unexpected(RecvError::kTimedOut);
    }

    // The value or the closure if either has arrived; nothing while still pending.
    std::optional<std::expected<T, RecvError>> poll() {
      std::lock_guard lock(m_state->mutex);
      if (m_state->value) {
        auto v = std::move(*m_state->value);
        m_state->value.reset();
        m_state->closed = true;  // a one-shot gives its value once
        return std::expected<T, RecvError>(std::move(v));
      }
      if (m_state->closed) return std::expected<T, RecvError>(std::unexpected(RecvError::kClosed));
      return std::nullopt;
    }

   private:
    std::shared_ptr<State> m_state;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace quillet::rt
