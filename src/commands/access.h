#pragma once

// The access of every writing command: a share of the update guard, then the pool. A writing
// command reads decode (`CO_TRY`), `write_access`, body, announce.

#include <expected>
#include <memory>
#include <optional>
#include <string>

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

// The same for the two memo writes, whose guard admits the memo's own window during a
// preparation when it carries the preparation's request id.
rt::Task<Access> memo_write_access(const Call& call, std::optional<uint64_t> request_id,
                                   std::string memo_id);

}  // namespace quillet::commands
