/*
 * Turns the single goal row and the single stage row into records. Two fixed queries are built
 * once from the shared column lists, and the connection readers unpack the result by position.
 * `load_focus_rows` combines both readers, and the pool tasks acquire a connection and delegate to
 * them.
 */
#include "focus/focus_store.h"

#include <string>

#include "db/connection.h"
#include "db/pool.h"

namespace quillet::focus {
namespace {

// The text depends on the column list in the header, whose order must match the types and names in
// `read_focus_goal`. A column added or moved there has to be changed here too.
const std::string kGoalQuery =
    std::string("SELECT ") + kGoalColumns + " FROM focus_goal_runtime WHERE singleton_id = 1";
const std::string kStageQuery =
    std::string("SELECT ") + kStageColumns + " FROM focus_runtime WHERE singleton_id = 1";

}  // namespace

Result<std::optional<FocusGoal>> read_focus_goal(db::Connection& connection) {
  auto row =
      TRY((connection.fetch_optional<std::optional<std::string>, int64_t, int64_t, std::string,
                                     std::string, std::optional<std::string>>(kGoalQuery)));
  if (!row) return std::optional<FocusGoal>{};
  // Bound by position, not by column name: swapping the two neighbouring integers, target and
  // focused, would still compile and silently exchange them.
  auto& [title, target, focused, status, started_at, completed_at] = *row;
  return std::optional<FocusGoal>(FocusGoal{std::move(title), target, focused, std::move(status),
                                            std::move(started_at), std::move(completed_at)});
}

Result<std::optional<FocusRuntime>> read_focus_runtime_in(db::Connection& connection) {
  auto row = TRY(
      (connection.fetch_optional<std::string, std::string, int64_t, int64_t, std::optional<int64_t>,
                                 std::string, std::optional<std::string>>(kStageQuery)));
  if (!row) return std::optional<FocusRuntime>{};
  // The deadline is optional because a paused or completed stage has none. Duration and remaining
  // are both plain integers, so their order matters as well.
  auto& [mode, status, duration, remaining, deadline, started_at, completed_at] = *row;
  return std::optional<FocusRuntime>(FocusRuntime{std::move(mode), std::move(status), duration,
                                                  remaining, deadline, std::move(started_at),
                                                  std::move(completed_at)});
}

// A failed goal read ends the call before the stage is asked for; a missing goal does not.
Result<FocusState> load_focus_rows(db::Connection& connection) {
  auto goal = TRY(read_focus_goal(connection));
  auto stage = TRY(read_focus_runtime_in(connection));
  return FocusState{std::move(goal), std::move(stage)};
}

rt::Task<Result<std::optional<FocusRuntime>>> read_focus_runtime(std::shared_ptr<db::DbPool> pool) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return read_focus_runtime_in(**connection);
}

rt::Task<Result<FocusState>> load_focus_state(std::shared_ptr<db::DbPool> pool) {
  auto connection = co_await pool->acquire();
  if (!connection) co_return std::unexpected(connection.error());
  co_return load_focus_rows(**connection);
}

}  // namespace quillet::focus
