#pragma once

// Launch at login as the two commands see it: the packaged copy uses its start-up task, every
// other copy its own login registration; a process never mixes them. Registered as shared state
// by start-up. The program keeps no copy of the setting: every read asks again.

#include <expected>
#include <memory>
#include <string>

#include "platform/autostart.h"

namespace quillet::app {

inline constexpr const char* kStartupTaskId = "QuilletStartup";

// Stands in when the registration's folder or the program's path cannot be found: every call
// answers that reason.
class UnavailableLoginStart final : public platform::LoginStart {
 public:
  explicit UnavailableLoginStart(std::string reason) : m_reason(std::move(reason)) {}
  Result<bool> is_enabled() override { return fail(m_reason); }
  Result<> enable() override { return fail(m_reason); }
  Result<> disable() override { return fail(m_reason); }

 private:
  std::string m_reason;
};

struct Autostart {
  bool packaged = false;
  std::shared_ptr<platform::LoginStart> login;         // not packaged
  std::shared_ptr<platform::StartupTaskSource> tasks;  // packaged
};

// Whether a start-up task state value counts as enabled (Enabled, EnabledByPolicy).
bool startup_task_state_enabled(int state);

// Blocking: run them on the blocking pool for the packaged copy.
std::expected<bool, std::string> is_startup_task_enabled(platform::StartupTaskSource& tasks);
// Refuses "disabledByUser", "disabledByPolicy" (enabling) and "enabledByPolicy" (disabling)
// without touching the task; answers the state read back after the change.
std::expected<bool, std::string> set_startup_task_enabled(platform::StartupTaskSource& tasks,
                                                          bool enabled);

std::expected<bool, std::string> is_login_start_enabled(platform::LoginStart& login);
// After a failed enable or disable nothing is read back.
std::expected<bool, std::string> set_login_start_enabled(platform::LoginStart& login, bool enabled);

}  // namespace quillet::app
