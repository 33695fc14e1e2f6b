#pragma once

// Reads of the focus goal and the current stage, on a connection the caller holds (also one in
// an open transaction) or on the pool. A missing row is none, never a failure; a failure is the
// database layer's error text.
//
// Threads: the connection variants run on the caller's thread; the pool variants are tasks.

#include <memory>
#include <optional>

#include "focus/focus_records.h"
#include "runtime/result.h"
#include "runtime/task.h"

namespace quillet::db {
class Connection;
class DbPool;
}  // namespace quillet::db

namespace quillet::focus {

inline constexpr const char* kGoalColumns =
    "title, target_focus_seconds, focused_seconds, status, started_at, completed_at";
inline constexpr const char* kStageColumns =
    "mode, status, duration_seconds, remaining_seconds, deadline_epoch_ms, started_at, "
    "completed_at";

[[nodiscard]] Result<std::optional<FocusGoal>> read_focus_goal(db::Connection& connection);
[[nodiscard]] Result<std::optional<FocusRuntime>> read_focus_runtime_in(db::Connection& connection);
// The goal and then the stage on one connection (one snapshot inside a transaction).
[[nodiscard]] Result<FocusState> load_focus_rows(db::Connection& connection);

// The stage on a pooled connection, outside any transaction.
rt::Task<Result<std::optional<FocusRuntime>>> read_focus_runtime(std::shared_ptr<db::DbPool> pool);
// The goal and then the stage, two statements on the pool without a transaction.
rt::Task<Result<FocusState>> load_focus_state(std::shared_ptr<db::DbPool> pool);

}  // namespace quillet::focus
