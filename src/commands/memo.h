#pragma once

// The six memo commands. Reads (`list_memos`, `get_memo`) take no update-guard share and keep
// answering during an update preparation; `create_memo` and `delete_memo` take the guard's read
// share, `update_memo_meta` and `save_memo_content` pass `guard_memo_write` (a write carrying an
// update request id only from the window "memo-" + id). Every successful write sends
// "memo:changed" {id, kind} after its commit and before its answer. A command whose memo is not
// stored is refused with "memo not found: <id>" coded "memo-not-found".

#include <cstdint>
#include <optional>
#include <string>

#include "commands/access.h"
#include "runtime/task.h"
#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> list_memos(Call call);
rt::Task<Answer> get_memo(Call call);
rt::Task<Answer> create_memo(Call call);
rt::Task<Answer> delete_memo(Call call);
rt::Task<Answer> update_memo_meta(Call call);
rt::Task<Answer> save_memo_content(Call call);

// The write access of the two memo edits: their guard admits the memo's own window during an
// update preparation when it carries the preparation's request id.
rt::Task<Access> memo_write_access(const Call& call, std::optional<uint64_t> request_id,
                                   std::string memo_id);

}  // namespace quillet::commands
