#pragma once

// The command dispatcher: the shell hands it every call that is not one of its own services.
// Nine commands are answered here on the main thread; the other 47 run as tasks on the runtime.
// Each handler decodes its own arguments first, so a decoding failure answers the rejection
// without running the body.

#include <functional>
#include <span>

#include "app/command_table.h"
#include "commands/command.h"

namespace quillet::app {

// Answers one call. The shell's implementation may be called from any thread and must carry the
// answer to the calling web view.
using Reply = std::move_only_function<void(commands::Answer)>;

struct Invocation {
  commands::Call call;
  Reply reply;
};

// Main thread. When the name is one of the table's (exact, case-sensitive), takes the call over,
// answers it exactly once (at once for a sync command, when its task ends for an async one) and
// answers true. Otherwise leaves `invocation` untouched and answers false: the shell then
// rejects the call as not found.
bool handle_invoke(Invocation& invocation, std::span<const CommandSpec> table = command_table());

}  // namespace quillet::app
