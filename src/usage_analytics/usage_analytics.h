#pragma once

// The shared state of usage analytics: whether this build collects usage statistics, the
// user's consent, the install id, the running session and the usage database. The record sits
// behind an asynchronous lock that holders keep across database work; `consent_epoch` and
// `upload_wakeup` let a consent change or a checkpoint stop an upload in flight.
//
// Lock order: the update guard's read share first, this lock second; released in reverse.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/notify.h"
#include "runtime/rw_lock.h"
#include "runtime/task.h"
#include "usage_analytics/environment.h"
#include "usage_analytics/report.h"
#include "usage_analytics/storage.h"

namespace quillet::shell {
class App;
}

namespace quillet::usage_analytics {

inline constexpr const char* kUsageChanged = "usage:changed";

struct UsageAnalyticsStatus {
  bool available = false;
  bool ready = false;
  bool enabled = false;
  uint64_t revision = 0;
  std::optional<std::string> error;

  friend bool operator==(const UsageAnalyticsStatus&, const UsageAnalyticsStatus&) = default;
};

nlohmann::ordered_json status_json(const UsageAnalyticsStatus& status);

struct UsageSession {
  Report report;
  // Active milliseconds per usage day, ascending by the day's text.
  std::map<std::string, int64_t> active_by_day;
};

struct UsageState {
  UsageAnalyticsStatus status;
  std::optional<std::string> install_id;
  std::optional<UsageSession> session;
  SteadyTime last_tick{};
  SteadyTime last_flush{};
  std::shared_ptr<UsagePool> pool;
};

// Whether a build of this version collects usage statistics: a release, or a pre-release whose
// tag starts with "beta." or "rc.".
bool usage_analytics_available(std::string_view version);

class UsageAnalytics {
 public:
  UsageAnalytics(bool available, UsageServices services);

  // The held lock and the record it guards; dropping it releases the lock.
  class Locked {
   public:
    Locked() = default;
    Locked(rt::AsyncRwLock::Guard guard, UsageState* state)
        : m_guard(std::move(guard)), m_state(state) {}
    UsageState& state() { return *m_state; }
    UsageState* operator->() { return m_state; }

   private:
    rt::AsyncRwLock::Guard m_guard;
    UsageState* m_state = nullptr;
  };

  rt::Task<Locked> lock();
  // Nothing when the lock was not free within `limit`.
  rt::Task<std::optional<Locked>> lock_for(rt::Duration limit);

  const UsageServices& services() const { return m_services; }

  // The database whose running statement a checkpoint past its limit interrupts.
  void set_interrupt_target(std::shared_ptr<UsagePool> pool);
  void interrupt_database();

  rt::Notify upload_wakeup;
  std::atomic<uint64_t> consent_epoch{0};

 private:
  UsageServices m_services;
  std::mutex m_pool_mutex;
  std::shared_ptr<UsagePool> m_interrupt_target;
  rt::AsyncRwLock m_lock{1};
  UsageState m_state;
};

// Registers `UsageAnalytics` and, when this build collects statistics, starts opening the
// usage database. Never fails.
void start_usage_analytics(shell::App& app, UsageServices services);
rt::Task<void> init_usage_analytics(shell::App& app);

// Raises the revision and sends "usage:changed" to every window. Caller holds the lock.
void emit_usage_changed(shell::App& app, UsageAnalyticsStatus& status);

// The commands' bodies: the status, or a rejection text.
rt::Task<std::expected<UsageAnalyticsStatus, std::string>> get_usage_analytics(shell::App& app);
rt::Task<std::expected<UsageAnalyticsStatus, std::string>> set_usage_analytics(shell::App& app,
                                                                               std::string label,
                                                                               bool enabled);

}  // namespace quillet::usage_analytics
