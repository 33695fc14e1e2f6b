#pragma once

// Usage sessions: the running session counts active time per UTC+9 day once a second, is
// flushed to the outbox at its first counted tick and then every 60 s, and ends (with a final
// flush) when the count can no longer be trusted. The decisions are functions of the tick's
// inputs; `run_usage_session` is the thin loop around them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"
#include "usage_analytics/usage_analytics.h"

namespace quillet::shell {
class App;
}

namespace quillet::usage_analytics {

UsageSession new_usage_session(std::string install_id, std::string version, int64_t now_ms);

// Adds `gap_ms` (1 to 5,000) of counted time, split at UTC+9 midnights.
void add_counted_time(UsageSession& session, int64_t gap_ms);

// Raises seq, sets ended, gives one report per day entry and keeps only the current day.
std::vector<Report> take_session_reports(UsageSession& session, bool ended);

// Flushes the session (if any) through `store_usage_report`. Caller holds the lock. Blocking.
[[nodiscard]] Result<> enqueue_usage_report(UsageState& state, bool end_session, int64_t now_ms,
                                            SteadyTime steady_now);

struct TickInput {
  int64_t gap_ms = 0;
  int64_t now_ms = 0;  // 0 when the wall clock is before 1970 or out of range
  SteadyTime steady_now{};
  bool exit_busy = false;
  bool interrupted = false;
  bool locked = false;
  bool has_suspend_cell = true;
};

enum class TickFlush { kNone, kContinue, kEnd };

// Steps after the monitor poll: breaks the session, counts the gap, or creates a session; and
// says which flush the tick owes.
TickFlush plan_session_tick(UsageState& state, const TickInput& input, std::string_view version);

// The whole-millisecond gap between two steady instants (truncated).
int64_t gap_ms_between(SteadyTime from, SteadyTime to);

void spawn_usage_session(shell::App& app);
rt::Task<void> run_usage_session(shell::App& app);

// Writes the running session as ended before the process goes away, within 2 s including the
// wait for the lock; raises the consent epoch and signals the upload first. Never fails.
rt::Task<void> checkpoint_usage_session(shell::App& app);

}  // namespace quillet::usage_analytics
