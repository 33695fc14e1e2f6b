#pragma once

// A timer as the commands answer it: the stored definition merged with its live run.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "timer/timer_runtime.h"

namespace quillet::timer {

// One row of `timers`.
struct TimerDefinition {
  std::string id;
  std::string name;
  int64_t duration_seconds = 0;
};

struct TimerView {
  std::string id;
  std::string name;
  int64_t duration_seconds = 0;
  int64_t remaining_seconds = 0;
  std::optional<int64_t> deadline_epoch_ms;
  TimerStatus status = TimerStatus::kReady;

  friend bool operator==(const TimerView&, const TimerView&) = default;
};

// The run's values copied as they stand; without a run, the ready view (remaining = duration).
TimerView build_timer_view(const TimerDefinition& definition, const std::optional<TimerRun>& run);

// Every definition in order with its run, under one hold of the lock.
[[nodiscard]] Result<std::vector<TimerView>> build_timer_views(
    TimerRuntime& runtime, const std::vector<TimerDefinition>& definitions);

// {"id", "name", "durationSeconds", "remainingSeconds", "deadlineEpochMs", "status"}.
nlohmann::ordered_json to_json(const TimerView& view);

}  // namespace quillet::timer
