#pragma once

// The timer step of every deadline-supervisor cycle: complete the running timers whose deadline
// has come, tell the windows and the user, and drop completed runs older than 9,999 ms so the
// timer reads as ready again. Any thread; holds the runtime lock only for its two passes.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::timer {

// Sends "timer:changed" {"id", "kind"} to every window; a failure to send is dropped.
void emit_timer_changed(shell::App& app, std::string_view id, std::string_view kind);

// The payload {"id": id, "kind": kind}.
nlohmann::ordered_json change_notice(std::string_view id, std::string_view kind);

// The step at the moment `now`. Without a registered `TimerRuntime` it does nothing. Fails only
// with the poison text; completions already announced stay announced.
[[nodiscard]] Result<> complete_due_timers_at(shell::App& app, int64_t now);

// As above at the application clock's reading; a clock failure is returned as its text.
[[nodiscard]] Result<> complete_due_timers(shell::App& app);

}  // namespace quillet::timer
