#pragma once

// The command dispatcher: the shell hands it every call that is not one of its own services.
// Nine commands are answered here on the main thread; the other 47 run as tasks on the runtime.
// Each handler decodes its own arguments first, so a decoding failure answers the rejection
// without running the body.

#include <span>

#include "app/command_table.h"
#include "shell/command.h"
#include "shell/reply.h"

namespace quillet::app {

struct Invocation {
  commands::Call call;
  // Answers the call once, from any thread; a reply dropped unanswered rejects by itself.
  shell::Reply reply;
};

// Main thread. When the name is one of the table's (exact, case-sensitive), takes the call over,
// answers it exactly once (at once for a sync command, when its task ends for an async one) and
// answers true. Otherwise leaves `invocation` untouched and answers false: the shell then
// rejects the call as not found.
bool handle_invoke(Invocation& invocation, std::span<const CommandSpec> table = command_table());

}  // namespace quillet::app
