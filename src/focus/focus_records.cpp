#include "focus/focus_records.h"

#include <nlohmann/json.hpp>

#include "json/decode.h"
#include "timer/text_rules.h"

namespace quillet::focus {
namespace {

constexpr size_t kMaxTitleCharacters = 120;

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json goal_json(const FocusGoal& goal) {
  nlohmann::json out = nlohmann::json::object();
  out["title"] = or_null(goal.title);
  out["targetFocusSeconds"] = goal.target_focus_seconds;
  out["focusedSeconds"] = goal.focused_seconds;
  out["status"] = goal.status;
  out["startedAt"] = goal.started_at;
  out["completedAt"] = or_null(goal.completed_at);
  return out;
}

nlohmann::json runtime_json(const FocusRuntime& stage) {
  nlohmann::json out = nlohmann::json::object();
  out["mode"] = stage.mode;
  out["status"] = stage.status;
  out["durationSeconds"] = stage.duration_seconds;
  out["remainingSeconds"] = stage.remaining_seconds;
  out["deadlineEpochMs"] = or_null(stage.deadline_epoch_ms);
  out["startedAt"] = stage.started_at;
  out["completedAt"] = or_null(stage.completed_at);
  return out;
}

}  // namespace

std::string_view focus_mode_text(FocusMode mode) {
  switch (mode) {
    case FocusMode::kFocus:
      return "focus";
    case FocusMode::kShortBreak:
      return "short_break";
    case FocusMode::kLongBreak:
      return "long_break";
  }
  return "focus";
}

std::optional<FocusMode> parse_focus_mode(std::string_view text) {
  if (text == "focus") return FocusMode::kFocus;
  if (text == "short_break") return FocusMode::kShortBreak;
  if (text == "long_break") return FocusMode::kLongBreak;
  return std::nullopt;
}

bool is_break_mode(std::string_view mode) { return mode == "short_break" || mode == "long_break"; }

std::expected<StartFocusInput, std::string> StartFocusInput::decode(json::RecordReader& reader) {
  StartFocusInput input;
  auto title = reader.field<std::optional<std::string>>("title");
  if (!title) return std::unexpected(title.error());
  auto target = reader.field<std::optional<int64_t>>("targetFocusSeconds");
  if (!target) return std::unexpected(target.error());
  auto mode = reader.field<std::string>("mode");
  if (!mode) return std::unexpected(mode.error());
  auto parsed = parse_focus_mode(*mode);
  if (!parsed) {
    return std::unexpected("field `mode`: expected \"focus\", \"short_break\" or \"long_break\", found " +
                           json::describe(nlohmann::json(*mode)));
  }
  auto duration = reader.field<int64_t>("durationSeconds");
  if (!duration) return std::unexpected(duration.error());
  input.title = std::move(*title);
  input.target_focus_seconds = *target;
  input.mode = *parsed;
  input.duration_seconds = *duration;
  return input;
}

std::expected<ContinueFocusGoalInput, std::string> ContinueFocusGoalInput::decode(
    json::RecordReader& reader) {
  auto seconds = reader.field<int64_t>("additionalFocusSeconds");
  if (!seconds) return std::unexpected(seconds.error());
  return ContinueFocusGoalInput{*seconds};
}

Result<std::optional<std::string>> validate_focus_title(const std::optional<std::string>& title) {
  if (!title) return std::optional<std::string>{};
  const auto trimmed = timer::trim_white_space(*title);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (timer::count_characters(trimmed) > kMaxTitleCharacters) {
    return fail("title must be 120 characters or fewer");
  }
  return std::optional<std::string>(std::string(trimmed));
}

nlohmann::json serialize_focus_state(const FocusState& state) {
  nlohmann::json out = nlohmann::json::object();
  out["goal"] = state.goal ? goal_json(*state.goal) : nlohmann::json(nullptr);
  out["runtime"] = state.runtime ? runtime_json(*state.runtime) : nlohmann::json(nullptr);
  return out;
}

nlohmann::json serialize_focus_today_summary(const FocusTodaySummary& summary) {
  nlohmann::json out = nlohmann::json::object();
  out["completedFocusCount"] = summary.completed_focus_count;
  out["completedFocusSeconds"] = summary.completed_focus_seconds;
  return out;
}

nlohmann::json focus_activity_payload(const FocusGoal& goal, const FocusRuntime& stage,
                                      std::optional<int64_t> completed_focus_count) {
  nlohmann::json out = nlohmann::json::object();
  out["mode"] = stage.mode;
  out["plannedDurationSeconds"] = stage.duration_seconds;
  out["completedFocusCount"] = or_null(completed_focus_count);
  out["goalTargetSeconds"] = goal.target_focus_seconds;
  out["focusedSeconds"] = goal.focused_seconds;
  out["goalCompleted"] = goal.status == "completed";
  return out;
}

}  // namespace quillet::focus
