/*
 * Connects usage analytics to the exit coordinator, the power and lock sources and the HTTP
 * client. `make_usage_services` bundles these; the environment inside it starts a monitor on
 * request and wraps it in `SystemMonitor`, which passes polls and lock queries through.
 */
#include "app/usage_environment.h"

#include "deadline_supervisor/interruption_monitor.h"
#include "desktop/exit_coordinator.h"
#include "platform/http.h"
#include "platform/power_events.h"
#include "platform/session_lock.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "updater/service.h"

namespace quillet::app {
namespace {

// Owns the deadline supervisor's monitor by value, so the analytics side has a monitor of its own
// behind its interface.
class SystemMonitor final : public usage_analytics::InterruptionMonitor {
 public:
  explicit SystemMonitor(deadline_supervisor::SystemInterruptionMonitor monitor)
      : m_monitor(std::move(monitor)) {}
  Poll poll() override {
    auto seen = m_monitor.poll();
    return {seen.interrupted, seen.at};
  }
  bool locked() const override { return m_monitor.last_locked(); }
  bool has_suspend_cell() const override { return m_monitor.has_suspend_cell(); }

 private:
  deadline_supervisor::SystemInterruptionMonitor m_monitor;
};

class ProgramEnvironment final : public usage_analytics::UsageEnvironment {
 public:
  explicit ProgramEnvironment(shell::App& app) : m_app(app) {}
  bool exit_busy() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    // With no coordinator registered, no exit counts as in progress.
    return coordinator && coordinator->in_progress();
  }
  std::unique_ptr<usage_analytics::InterruptionMonitor> start_interruption_monitor() override {
    // A shared handle on the process-wide clock, which is never destroyed.
    std::shared_ptr<const Clock> clock(&SystemClock::instance(), [](const Clock*) {});
    // Both sources are looked up at this moment, so `PowerEvents` and `SessionLock` must be
    // registered before the monitor is started.
    return std::make_unique<SystemMonitor>(deadline_supervisor::SystemInterruptionMonitor::start(
        m_app.state().get<platform::PowerEvents>(), m_app.state().get<platform::SessionLock>(),
        clock));
  }

 private:
  shell::App& m_app;
};

}  // namespace

// No client is made here: each call of `make_client` builds one and hands its caller the result,
// failure included.
usage_analytics::UsageServices make_usage_services(shell::App& app) {
  usage_analytics::UsageServices services;
  services.environment = std::make_shared<ProgramEnvironment>(app);
  // The same client options as the updater's, so a debug run can trust a loopback test service.
  services.make_client = [] {
    return platform::make_http_client(updater::http_options_with_test_overrides());
  };
  services.origin = usage_analytics::usage_origin_with_test_overrides();
  return services;
}

}  // namespace quillet::app
