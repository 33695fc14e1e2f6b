#pragma once

// Installation of the verified package: admission, a fresh look at the manifest, the exit
// coordinator's busy flag, the prepare-and-acknowledge exchange with every window, the write
// side of the update guard, the saves, then the installer. On failure the windows are released
// ("updater:resume") and the code is published in the update state. A task on the runtime.

#include <string>

#include "runtime/task.h"
#include "updater/updater_state.h"

namespace quillet::shell {
class App;
}

namespace quillet::updater {

inline constexpr const char* kUpdaterPrepare = "updater:prepare";
inline constexpr const char* kUpdaterResume = "updater:resume";

// Null (the outcome is in the state, or the process ends), or "forbidden", "stale", "internal".
rt::Task<Outcome<>> install_update(shell::App& app, std::string label);

}  // namespace quillet::updater
