#pragma once

// An unbounded multi-producer, single-consumer channel. Values are never dropped by closing:
// once every sender is gone, the receiver still drains what was sent and then gets `kClosed`.
// Thread-safe.

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/oneshot.h"
#include "runtime/task.h"

namespace quillet::rt {

template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> values;
    size_t senders = 0;
    std::shared_ptr<detail::Slot<bool>> waiter;

    void wake() {
      if (waiter) std::exchange(waiter, nullptr)->finish(true);
    }
    bool ready() const { return !values.empty() || senders == 0; }
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {
      std::lock_guard lock(m_state->mutex);
      ++m_state->senders;
    }
    Sender(const Sender& other) : Sender(other.m_state) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
      if (!m_state) return;
      std::lock_guard lock(m_state->mutex);
      if (--m_state->senders == 0) m_state->wake();
    }

    void send(T value) {
      std::lock_guard lock(m_state->mutex);
      m_state->values.push_back(std::move(value));
      m_state->wake();
    }

   private:
    std::shared_ptr<State> m_state;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    Task<std::expected<T, RecvError>> receive() {
      for (;;) {
        if (auto ready = try_receive()) co_return std::move(*ready);
        auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
          std::lock_guard lock(m_state->mutex);
          if (m_state->ready()) {
            slot->finish(true);
          } else {
            m_state->waiter = std::move(slot);
          }
        };
        // Named, not temporary: g++ 12 destroys a temporary lambda in a co_await twice.
        co_await detail::suspend<bool>(std::move(enqueue));
      }
    }

    // Waits at most `timeout` for a value; `kTimedOut` when none came.
    Task<std::expected<T, RecvError>> receive_for(Duration timeout) {
      if (auto ready = try_receive()) co_return std::move(*ready);
      auto enqueue = [this](std::shared_ptr<detail::Slot<bool>> slot) {
        std::lock_guard lock(m_state->mutex);
        if (m_state->ready()) {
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
      if (auto ready = try_receive()) co_return std::move(*ready);
      co_return std::unexpected(RecvError::kTimedOut);
    }

    // A value, or kClosed once all senders are gone and nothing is left; nothing while empty.
    std::optional<std::expected<T, RecvError>> try_receive() {
      std::lock_guard lock(m_state->mutex);
      if (!m_state->values.empty()) {
        T v = std::move(m_state->values.front());
        m_state->values.pop_front();
        return std::expected<T, RecvError>(std::move(v));
      }
      if (m_state->senders == 0) {
        return std::expected<T, RecvError>(std::unexpected(RecvError::kClosed));
      }
      return std::nullopt;
    }

   private:
    std::shared_ptr<State> m_state;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    Sender sender(state);
    return {std::move(sender), Receiver(state)};
  }
};

}  // namespace quillet::rt
