#pragma once

// Scriptable launch-at-login backends: a login registration kept in memory, and a packaged
// start-up task whose state the test sets (as the system or a policy would).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace quillet::platform::fake {

class FakeLoginStart final : public LoginStart {
 public:
  Result<bool> is_enabled() override {
    if (!read_failure.empty()) return fail(read_failure);
    return registered && approved;
  }
  Result<> enable() override {
    if (!write_failure.empty()) return fail(write_failure);
    registered = true;
    approved = true;
    return {};
  }
  Result<> disable() override {
    if (!write_failure.empty()) return fail(write_failure);
    registered = false;
    return {};
  }

  bool registered = false;
  // False: the entry exists but the desktop's start-up settings switched it off.
  bool approved = true;
  std::string read_failure;
  std::string write_failure;
};

class FakeStartupTask final : public StartupTask {
 public:
  Result<int> state() override {
    std::lock_guard lock(m_mutex);
    calls.push_back("state");
    if (!state_failure.empty()) return fail(state_failure);
    return value;
  }
  Result<> request_enable() override {
    std::lock_guard lock(m_mutex);
    calls.push_back("request_enable");
    if (!enable_failure.empty()) return fail(enable_failure);
    if (enable_takes_effect) value = static_cast<int>(StartupTaskState::Enabled);
    return {};
  }
  Result<> disable() override {
    std::lock_guard lock(m_mutex);
    calls.push_back("disable");
    if (!disable_failure.empty()) return fail(disable_failure);
    value = static_cast<int>(StartupTaskState::Disabled);
    return {};
  }

  int value = static_cast<int>(StartupTaskState::Disabled);
  // False: the system leaves the task disabled after a request to enable it.
  bool enable_takes_effect = true;
  std::string state_failure;
  std::string enable_failure;
  std::string disable_failure;
  std::vector<std::string> calls;

 private:
  std::mutex m_mutex;
};

class FakeStartupTaskSource final : public StartupTaskSource {
 public:
  explicit FakeStartupTaskSource(std::shared_ptr<FakeStartupTask> task) : m_task(std::move(task)) {}
  Result<std::shared_ptr<StartupTask>> get(const std::string& task_id) override {
    requested.push_back(task_id);
    if (!failure.empty()) return fail(failure);
    return std::shared_ptr<StartupTask>(m_task);
  }
  std::string failure;
  std::vector<std::string> requested;

 private:
  std::shared_ptr<FakeStartupTask> m_task;
};

}  // namespace quillet::platform::fake
