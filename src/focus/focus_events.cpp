/*
 * Turns focus state changes into window events and completion toasts. The events go through one
 * helper that swallows exceptions, so a failed send cannot interrupt the caller or the toast that
 * follows.
 */
#include "focus/focus_events.h"

#include <nlohmann/json.hpp>
#include <string>

#include "i18n/catalog.h"
#include "shell/app.h"

namespace quillet::focus {
namespace {

void emit(shell::App& app, std::string_view event, const nlohmann::ordered_json& payload) {
  try {
    app.events().emit(event, payload);
  } catch (...) {
    // A notice that cannot be sent changes nothing of what it announces.
  }
}

}  // namespace

void emit_focus_changed(shell::App& app, std::string_view kind) {
  nlohmann::json payload = nlohmann::json::object();
  payload["kind"] = std::string(kind);
  emit(app, "focus:changed", payload);
}

void emit_focus_event(shell::App& app, std::string_view event, const FocusState& state,
                      std::optional<int64_t> completed_focus_count) {
  // The payload takes references to both records, and dereferencing an empty optional would be
  // undefined.
  if (!state.goal || !state.runtime) return;
  emit(app, event, focus_activity_payload(*state.goal, *state.runtime, completed_focus_count));
}

void announce_focus_completion(shell::App& app, const FocusStageCompletion& completion) {
  if (!completion.state.runtime) return;
  // The completed stage's own mode picks both event and toast: "short_break" gives
  // "focus:break_completed" with the break text, "focus" gives "focus:completed" with the focus
  // text.
  const bool is_break = is_break_mode(completion.state.runtime->mode);
  emit_focus_event(app, is_break ? "focus:break_completed" : "focus:completed", completion.state,
                   completion.completed_focus_count);
  app::show_notification(app, app::TextKey::NotificationFocusTitle,
                         is_break ? app::TextKey::NotificationBreakCompleted
                                  : app::TextKey::NotificationFocusCompleted);
}

void emit_focus_restored(shell::App& app, const FocusRestoreOutcome& outcome) {
  if (!outcome.restored) return;
  // Sent before the completion, and also when the restore only paused the stage and there is
  // nothing to announce.
  emit_focus_changed(app, "restored");
  if (outcome.completion) announce_focus_completion(app, *outcome.completion);
}

}  // namespace quillet::focus
