#pragma once

// The hand-off from a command task to the main thread: runs `step` there and resumes with its
// answer (a value or a rejection text). A step dropped without answering rejects with
// "channel closed". Used by the game-mode, window-pin and companion commands.

#include <expected>
#include <string>
#include <type_traits>

#include "runtime/on_main.h"
#include "shell/app.h"

namespace quillet::game_mode {

template <class T>
struct IsExpectedText : std::false_type {};
template <class V>
struct IsExpectedText<std::expected<V, std::string>> : std::true_type {
  using Value = V;
};

template <class F, class R = std::invoke_result_t<F>>
requires IsExpectedText<R>::value rt::Task<R> run_on_main_thread(shell::App& app, F step) {
  auto answered = co_await rt::on_main(app.main_thread(), std::move(step));
  if (!answered) co_return std::unexpected(std::move(answered).error());
  co_return std::move(*answered);
}

}  // namespace quillet::game_mode
