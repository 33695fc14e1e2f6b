#pragma once

// The update commands: the state snapshot (answered at once on the main thread) and the check,
// download and installation tasks. All of them are for the dashboard window "main" only.

#include "shell/command.h"

namespace quillet::commands {

// -> the UpdaterSnapshot.
Answer get_update_state(const Call& call);
// -> null; the outcome shows in the update state.
rt::Task<Answer> check_for_update(Call call);
rt::Task<Answer> download_update(Call call);
rt::Task<Answer> install_update(Call call);

}  // namespace quillet::commands
