#pragma once

// The updater service of the running program: the manifest's endpoint and key, the HTTPS client,
// and what installation needs of the timers, the focus stage, the window state and the exit
// coordinator.

#include <memory>

#include "updater/service.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

std::shared_ptr<updater::UpdaterService> make_updater_service(shell::App& app);

}  // namespace quillet::app
