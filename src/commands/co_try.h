#pragma once

// A command's rejection, from an error, a text or a coded rejection, and `CO_TRY`, which answers
// a coroutine command's first failure as that rejection.

#include <expected>
#include <string>
#include <utility>

#include "runtime/result.h"
#include "shell/command.h"

namespace quillet::commands {

inline std::unexpected<std::string> reject(const Error& error) {
  return std::unexpected(error.message);
}
inline std::unexpected<std::string> reject(std::string text) {
  return std::unexpected(std::move(text));
}
inline std::unexpected<Rejection> reject(Rejection rejection) {
  return std::unexpected(std::move(rejection));
}

}  // namespace quillet::commands

// In a coroutine answering `Answer`: rejects with the error of an expected-like value (its text,
// or an `Error`'s message), otherwise takes its value out (void allowed). Give it a value already
// awaited (g++ 12 crashes on a `co_await` inside a statement expression), and use it as the whole
// initialiser of a declaration or right side of an assignment, or as a statement of its own;
// never inside a larger expression, whose other parts a rejection would leave half evaluated.
#define QUILLET_CO_TRY_CONCAT_(a, b) a##b
#define QUILLET_CO_TRY_NAME_(line) QUILLET_CO_TRY_CONCAT_(quillet_co_try_, line)
#define CO_TRY(...)                                                                             \
  __extension__({                                                                               \
    auto&& QUILLET_CO_TRY_NAME_(__LINE__) = (__VA_ARGS__);                                      \
    if (!QUILLET_CO_TRY_NAME_(__LINE__)) {                                                      \
      co_return ::quillet::commands::reject(std::move(QUILLET_CO_TRY_NAME_(__LINE__)).error()); \
    }                                                                                           \
    std::move(QUILLET_CO_TRY_NAME_(__LINE__)).value();                                          \
  })
