#pragma once

// The timer commands: definitions (create, update, delete, get, list) and runs (start, pause,
// resume, reset). Every writer, the four run commands included, takes the update guard's read
// share before any check of its arguments' values and sends "timer:changed" after its change.

#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> create_timer(Call call);
rt::Task<Answer> update_timer(Call call);
rt::Task<Answer> delete_timer(Call call);
rt::Task<Answer> get_timer(Call call);
rt::Task<Answer> list_timers(Call call);
rt::Task<Answer> start_timer(Call call);
rt::Task<Answer> pause_timer(Call call);
rt::Task<Answer> resume_timer(Call call);
rt::Task<Answer> reset_timer(Call call);

}  // namespace quillet::commands
