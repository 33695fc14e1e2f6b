#pragma once

// The focus goal, the current stage and the recorded sessions as the focus code reads them from
// their rows, the composite state every focus command answers with, and their JSON forms.
// Plain values; any thread.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::json {
class RecordReader;
}

namespace quillet::focus {

enum class FocusMode { kFocus, kShortBreak, kLongBreak };

// "focus", "short_break" or "long_break" (also the stored text).
std::string_view focus_mode_text(FocusMode mode);
std::optional<FocusMode> parse_focus_mode(std::string_view text);
// Whether a stored mode text names a break.
bool is_break_mode(std::string_view mode);

// The row of focus_goal_runtime.
struct FocusGoal {
  std::optional<std::string> title;
  int64_t target_focus_seconds = 0;
  int64_t focused_seconds = 0;
  std::string status;  // "active" or "completed"
  std::string started_at;
  std::optional<std::string> completed_at;

  friend bool operator==(const FocusGoal&, const FocusGoal&) = default;
};

// The row of focus_runtime: the current stage.
struct FocusRuntime {
  std::string mode;    // a FocusMode text
  std::string status;  // "running", "paused" or "completed"
  int64_t duration_seconds = 0;
  int64_t remaining_seconds = 0;
  std::optional<int64_t> deadline_epoch_ms;
  std::string started_at;
  std::optional<std::string> completed_at;

  friend bool operator==(const FocusRuntime&, const FocusRuntime&) = default;
};

// One row of focus_sessions: a completed focus stage.
struct FocusSession {
  int64_t id = 0;
  std::optional<std::string> title;
  int64_t duration_seconds = 0;
  std::string started_at;
  std::string completed_at;
};

struct FocusState {
  std::optional<FocusGoal> goal;
  std::optional<FocusRuntime> runtime;

  friend bool operator==(const FocusState&, const FocusState&) = default;
};

struct FocusTodaySummary {
  int64_t completed_focus_count = 0;
  int64_t completed_focus_seconds = 0;
};

// What a completion committed: the rows read again afterwards and, for a focus stage, the count
// of every focus_sessions row.
struct FocusStageCompletion {
  std::optional<int64_t> completed_focus_count;
  FocusState state;
};

// What the start-up restore did: `restored` when it paused or completed the stage.
struct FocusRestoreOutcome {
  std::optional<FocusStageCompletion> completion;
  bool restored = false;
};

// The argument `input` of start_focus. Array form in this field order.
struct StartFocusInput {
  std::optional<std::string> title;
  std::optional<int64_t> target_focus_seconds;
  FocusMode mode = FocusMode::kFocus;
  int64_t duration_seconds = 0;

  static std::expected<StartFocusInput, std::string> decode(json::RecordReader& reader);
};

// The argument `input` of continue_focus_goal.
struct ContinueFocusGoalInput {
  int64_t additional_focus_seconds = 0;

  static std::expected<ContinueFocusGoalInput, std::string> decode(json::RecordReader& reader);
};

// Trimmed of White_Space; empty or absent gives none; more than 120 characters is refused with
// "title must be 120 characters or fewer".
[[nodiscard]] Result<std::optional<std::string>> validate_focus_title(
    const std::optional<std::string>& title);

// {"goal": …, "runtime": …}, each the record's object or null.
nlohmann::ordered_json serialize_focus_state(const FocusState& state);
// {"completedFocusCount", "completedFocusSeconds"}.
nlohmann::ordered_json serialize_focus_today_summary(const FocusTodaySummary& summary);
// The payload of the stage events; needs both a goal and a stage.
nlohmann::ordered_json focus_activity_payload(const FocusGoal& goal, const FocusRuntime& stage,
                                              std::optional<int64_t> completed_focus_count);

}  // namespace quillet::focus
