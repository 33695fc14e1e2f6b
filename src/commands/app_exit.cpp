/*
 * Refuses with an error when no `ExitCoordinator` is registered; otherwise passes the request on
 * and answers null.
 */
#include "commands/app_exit.h"

#include "desktop/exit_coordinator.h"
#include "runtime/result.h"

namespace quillet::commands {

Answer request_app_exit(const Call& call) {
  TRY(call.require<app::ExitCoordinator>("ExitCoordinator"));
  app::request_app_exit(*call.app);
  return nullptr;
}

}  // namespace quillet::commands
