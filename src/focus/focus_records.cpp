/*
 * Decodes the inputs of the focus commands, checks titles and writes the focus records as JSON.
 * Decoding stops at the first field that fails and answers its error. The writers build ordered
 * objects, so keys come out in the order they are put, and an absent optional becomes null.
 */
#include "focus/focus_records.h"

#include <nlohmann/json.hpp>

#include "json/build.h"
#include "json/decode.h"
#include "timer/text_rules.h"

namespace quillet::focus {
namespace {

// Counted in characters after trimming. The refusal text in `validate_focus_title` spells the
// number out, so change both together.
constexpr size_t kMaxTitleCharacters = 120;

// The number given to `object_of` equals the count of fields put below; keep the two in step when
// adding one.
json::Ordered goal_json(const FocusGoal& goal) {
  json::Ordered out = json::object_of(6);
  json::put(out, "title", json::or_null(goal.title));
  json::put(out, "targetFocusSeconds", goal.target_focus_seconds);
  json::put(out, "focusedSeconds", goal.focused_seconds);
  json::put(out, "status", goal.status);
  json::put(out, "startedAt", goal.started_at);
  json::put(out, "completedAt", json::or_null(goal.completed_at));
  return out;
}

json::Ordered runtime_json(const FocusRuntime& stage) {
  json::Ordered out = json::object_of(7);
  json::put(out, "mode", stage.mode);
  json::put(out, "status", stage.status);
  json::put(out, "durationSeconds", stage.duration_seconds);
  json::put(out, "remainingSeconds", stage.remaining_seconds);
  json::put(out, "deadlineEpochMs", json::or_null(stage.deadline_epoch_ms));
  json::put(out, "startedAt", stage.started_at);
  json::put(out, "completedAt", json::or_null(stage.completed_at));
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
  // Reached only by a value outside the enumerators, for instance from a cast.
  return "focus";
}

// The inverse of `focus_mode_text`; the match is exact, so "Focus" or "short-break" gives none.
std::optional<FocusMode> parse_focus_mode(std::string_view text) {
  if (text == "focus") return FocusMode::kFocus;
  if (text == "short_break") return FocusMode::kShortBreak;
  if (text == "long_break") return FocusMode::kLongBreak;
  return std::nullopt;
}

// Unknown text counts as no break, so a completion with such a mode is announced as a focus stage.
bool is_break_mode(std::string_view mode) { return mode == "short_break" || mode == "long_break"; }

// Fields are read in the order the array form lists them, so moving a read would shift its meaning
// there. The mode is judged before the duration is read: when both are wrong, the mode's error is
// answered.
std::expected<StartFocusInput, std::string> StartFocusInput::decode(json::RecordReader& reader) {
  StartFocusInput input;
  auto title = reader.field<std::optional<std::string>>("title");
  // This tests the outer layer, a failed read. A title that is merely absent passes as an empty
  // inner optional and is kept as such.
  if (!title) return std::unexpected(title.error());
  auto target = reader.field<std::optional<int64_t>>("targetFocusSeconds");
  if (!target) return std::unexpected(target.error());
  auto mode = reader.field<std::string>("mode");
  if (!mode) return std::unexpected(mode.error());
  auto parsed = parse_focus_mode(*mode);
  if (!parsed) {
    return std::unexpected(
        "field `mode`: expected \"focus\", \"short_break\" or \"long_break\", found " +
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

// Trimming comes first, so 120 characters followed by five spaces pass, and a title of spaces
// alone becomes none rather than an error. The length is tested before the control characters, so
// a title failing both answers the length error.
Result<std::optional<std::string>> validate_focus_title(const std::optional<std::string>& title) {
  if (!title) return std::optional<std::string>{};
  const auto trimmed = timer::trim_white_space(*title);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (timer::count_characters(trimmed) > kMaxTitleCharacters) {
    return fail("title must be 120 characters or fewer");
  }
  // Line breaks are refused too, though only inside the title: one at either end has already been
  // trimmed away.
  if (timer::has_control_characters(trimmed, timer::LineBreaks::kRefused)) {
    return fail("title must not contain control characters");
  }
  return std::optional<std::string>(std::string(trimmed));
}

nlohmann::ordered_json serialize_focus_state(const FocusState& state) {
  json::Ordered out = json::object_of(2);
  // The explicit `Ordered(nullptr)` gives both arms of the conditional the same type, and keeps
  // the key present with null when the record is absent.
  json::put(out, "goal", state.goal ? goal_json(*state.goal) : json::Ordered(nullptr));
  json::put(out, "runtime", state.runtime ? runtime_json(*state.runtime) : json::Ordered(nullptr));
  return out;
}

nlohmann::ordered_json serialize_focus_today_summary(const FocusTodaySummary& summary) {
  json::Ordered out = json::object_of(2);
  json::put(out, "completedFocusCount", summary.completed_focus_count);
  json::put(out, "completedFocusSeconds", summary.completed_focus_seconds);
  return out;
}

json::Ordered focus_activity_payload(const FocusGoal& goal, const FocusRuntime& stage,
                                     std::optional<int64_t> completed_focus_count) {
  json::Ordered out = json::object_of(6);
  json::put(out, "mode", stage.mode);
  json::put(out, "plannedDurationSeconds", stage.duration_seconds);
  json::put(out, "completedFocusCount", json::or_null(completed_focus_count));
  json::put(out, "goalTargetSeconds", goal.target_focus_seconds);
  json::put(out, "focusedSeconds", goal.focused_seconds);
  // Follows the stored status, not the seconds: with 1500 of 1500 seconds focused and the status
  // still "active", this is false.
  json::put(out, "goalCompleted", goal.status == "completed");
  return out;
}

}  // namespace quillet::focus
