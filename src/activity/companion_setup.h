#pragma once

// The companion's share of the setup step, in the order start-up needs it: the activity monitor
// is started with typing detection off, then `ActivityAdapter` and `WindowStateSaver` are
// registered (the first two shared states), then an empty `WindowPins`. Game mode comes later,
// after the app locale (`game_mode::load_game_mode`). Main thread.

#include <memory>

#include "shell/app.h"

namespace quillet::platform {
class SessionLock;
}

namespace quillet::activity {

// Writes "자리 비움·잠금 감지 시작 실패: {}" when the monitor reports an error, and goes on.
void register_companion_state(shell::App& app, std::shared_ptr<platform::SessionLock> lock);

}  // namespace quillet::activity
