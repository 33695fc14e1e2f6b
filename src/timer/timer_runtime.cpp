/*
 * Keeps the state machine of the timer runs: start stores a run, pause and resume switch it
 * between a deadline and a number of seconds left, and removal makes the timer ready again. Each
 * operation on the runtime takes the lock, checks the current status and changes the map before
 * the lock is released. The clock reading is passed in, and the arithmetic stops at the 64-bit
 * limits. Nothing here marks a run completed; that status is only read.
 */
#include "timer/timer_runtime.h"

#include <exception>
#include <limits>

namespace quillet::timer {

std::string_view timer_status_text(TimerStatus status) {
  switch (status) {
    case TimerStatus::kReady:
      return "ready";
    case TimerStatus::kRunning:
      return "running";
    case TimerStatus::kPaused:
      return "paused";
    case TimerStatus::kCompleted:
      return "completed";
  }
  return "ready";
}

// Records how many exceptions are already in flight, so a section opened during unwinding is not
// mistaken for one that failed.
TimerRuntime::Locked::Locked(TimerRuntime& runtime)
    : m_runtime(&runtime), m_lock(runtime.m_mutex), m_exceptions(std::uncaught_exceptions()) {}

// The moved-from object no longer owns the lock, so its destructor cannot poison the runtime.
TimerRuntime::Locked::Locked(Locked&& other) noexcept
    : m_runtime(other.m_runtime),
      m_lock(std::move(other.m_lock)),
      m_exceptions(other.m_exceptions) {}

TimerRuntime::Locked::~Locked() {
  // A section left by an exception may have changed the map half-way: keep it out of use.
  if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) m_runtime->m_poisoned = true;
}

Result<TimerRuntime::Locked> TimerRuntime::lock() {
  Locked locked(*this);
  // The flag is read once the mutex is held; on failure the local Locked releases it on return.
  if (m_poisoned) return fail(kTimerRuntimePoisoned);
  return locked;
}

Result<std::optional<TimerRun>> read_timer_run(TimerRuntime& runtime, const std::string& id) {
  auto locked = TRY(runtime.lock());
  auto it = locked->find(id);
  if (it == locked->end()) return std::optional<TimerRun>{};
  return std::optional<TimerRun>(it->second);
}

Result<TimerRun> start_timer_run(TimerRuntime& runtime, const std::string& id,
                                 int64_t duration_seconds, int64_t now) {
  auto locked = TRY(runtime.lock());
  // A completed run also blocks a start, so it has to be removed first.
  if (locked->contains(id)) return fail("timer " + id + " is not ready");
  TimerRun run{.deadline_epoch_ms = saturating_add(now, saturating_mul(duration_seconds, 1000)),
               .completed_at_epoch_ms = std::nullopt,
               .remaining_seconds = duration_seconds,
               .status = TimerStatus::kRunning};
  locked->emplace(id, run);
  return run;
}

Result<TimerRun> pause_timer_run(TimerRuntime& runtime, const std::string& id, int64_t now) {
  auto locked = TRY(runtime.lock());
  auto it = locked->find(id);
  if (it == locked->end() || it->second.status != TimerStatus::kRunning) {
    return fail("timer " + id + " is not running");
  }
  TimerRun& run = it->second;
  if (!run.deadline_epoch_ms) return fail("running timer " + id + " has no deadline");
  // With a deadline of 10,000 and now at 7,500, 2,500 ms are left and 3 seconds are stored. This
  // must come before the reset, which discards the deadline.
  run.remaining_seconds = seconds_left_rounded_up(*run.deadline_epoch_ms, now);
  run.deadline_epoch_ms.reset();
  run.status = TimerStatus::kPaused;
  return run;
}

Result<TimerRun> resume_timer_run(TimerRuntime& runtime, const std::string& id, int64_t now) {
  auto locked = TRY(runtime.lock());
  auto it = locked->find(id);
  if (it == locked->end() || it->second.status != TimerStatus::kPaused) {
    return fail("timer " + id + " is not paused");
  }
  TimerRun& run = it->second;
  // Counts from the rounded seconds: 3 seconds resumed at 20,000 give a deadline of 23,000, so a
  // pause can lengthen a run by a fraction of a second.
  run.deadline_epoch_ms = saturating_add(now, saturating_mul(run.remaining_seconds, 1000));
  run.status = TimerStatus::kRunning;
  return run;
}

Result<bool> remove_timer_run(TimerRuntime& runtime, const std::string& id) {
  auto locked = TRY(runtime.lock());
  return locked->erase(id) > 0;
}

Result<bool> has_active_timer(TimerRuntime& runtime) {
  auto locked = TRY(runtime.lock());
  for (const auto& [id, run] : locked.runs()) {
    if (run.status == TimerStatus::kRunning || run.status == TimerStatus::kPaused) return true;
  }
  return false;
}

// Takes the map itself, so the caller must already hold the lock if it belongs to a runtime. The
// ids are copied, which lets the caller erase those runs afterwards.
std::vector<std::string> collect_stale_completed_timers(const TimerRuns& runs, int64_t now) {
  std::vector<std::string> stale;
  for (const auto& [id, run] : runs) {
    // A run completed at 1,000 is kept at 10,999, where the difference is 9,999, and is stale from
    // 11,000.
    if (run.status == TimerStatus::kCompleted && run.completed_at_epoch_ms &&
        saturating_sub(now, *run.completed_at_epoch_ms) > 9'999) {
      stale.push_back(id);
    }
  }
  return stale;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    // A sum overflows only when both operands have the same sign, so the sign of b alone picks the
    // limit.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    // A difference overflows only when the signs differ, so a negative b means the result was too
    // large.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

int64_t saturating_mul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max()
                              : std::numeric_limits<int64_t>::min();
  }
  return out;
}

int64_t seconds_left_rounded_up(int64_t deadline, int64_t now) {
  // A deadline already passed counts as 0 ms; 1,000 ms gives 1 second and 1,001 ms gives 2.
  const int64_t left_ms = std::max<int64_t>(saturating_sub(deadline, now), 0);
  // Written so the + 999 cannot overflow at the top of the range.
  return left_ms / 1000 + (left_ms % 1000 != 0 ? 1 : 0);
}

}  // namespace quillet::timer
