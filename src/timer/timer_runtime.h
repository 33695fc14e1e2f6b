#pragma once

// The live runs of the countdown timers, held only in memory: a timer without a run is ready,
// and after a restart every timer is. `TimerRuntime` is shared state; every access goes through
// `lock()`, held for one operation on the map and never across a database statement, an event
// or a notification, with no other lock taken inside it.
//
// Threads: any. A section that throws while holding the lock poisons the runtime for good, and
// every operation then fails with "timer runtime state is poisoned".

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/result.h"

namespace quillet::timer {

inline constexpr const char* kTimerRuntimePoisoned = "timer runtime state is poisoned";

enum class TimerStatus : uint8_t { kReady = 0, kRunning = 1, kPaused = 2, kCompleted = 3 };

// "ready", "running", "paused" or "completed".
std::string_view timer_status_text(TimerStatus status);

struct TimerRun {
  // Present only while running.
  std::optional<int64_t> deadline_epoch_ms;
  // The clock reading of the supervisor cycle that completed the run; present only then.
  std::optional<int64_t> completed_at_epoch_ms;
  // Running: the seconds at the last start or resume (not counted down); paused: the seconds
  // left at the pause, rounded up; completed: 0.
  int64_t remaining_seconds = 0;
  // Never ready: a stored run is running, paused or completed.
  TimerStatus status = TimerStatus::kRunning;

  friend bool operator==(const TimerRun&, const TimerRun&) = default;
};

using TimerRuns = std::unordered_map<std::string, TimerRun>;

class TimerRuntime {
 public:
  // The held lock with access to the map; releases on destruction, and poisons the runtime when
  // destroyed by an exception that left the section.
  class Locked {
   public:
    Locked(Locked&& other) noexcept;
    Locked& operator=(Locked&&) = delete;
    ~Locked();
    TimerRuns& runs() { return m_runtime->m_runs; }
    TimerRuns* operator->() { return &m_runtime->m_runs; }

   private:
    friend class TimerRuntime;
    explicit Locked(TimerRuntime& runtime);

    TimerRuntime* m_runtime;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  // `lock_timer_runtime`: the held lock, or the poison text (the lock is then released again).
  [[nodiscard]] Result<Locked> lock();

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;  // guarded by m_mutex
  TimerRuns m_runs;         // guarded by m_mutex
};

// A copy of the id's run, or none. Changes nothing.
[[nodiscard]] Result<std::optional<TimerRun>> read_timer_run(TimerRuntime& runtime,
                                                             const std::string& id);

// Ready -> running: deadline now + duration × 1000 and remaining = duration. Any existing run
// refuses with "timer <id> is not ready".
[[nodiscard]] Result<TimerRun> start_timer_run(TimerRuntime& runtime, const std::string& id,
                                               int64_t duration_seconds, int64_t now);

// Running -> paused with the seconds left rounded up (0 once the deadline passed).
[[nodiscard]] Result<TimerRun> pause_timer_run(TimerRuntime& runtime, const std::string& id,
                                               int64_t now);

// Paused -> running with deadline now + remaining × 1000.
[[nodiscard]] Result<TimerRun> resume_timer_run(TimerRuntime& runtime, const std::string& id,
                                                int64_t now);

// Removes the id's run whatever its status; answers whether there was one.
[[nodiscard]] Result<bool> remove_timer_run(TimerRuntime& runtime, const std::string& id);

// Whether any run is running or paused (a completed run does not count).
[[nodiscard]] Result<bool> has_active_timer(TimerRuntime& runtime);

// The ids of completed runs whose completion lies more than 9,999 ms before now.
std::vector<std::string> collect_stale_completed_timers(const TimerRuns& runs, int64_t now);

// a + b, held at the 64-bit limits instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);
int64_t saturating_mul(int64_t a, int64_t b);

// The whole seconds from `now` to `deadline`, rounded up; 0 when the deadline has passed.
int64_t seconds_left_rounded_up(int64_t deadline, int64_t now);

}  // namespace quillet::timer
