#include "commands/app_exit.h"

#include "desktop/exit_coordinator.h"

namespace quillet::commands {

Answer request_app_exit(const Call& call) {
  if (auto coordinator = call.require<app::ExitCoordinator>("ExitCoordinator"); !coordinator) {
    return std::unexpected(coordinator.error());
  }
  app::request_app_exit(*call.app);
  return nullptr;
}

}  // namespace quillet::commands
