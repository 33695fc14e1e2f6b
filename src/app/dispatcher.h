#pragma once

// How a page's call reaches its command: the program's 56 commands (name, how each is answered,
// and its handler) and the dispatcher the shell hands every call that is not one of its own
// services. Names are matched byte for byte, case-sensitively. Nine commands are answered here on
// the main thread; the other 47 run as tasks on the runtime. Each handler decodes its own
// arguments first, so a decoding failure answers the rejection without running the body. Every
// row has its handler; the dispatcher still answers a row without one with the rejection
// "command `<name>` is not available".

#include <span>
#include <string_view>

#include "shell/command.h"
#include "shell/reply.h"

namespace quillet::app {

enum class Answered { kSync, kAsync };

struct CommandSpec {
  std::string_view name;
  Answered answered;
  commands::SyncHandler sync = nullptr;
  commands::AsyncHandler async = nullptr;
};

std::span<const CommandSpec> command_table();

// The row named exactly `name`, or null.
const CommandSpec* find_command(std::string_view name);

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
