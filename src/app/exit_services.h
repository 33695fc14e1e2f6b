#pragma once

// The exit's database work on the program's own subsystems: the focus stage over the registered
// `DbPool`, the usage checkpoint, the pool's closing.

#include <memory>

#include "desktop/exit_coordinator.h"

namespace quillet::app {

std::shared_ptr<ExitServices> make_exit_services(shell::App& app);

}  // namespace quillet::app
