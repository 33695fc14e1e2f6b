#pragma once

// The asynchronous runtime's vocabulary: coroutine tasks on standalone Asio, and the one
// suspension helper every primitive in this folder is built on. Most of the program reaches Asio
// through this header, so it takes only the pieces its own code uses (never <asio.hpp>); a file
// that spawns, runs a context or blocks on a future includes those pieces itself, or
// runtime/runtime.h.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace quillet::rt {

template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;
using Duration = std::chrono::steady_clock::duration;

// Suspends the calling task for `d` (a steady timer on the task's own executor).
inline Task<void> sleep_for(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

// Resumes one suspended task with a value, from any thread. Completion is posted to the task's
// executor, so the caller never runs the task inline (and may hold its own lock meanwhile).
template <class V>
using Resume = std::move_only_function<void(V)>;

// A suspended task queued inside a primitive. `done` is guarded by the primitive's mutex: the
// first of grant and time-out wins.
template <class V>
struct Slot {
  Resume<V> resume;
  bool done = false;

  // Completes the slot unless it already was; answers whether this call did it.
  bool finish(V value) {
    if (done) return false;
    done = true;
    auto resume_now = std::move(resume);
    resume_now(std::move(value));
    return true;
  }
};

template <class V, class Handler>
Resume<V> make_resume(Handler&& handler) {
  auto work = asio::make_work_guard(asio::get_associated_executor(handler));
  return [h = std::forward<Handler>(handler), work = std::move(work)](V value) mutable {
    auto ex = work.get_executor();
    asio::post(ex,
               [h = std::move(h), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
  };
}

// Suspends until the slot handed to `enqueue` is finished. `enqueue` runs synchronously when
// the returned awaitable is awaited. Not a coroutine itself: g++ 12 mishandles by-value
// callable parameters of coroutines, so the callables travel inside the initiation instead.
template <class V, class Enqueue>
Task<V> suspend(Enqueue enqueue) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(V)>(
      [](auto handler, Enqueue enqueue) {
        auto slot = std::make_shared<Slot<V>>();
        slot->resume = make_resume<V>(std::move(handler));
        enqueue(std::move(slot));
      },
      asio::use_awaitable, std::move(enqueue));
}

// As `suspend`, but after `timeout` calls `expire(slot)`, which finishes the slot with its
// time-out value if nothing else did. `expire` must keep what it touches alive (capture shared
// state), since it may run after the task resumed.
template <class V, class Enqueue, class Expire>
Task<V> suspend_for(Duration timeout, Enqueue enqueue, Expire expire) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(V)>(
      [timeout](auto handler, Enqueue enqueue, Expire expire) {
        auto timer =
            std::make_shared<asio::steady_timer>(asio::get_associated_executor(handler), timeout);
        auto slot = std::make_shared<Slot<V>>();
        slot->resume = make_resume<V>(std::move(handler));
        enqueue(slot);
        timer->async_wait([timer, slot, expire = std::move(expire)](
                              const asio::error_code&) mutable { expire(slot); });
      },
      asio::use_awaitable, std::move(enqueue), std::move(expire));
}

}  // namespace detail
}  // namespace quillet::rt
