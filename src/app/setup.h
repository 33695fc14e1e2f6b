#pragma once

// The start of the running program, in the loop's ready notification after the manifest's
// windows exist: the focus restore, the shared state of every subsystem (registered before any
// window's command can need it), the background tasks and the tray. Main thread.

#include <memory>
#include <string>
#include <vector>

#include "runtime/result.h"

namespace quillet::platform {
class SessionLock;
}
namespace quillet::shell {
class App;
}
namespace quillet::usage_analytics {
struct UsageServices;
}

namespace quillet::app {

// Fails (ending the start) only when the focus restore fails.
Result<> setup_app(shell::App& app);

// The companion's share, in the order start-up needs it: the activity monitor is started with
// typing detection off, then `ActivityAdapter` and `WindowStateSaver` are registered (the first
// two shared states), then an empty `WindowPins`. Game mode comes later, after the app locale.
// Writes "자리 비움·잠금 감지 시작 실패: {}" when the monitor reports an error, and goes on.
void register_companion_state(shell::App& app, std::shared_ptr<platform::SessionLock> lock);

// What usage analytics needs of the running program: the exit coordinator's busy flag and a
// monitor of suspends and screen locks over the registered platform seams.
usage_analytics::UsageServices make_usage_services(shell::App& app);

// A second launch: the companion comes forward; the arguments and folder are not used.
void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& cwd);

}  // namespace quillet::app
