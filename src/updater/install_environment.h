#pragma once

// What installation needs of its neighbours: the timer registry, the focus stage, the window
// state, and the exit coordinator's busy flag and request counter. The setup step wires the
// real subsystems behind it; tests use `FakeInstallEnvironment`.
//
// Threads: `save_window_state` runs on the main thread (installation posts it there); the rest
// may be called from any thread.

#include <cstdint>
#include <expected>
#include <string>

#include "runtime/task.h"

namespace quillet::updater {

class InstallEnvironment {
 public:
  virtual ~InstallEnvironment() = default;

  // True while any timer runs or is paused; the registry's failure text when its lock is
  // poisoned.
  virtual std::expected<bool, std::string> has_active_timer() = 0;
  // "SELECT COUNT(*) FROM focus_runtime WHERE status = 'running'", or the database failure.
  virtual rt::Task<std::expected<int64_t, std::string>> count_running_focus() = 0;
  // The coordinated exit's focus save: a due running stage is completed, any other running
  // stage paused; nothing to do without a running stage. Answers the failure text.
  virtual rt::Task<std::expected<void, std::string>> save_focus_stage() = 0;
  // The window-state save with every state flag except visibility. Main thread.
  virtual std::expected<void, std::string> save_window_state() = 0;

  // The exit coordinator's busy flag (one atomic exchange): false when it was already set.
  virtual bool try_set_exit_busy() = 0;
  virtual void clear_exit_busy() = 0;
  // Adds 1 to the shared request counter and answers the new value.
  virtual uint64_t next_request_id() = 0;
};

}  // namespace quillet::updater
