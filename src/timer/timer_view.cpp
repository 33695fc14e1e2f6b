/*
 * Joins stored definitions with the in-memory runs and turns the result into JSON. The definition
 * supplies id, name and duration; a run, when there is one, replaces the remaining seconds,
 * deadline and status.
 */
#include "timer/timer_view.h"

#include "json/build.h"

namespace quillet::timer {

TimerView build_timer_view(const TimerDefinition& definition, const std::optional<TimerRun>& run) {
  // Filled by position, so the order must follow the fields of TimerView; the duration appears
  // twice because it is also the initial remaining time.
  TimerView view{
      definition.id, definition.name,    definition.duration_seconds, definition.duration_seconds,
      std::nullopt,  TimerStatus::kReady};
  if (run) {
    view.remaining_seconds = run->remaining_seconds;
    view.deadline_epoch_ms = run->deadline_epoch_ms;
    view.status = run->status;
  }
  return view;
}

Result<std::vector<TimerView>> build_timer_views(TimerRuntime& runtime,
                                                 const std::vector<TimerDefinition>& definitions) {
  // Held for the whole loop, so all views show the same moment. A poisoned runtime fails the
  // entire list.
  auto locked = TRY(runtime.lock());
  std::vector<TimerView> views;
  views.reserve(definitions.size());
  for (const auto& definition : definitions) {
    auto it = locked->find(definition.id);
    views.push_back(build_timer_view(
        definition, it == locked->end() ? std::nullopt : std::optional<TimerRun>(it->second)));
  }
  return views;
}

// The ordered type keeps the keys in the order they are put.
nlohmann::ordered_json to_json(const TimerView& view) {
  json::Ordered out = json::object_of(6);
  json::put(out, "id", view.id);
  json::put(out, "name", view.name);
  json::put(out, "durationSeconds", view.duration_seconds);
  json::put(out, "remainingSeconds", view.remaining_seconds);
  json::put(out, "deadlineEpochMs", json::or_null(view.deadline_epoch_ms));
  json::put(out, "status", std::string(timer_status_text(view.status)));
  return out;
}

}  // namespace quillet::timer
