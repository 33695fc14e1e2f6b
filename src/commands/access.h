#pragma once

// The access of every writing command: a share of the update guard, then the pool. A writing
// command reads decode (`CO_TRY`), `write_access`, body, announce.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "commands/co_try.h"
#include "db/pool.h"
#include "runtime/task.h"
#include "shell/command.h"
#include "update_guard/update_guard.h"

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

// The pool added to a share some other guard gave (the memo writes' own): the share's refusal
// stands, else the pool's lookup decides.
inline Access with_pool(const Call& call, update_guard::Outcome<update_guard::WriteShare> share) {
  if (!share) return std::unexpected(std::move(share).error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) return std::unexpected(std::move(pool).error());
  return WriteAccess{std::move(*share), std::move(*pool)};
}

}  // namespace quillet::commands
