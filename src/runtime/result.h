#pragma once

// Errors as values at module boundaries. `Result<T>` carries either the value or an `Error`
// whose message is the text a caller shows or passes on unchanged.

#include <expected>
#include <string>
#include <utility>

namespace quillet {

struct Error {
  // Free-form code for callers that branch on the kind of failure; 0 when there is none.
  int code = 0;
  std::string message;

  static Error of(std::string message, int code = 0) { return Error{code, std::move(message)}; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace quillet

// Propagates the error of an expected-like expression, otherwise yields its value (void allowed).
// g++ 12's std::expected has no and_then, so this statement expression stands in for it.
#define QUILLET_TRY_CONCAT_(a, b) a##b
#define QUILLET_TRY_NAME_(line) QUILLET_TRY_CONCAT_(quillet_try_, line)
#define TRY(...)                                                              \
  __extension__({                                                             \
    auto&& QUILLET_TRY_NAME_(__LINE__) = (__VA_ARGS__);                       \
    if (!QUILLET_TRY_NAME_(__LINE__)) {                                       \
      return std::unexpected(std::move(QUILLET_TRY_NAME_(__LINE__)).error()); \
    }                                                                         \
    std::move(QUILLET_TRY_NAME_(__LINE__)).value();                           \
  })
