/*
 * Reads and switches launch at login through one of two platform sources, flattening their errors
 * to plain text. Both setters answer with a state read after the change, not with the value asked
 * for, so a caller can get false after asking for true without an error.
 */
#include "desktop/autostart.h"

namespace quillet::app {

using platform::StartupTaskState;

bool startup_task_state_enabled(int state) {
  return state == static_cast<int>(StartupTaskState::Enabled) ||
         state == static_cast<int>(StartupTaskState::EnabledByPolicy);
}

// The lookup and the state read can each fail, and either failure is answered as its message,
// never as false.
std::expected<bool, std::string> is_startup_task_enabled(platform::StartupTaskSource& tasks) {
  auto task = tasks.get(kStartupTaskId);
  if (!task) return std::unexpected(task.error().message);
  auto state = (*task)->state();
  if (!state) return std::unexpected(state.error().message);
  return startup_task_state_enabled(*state);
}

std::expected<bool, std::string> set_startup_task_enabled(platform::StartupTaskSource& tasks,
                                                          bool enabled) {
  auto task = tasks.get(kStartupTaskId);
  if (!task) return std::unexpected(task.error().message);
  auto state = (*task)->state();
  if (!state) return std::unexpected(state.error().message);
  const int s = *state;
  if (enabled) {
    // The two refusals come before the general test, because both states also count as not enabled
    // and would otherwise reach request_enable.
    if (s == static_cast<int>(StartupTaskState::DisabledByUser))
      return std::unexpected("disabledByUser");
    if (s == static_cast<int>(StartupTaskState::DisabledByPolicy))
      return std::unexpected("disabledByPolicy");
    if (!startup_task_state_enabled(s)) {
      if (auto done = (*task)->request_enable(); !done)
        return std::unexpected(done.error().message);
    }
  } else {
    if (s == static_cast<int>(StartupTaskState::EnabledByPolicy))
      return std::unexpected("enabledByPolicy");
    // Any state left here other than Enabled is already off, so nothing is called and the answer
    // is false unless the state changes meanwhile.
    if (s == static_cast<int>(StartupTaskState::Enabled)) {
      if (auto done = (*task)->disable(); !done) return std::unexpected(done.error().message);
    }
  }
  // The state is read anew since s predates the request.
  auto after = (*task)->state();
  if (!after) return std::unexpected(after.error().message);
  return startup_task_state_enabled(*after);
}

std::expected<bool, std::string> is_login_start_enabled(platform::LoginStart& login) {
  auto on = login.is_enabled();
  if (!on) return std::unexpected(on.error().message);
  return *on;
}

std::expected<bool, std::string> set_login_start_enabled(platform::LoginStart& login,
                                                         bool enabled) {
  // Unlike the task path, this calls enable or disable without looking at the current state first.
  auto done = enabled ? login.enable() : login.disable();
  if (!done) return std::unexpected(done.error().message);
  return is_login_start_enabled(login);
}

}  // namespace quillet::app
