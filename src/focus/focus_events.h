#pragma once

// The focus change notice and the named stage events, and the announcements of a completed
// stage and of what the start-up restore did. Every failure to send or to show is dropped.
// Any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "focus/focus_records.h"

namespace quillet::shell {
class App;
}

namespace quillet::focus {

// "focus:changed" {"kind": kind} to every window.
void emit_focus_changed(shell::App& app, std::string_view kind);

// The named event with its activity payload; nothing when the state lacks a goal or a stage.
void emit_focus_event(shell::App& app, std::string_view event, const FocusState& state,
                      std::optional<int64_t> completed_focus_count);

// "focus:completed" or "focus:break_completed" (left out without a goal) and the completion
// toast; nothing at all when the completion has no stage.
void announce_focus_completion(shell::App& app, const FocusStageCompletion& completion);

// "focus:changed" {"restored"} and then the completion's announcement; nothing unless restored.
void emit_focus_restored(shell::App& app, const FocusRestoreOutcome& outcome);

}  // namespace quillet::focus
