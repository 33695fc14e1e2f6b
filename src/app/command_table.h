#pragma once

// The program's 56 commands: name, how each is answered, and its handler. Names are matched
// byte for byte, case-sensitively. Every row has its handler; the dispatcher still answers a row
// without one with the rejection "command `<name>` is not available".

#include <span>
#include <string_view>

#include "shell/command.h"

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

}  // namespace quillet::app
