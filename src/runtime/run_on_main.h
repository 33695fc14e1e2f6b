#pragma once

// The hand-off from a command task to the main thread: runs `step` there and resumes with its
// answer (a value or a rejection text). A step dropped without answering rejects with
// "channel closed". Used by the game-mode, window-pin, window-chrome and companion commands.

#include <expected>
#include <string>
#include <type_traits>

#include "runtime/main_thread.h"
#include "runtime/on_main.h"

namespace quillet::rt {

template <class T>
struct IsExpectedText : std::false_type {};
template <class V>
struct IsExpectedText<std::expected<V, std::string>> : std::true_type {
  using Value = V;
};

template <class F, class R = std::invoke_result_t<F>>
requires IsExpectedText<R>::value Task<R> run_on_main_thread(MainThread& main, F step) {
  auto answered = co_await on_main(main, std::move(step));
  if (!answered) co_return std::unexpected(std::move(answered).error());
  co_return std::move(*answered);
}

}  // namespace quillet::rt
