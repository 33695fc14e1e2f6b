#pragma once

// The calendar commands: calendars (list, save), queries (occurrences in a window, one event)
// and event writes (save, delete with an undo token, undo). Writes hold a read share of the
// update guard from before their first check until after "calendar:changed" has been sent;
// reads take none. Every database or stored-body failure answers "storage" after one
// diagnostic line.

#include "shell/command.h"

namespace quillet::commands {

rt::Task<Answer> list_calendars(Call call);
rt::Task<Answer> save_calendar(Call call);
rt::Task<Answer> query_calendar(Call call);
rt::Task<Answer> get_calendar_event(Call call);
rt::Task<Answer> save_calendar_event(Call call);
rt::Task<Answer> delete_calendar_event(Call call);
rt::Task<Answer> undo_calendar_delete(Call call);

}  // namespace quillet::commands
