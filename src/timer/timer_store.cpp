/*
 * Reads and writes timer definitions with one SQL statement per operation. A missing row is an
 * ordinary answer in find_timer, update_timer_row and delete_timer_row, and an error only in
 * load_timer. Live runs are not touched here, so a caller that changes or deletes a row must deal
 * with the timer's run separately.
 */
#include "timer/timer_store.h"

#include "db/connection.h"

namespace quillet::timer {

Result<std::optional<TimerDefinition>> find_timer(db::Connection& connection,
                                                  const std::string& id) {
  // The column order must match the type list and the binding below. The extra parentheses keep
  // the commas in the type list from splitting the TRY argument.
  auto row = TRY((connection.fetch_optional<std::string, std::string, int64_t>(
      "SELECT id, name, duration_seconds FROM timers WHERE id = ?1", id)));
  if (!row) return std::optional<TimerDefinition>{};
  auto& [row_id, name, duration] = *row;
  return std::optional<TimerDefinition>(
      TimerDefinition{std::move(row_id), std::move(name), duration});
}

Result<TimerDefinition> load_timer(db::Connection& connection, const std::string& id) {
  auto found = TRY(find_timer(connection, id));
  if (!found) return fail("timer not found: " + id);
  return std::move(*found);
}

Result<std::vector<TimerDefinition>> list_timer_definitions(db::Connection& connection) {
  auto rows = TRY((connection.fetch_all<std::string, std::string, int64_t>(
      "SELECT id, name, duration_seconds FROM timers ORDER BY created_at, rowid")));
  std::vector<TimerDefinition> out;
  out.reserve(rows.size());
  for (auto& [id, name, duration] : rows) out.push_back({std::move(id), std::move(name), duration});
  return out;
}

// Leaves created_at to the table, although list_timer_definitions sorts by it.
Result<> insert_timer(db::Connection& connection, const TimerDefinition& definition) {
  TRY(connection.execute("INSERT INTO timers (id, name, duration_seconds) VALUES (?1, ?2, ?3)",
                         definition.id, definition.name, definition.duration_seconds));
  return {};
}

Result<bool> update_timer_row(db::Connection& connection, const TimerDefinition& definition) {
  // The placeholders are numbered, so the id is bound first even though it stands last in the
  // statement.
  auto changes =
      TRY(connection.execute("UPDATE timers SET name = ?2, duration_seconds = ?3, updated_at = "
                             "CURRENT_TIMESTAMP WHERE id = ?1",
                             definition.id, definition.name, definition.duration_seconds));
  // Zero rows means that no row has the id; nothing is inserted in that case.
  return changes.rows_affected > 0;
}

Result<bool> delete_timer_row(db::Connection& connection, const std::string& id) {
  auto changes = TRY(connection.execute("DELETE FROM timers WHERE id = ?1", id));
  return changes.rows_affected > 0;
}

}  // namespace quillet::timer
