#pragma once

// The window side's two handshake commands, answered at once on the main thread.

#include "shell/command.h"

namespace quillet::commands {

// -> the current preparation's request id, or null.
Answer get_update_preparation(const Call& call);
// {requestId: u64, saved: bool} -> null; counts only for the calling window.
Answer acknowledge_update_preparation(const Call& call);

}  // namespace quillet::commands
