#pragma once

// How a command coroutine reads: decode its arguments, take the access it needs, run the body,
// announce. `CO_TRY` answers the first failure as the rejection; `write_access` is the access of
// every writing command (a share of the update guard, then the pool).

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "commands/pooled.h"
#include "db/pool.h"
#include "runtime/task.h"
#include "shell/command.h"
#include "update_guard/update_guard.h"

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

namespace quillet::commands {

// What a writing command holds for its whole body: the guard's share, which keeps an update
// from installing under the write, and the pool. Dropped with the command's frame.
struct WriteAccess {
  update_guard::WriteShare share;
  std::shared_ptr<db::DbPool> pool;
};

using Access = std::expected<WriteAccess, std::string>;

// The guard first, then the pool: an update in preparation refuses before anything else is
// looked up. Await it into a named value and take it with `CO_TRY`.
rt::Task<Access> write_access(const Call& call);

// The same for the two memo writes, whose guard admits the memo's own window during a
// preparation when it carries the preparation's request id.
rt::Task<Access> memo_write_access(const Call& call, std::optional<uint64_t> request_id,
                                   std::string memo_id);

}  // namespace quillet::commands
