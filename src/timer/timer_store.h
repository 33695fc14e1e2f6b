#pragma once

// The timer definitions in the `timers` table. Plain functions on a connection the caller
// holds; failures are the database layer's text. The caller validates ids first.

#include <optional>
#include <string>
#include <vector>

#include "runtime/result.h"
#include "timer/timer_view.h"

namespace quillet::db {
class Connection;
}

namespace quillet::timer {

// The row of the id, or none.
[[nodiscard]] Result<std::optional<TimerDefinition>> find_timer(db::Connection& connection,
                                                                const std::string& id);
// The row of the id; none fails with "timer not found: <id>".
[[nodiscard]] Result<TimerDefinition> load_timer(db::Connection& connection, const std::string& id);
// Every row, oldest first (insertion order within a second).
[[nodiscard]] Result<std::vector<TimerDefinition>> list_timer_definitions(
    db::Connection& connection);

[[nodiscard]] Result<> insert_timer(db::Connection& connection, const TimerDefinition& definition);
// Whether a row had that id.
[[nodiscard]] Result<bool> update_timer_row(db::Connection& connection,
                                            const TimerDefinition& definition);
[[nodiscard]] Result<bool> delete_timer_row(db::Connection& connection, const std::string& id);

}  // namespace quillet::timer
