#pragma once

// The start of the running program, in the loop's ready notification after the manifest's
// windows exist: the focus restore, the shared state of every subsystem (registered before any
// window's command can need it), the background tasks and the tray. Main thread.

#include <string>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

// Fails (ending the start) only when the focus restore fails.
Result<> setup_app(shell::App& app);

// A second launch: the companion comes forward; the arguments and folder are not used.
void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& cwd);

}  // namespace quillet::app
