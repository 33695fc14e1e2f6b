#pragma once

// Running a step on the main thread from a task and awaiting its result.

#include <expected>
#include <string>
#include <type_traits>

#include "runtime/main_thread.h"
#include "runtime/oneshot.h"
#include "runtime/task.h"

namespace quillet::rt {

// Runs `f` on the main thread and resumes with its result: inline when the task already runs
// there, else posted. A step that is dropped unrun answers kMainChannelClosed.
template <class F, class R = std::invoke_result_t<F>>
requires(!std::is_void_v<R>) Task<std::expected<R, std::string>> on_main(MainThread& main, F f) {
  if (main.is_current()) co_return f();
  auto [sender, receiver] = OneShot<R>::make();
  main.post([f = std::move(f), sender = std::move(sender)]() mutable { sender.send(f()); });
  auto result = co_await receiver.receive();
  if (!result) co_return std::unexpected(std::string(kMainChannelClosed));
  co_return std::move(*result);
}

}  // namespace quillet::rt
