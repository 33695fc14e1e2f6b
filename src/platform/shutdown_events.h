#pragma once

// Notice that the system is about to shut down or reboot, so the program can save and end the
// way it does when the user quits.
//
// The Linux source listens to logind's `PrepareForShutdown` and holds a shutdown "delay"
// inhibitor, so logind waits (up to its InhibitDelayMaxSec) while the program saves; the
// inhibitor goes with the process.
//
// Threads: `subscribe` and the destruction of a subscription may happen on any thread. The
// callback runs on the source's own thread: post to the main thread from it.

#include <functional>
#include <memory>
#include <string>

#include "runtime/result.h"

namespace quillet::platform {

// Ends its subscription when destroyed; a callback never runs after that.
class ShutdownSubscription {
 public:
  virtual ~ShutdownSubscription() = default;
};

class ShutdownEvents {
 public:
  virtual ~ShutdownEvents() = default;

  // Calls `on_shutdown` each time a shutdown begins, or answers why that cannot be seen (no
  // system bus, no logind): the program then still ends cleanly on SIGTERM.
  [[nodiscard]] virtual Result<std::unique_ptr<ShutdownSubscription>> subscribe(
      std::function<void()> on_shutdown) = 0;
};

// logind's PrepareForShutdown over the system bus. `system_bus_address` as for
// `make_logind_session_lock`.
std::shared_ptr<ShutdownEvents> make_logind_shutdown_events(std::string system_bus_address = {});

}  // namespace quillet::platform
