#pragma once

// The focus commands: the stage commands (start, pause, resume, cancel), the goal commands
// (clear a completed stage, continue, finish) and the two queries. Writers take the update
// guard's read share before any check of their own and send "focus:changed" (then the named
// stage event, where there is one) after their change is committed.

#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> start_focus(Call call);
rt::Task<Answer> pause_focus(Call call);
rt::Task<Answer> resume_focus(Call call);
rt::Task<Answer> cancel_focus(Call call);
rt::Task<Answer> get_focus_state(Call call);
rt::Task<Answer> get_focus_today_summary(Call call);
rt::Task<Answer> clear_completed_focus(Call call);
rt::Task<Answer> continue_focus_goal(Call call);
rt::Task<Answer> finish_focus_goal(Call call);

}  // namespace quillet::commands
