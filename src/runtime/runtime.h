#pragma once

// The asynchronous runtime: a worker pool for tasks and a blocking pool for waits that must
// poll or call blocking APIs. Tasks are Asio coroutines (`Task<T>`). Thread-safe.
//
// What a worker readies (a task it spawns, a waiter it wakes, an expired timer) queues behind its
// current step and wakes no other worker; work from outside the pool (the main thread, the
// blocking pool) wakes an idle one. So a step must never wait for another step: only the
// blocking pool may block.

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/diagnostics.h"
#include "runtime/task.h"

namespace quillet::rt {

class Runtime {
 public:
  explicit Runtime(unsigned workers = default_workers(), unsigned blocking = 4);
  ~Runtime() { shutdown(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return m_workers.get_executor(); }
  Executor blocking_executor() { return m_blocking.get_executor(); }

  // Starts a detached task. An exception that escapes it is written as a diagnostic.
  template <class T>
  void spawn(Task<T> task) {
    asio::co_spawn(m_workers.get_executor(), std::move(task),
                   [](std::exception_ptr error, auto&&...) {
                     if (error) diagnostic("background task failed: " + describe(error));
                   });
  }

  // Runs `task` to its end and answers its value, blocking the calling thread. For the main
  // thread's waits before and during setup; never call it from a worker.
  // A promise of our own, not asio::use_future: that one completes through Asio's system
  // context, which starts two idle threads per core.
  template <class T>
  T block_on(Task<T> task) {
    std::promise<T> done;
    auto answer = done.get_future();
    asio::co_spawn(m_workers.get_executor(), std::move(task),
                   [&done](std::exception_ptr error, auto&&... value) {
                     if (error) {
                       done.set_exception(error);
                     } else {
                       done.set_value(std::forward<decltype(value)>(value)...);
                     }
                   });
    return answer.get();
  }

  // Runs `f` on the blocking pool; the task resumes on its own executor with the result, after
  // `f` and what it captured are destroyed (on the blocking pool).
  // Not a coroutine itself: g++ 12 destroys a coroutine's by-value callable parameter, and a
  // temporary capturing lambda inside co_await, twice. co_spawn keeps the named body alive, and
  // use_awaitable resumes the caller on its own executor. co_spawn destroys the body only after
  // it has handed the result on, so the caller could resume while the captures still lived: the
  // body moves `f` into a local of its own frame, which ends before the result is handed on.
  template <class F>
  Task<std::invoke_result_t<F>> run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    auto body = [slot = std::optional<F>(std::move(f))]() mutable -> Task<R> {
      F callable = std::move(*slot);
      slot.reset();
      co_return callable();
    };
    return asio::co_spawn(m_blocking.get_executor(), std::move(body), asio::use_awaitable);
  }

  // Stops both pools and joins their threads; pending tasks are dropped.
  void shutdown();

  // Two workers carry this program's work (short database statements and timers).
  static unsigned default_workers() { return 2; }

  static std::string describe(std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown exception";
    }
  }

 private:
  // An io_context run by named threads of its own until `stop`.
  class Pool {
   public:
    // `concurrency_hint` 1 keeps Asio from waking a second thread for every handler it readies,
    // which is what makes a timer's expiry wake one worker instead of all of them in turn.
    Pool(int concurrency_hint, unsigned threads, const char* name);
    asio::io_context::executor_type get_executor() { return m_context.get_executor(); }
    void stop();
    void join();

   private:
    asio::io_context m_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_keep;
    std::vector<std::thread> m_threads;
  };

  Pool m_workers;
  Pool m_blocking;
};

}  // namespace quillet::rt
