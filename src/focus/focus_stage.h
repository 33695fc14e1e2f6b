#pragma once

// The shared operations on the stage row: completion at the deadline, clearing, the pause at a
// given moment and the start-up restore. None of them sends an event; each caller announces
// what it did. Every change repeats in its WHERE clause what was read or expected, so a
// statement that touches no row means somebody else changed the row first.
//
// Each operation exists on a connection the caller holds (`…_on`, run on the caller's thread;
// the completion and the clearing open their own transaction on it) and as a task on the pool.
// Failures are the texts quoted below or the database layer's own text.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "focus/focus_records.h"
#include "runtime/result.h"
#include "runtime/task.h"

namespace quillet::db {
class Connection;
class DbPool;
}  // namespace quillet::db

namespace quillet::focus {

// The code of a pause failure whose pause was stored although the state could not be read back
// afterwards: callers still announce the pause.
inline constexpr int kPauseStoredButUnread = -1001;

// "focus deadline has already been reached".
const char* focus_deadline_reached_error();

// Records a running stage whose deadline is at or before `now_ms`, in one transaction: the
// session row (focus stages only), the goal's progress and the stage's completed status commit
// together. None when nothing is due or the stage changed under the call.
[[nodiscard]] Result<std::optional<FocusStageCompletion>> complete_focus_stage_on(
    db::Connection& connection, int64_t now_ms);
rt::Task<Result<std::optional<FocusStageCompletion>>> complete_focus_stage(
    std::shared_ptr<db::DbPool> pool, int64_t now_ms);

enum class ClearTarget {
  kActive,     // cancel: the stage must be running or paused
  kCompleted,  // clear: the stage must be completed while the goal is still active
};

// Deletes the stage row in one transaction; answers the stage and goal as they were read.
[[nodiscard]] Result<std::pair<FocusRuntime, FocusGoal>> clear_focus_runtime_on(
    db::Connection& connection, ClearTarget target);
rt::Task<Result<std::pair<FocusRuntime, FocusGoal>>> clear_focus_runtime(
    std::shared_ptr<db::DbPool> pool, ClearTarget target);

// Pauses the running stage at `at` with the seconds left rounded up, without a transaction, and
// answers the state read afterwards (failing with code kPauseStoredButUnread when only that
// read failed).
[[nodiscard]] Result<FocusState> pause_focus_runtime_on(db::Connection& connection, int64_t at);
rt::Task<Result<FocusState>> pause_focus_runtime(std::shared_ptr<db::DbPool> pool, int64_t at);

// Settles a stage left running by the last process: paused with the time left at its last
// heartbeat, or completed (at the heartbeat) when that heartbeat had reached the deadline.
// Paused and completed stages are left alone.
[[nodiscard]] Result<FocusRestoreOutcome> restore_focus_runtime_on(db::Connection& connection);
rt::Task<Result<FocusRestoreOutcome>> restore_focus_runtime(std::shared_ptr<db::DbPool> pool);

// The focus save of the coordinated exit and of the update installation, at `now`: a running
// stage whose deadline has come is completed, any other running stage is paused; a missing,
// paused or completed stage needs nothing. Answers whether a stage was changed.
[[nodiscard]] Result<bool> save_focus_for_shutdown_on(db::Connection& connection, int64_t now);
rt::Task<Result<bool>> save_focus_for_shutdown(std::shared_ptr<db::DbPool> pool, int64_t now);

}  // namespace quillet::focus
