#include "app/setup.h"

#include "activity/activity_monitor.h"
#include "commands/companion.h"
#include "db/pool.h"
#include "deadline_supervisor/deadline_supervisor.h"
#include "deadline_supervisor/interruption_monitor.h"
#include "desktop/exit_coordinator.h"
#include "desktop/tray.h"
#include "desktop/window_ops.h"
#include "focus/focus_stage.h"
#include "focus/focus_store.h"
#include "game_mode/game_mode.h"
#include "i18n/app_locale.h"
#include "platform/activity_probe.h"
#include "platform/http.h"
#include "platform/power_events.h"
#include "platform/process_launcher.h"
#include "platform/session_lock.h"
#include "platform/shutdown_events.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "store_coexist/install_channel.h"
#include "timer/now.h"
#include "timer/timer_runtime.h"
#include "update_guard/update_guard.h"
#include "updater/check.h"
#include "updater/install_environment.h"
#include "updater/installer.h"
#include "updater/service.h"
#include "updater/updater_state.h"
#include "usage_analytics/environment.h"
#include "usage_analytics/session.h"
#include "usage_analytics/usage_analytics.h"
#include "window_pin/window_pin.h"

namespace quillet::app {
namespace {

std::shared_ptr<ExitServices> make_exit_services(shell::App& app);
std::shared_ptr<updater::UpdaterService> make_updater_service(shell::App& app);

}  // namespace

// The shared state of the running program, registered in this order (the first registration of
// a type holds). Before the loop, `run` registers `Autostart` and then the `db::DbPool` it opened;
// here follow `SessionLock`, `PowerEvents`, the companion's `ActivityAdapter`, `WindowStateSaver`
// and `WindowPins`, `AppLocaleState`, `GameMode` (by `load_game_mode`), `ExitCoordinator`,
// `ShutdownSubscription` (with logind), `UpdateGuard`, `UsageAnalytics` (by
// `start_usage_analytics`), `UpdaterService`, `UpdaterState` and `TimerRuntime`. Only then do
// the background tasks start.
Result<> setup_app(shell::App& app) {
  auto pool = app.state().get<db::DbPool>();
  if (!pool) return fail("DbPool is not managed");

  // The loop handles nothing else while the restore runs: no command sees a stale stage.
  auto restored = app.runtime().block_on(focus::restore_focus_runtime(pool));
  if (!restored) return fail(restored.error().message);

  // The interruption sources of the activity monitor, the deadline supervisor and the usage
  // session: logind's lock hint and sleep notices.
  auto lock = platform::make_logind_session_lock();
  app.state().manage<platform::SessionLock>(lock);
  app.state().manage<platform::PowerEvents>(
      platform::make_logind_power_events(SystemClock::instance()));

  register_companion_state(app, lock);
  // The stored language from the start: the first toast may come before any window has loaded.
  app.state().manage(
      std::make_shared<AppLocaleState>(stored_app_locale(app.stores(), system_language_tags())));

  auto refresh_tray = [](shell::App& a) -> std::expected<void, std::string> {
    if (auto done = refresh_tray_menu(a, current_app_locale(a)); !done)
      return std::unexpected(done.error().message);
    return {};
  };
  game_mode::load_game_mode(app, std::move(refresh_tray));

  app.state().manage(std::make_shared<ExitCoordinator>(make_exit_services(app)));
  // A shutdown announced by logind ends the program the way a SIGTERM does. Without logind the
  // signal that follows still does.
  if (auto subscription = platform::make_logind_shutdown_events()->subscribe(
          [&app] { app.main_thread().post([&app] { request_app_termination(app); }); })) {
    app.state().manage<platform::ShutdownSubscription>(std::move(*subscription));
  }
  app.state().manage(std::make_shared<update_guard::UpdateGuard>());

  usage_analytics::start_usage_analytics(app, make_usage_services(app));
  app.state().manage(make_updater_service(app));
  app.state().manage(
      std::make_shared<updater::UpdaterState>(app.version(), store_coexist::is_packaged_app()));
  app.state().manage(std::make_shared<timer::TimerRuntime>());

  app.runtime().spawn(deadline_supervisor::run_deadline_supervisor(app, std::move(*restored)));
  updater::start_update_checks(app);

  if (auto tray = create_tray(app); !tray)
    diagnostic("트레이 초기화 실패: " + tray.error().message);
  return {};
}

void register_companion_state(shell::App& app, std::shared_ptr<platform::SessionLock> lock) {
  auto adapter = std::make_shared<activity::ActivityAdapter>(
      platform::make_x11_activity_platform(std::move(lock)));
  auto status = activity::configure_activity_monitor(app, *adapter, false);
  if (status.error) diagnostic("자리 비움·잠금 감지 시작 실패: " + *status.error);
  app.state().manage(adapter);
  app.state().manage(std::make_shared<commands::WindowStateSaver>());
  app.state().manage(window_pin::make_window_pins());
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  if (auto shown = bring_window_to_front(app, "companion"); !shown) {
    diagnostic("두 번째 실행에서 컴패니언 전면 표시 실패: " + shown.error().message);
  }
}

// ---- what the subsystems are given of the running program

namespace {

using Done = std::expected<void, std::string>;

// The exit's database work on the program's own subsystems: the focus stage over the registered
// `DbPool`, the usage checkpoint, the pool's closing.
class ProgramExitServices final : public ExitServices {
 public:
  explicit ProgramExitServices(shell::App& app) : m_app(app), m_clock(timer::clock_of(app)) {}

  const Clock& clock() const override { return *m_clock; }

  rt::Task<std::expected<std::optional<FocusRuntimeRow>, std::string>> read_focus_runtime()
      override {
    auto pool = m_app.state().get<db::DbPool>();
    if (!pool) co_return std::unexpected(std::string("DbPool is not managed"));
    auto row = co_await focus::read_focus_runtime(pool);
    if (!row) co_return std::unexpected(row.error().message);
    if (!*row) co_return std::optional<FocusRuntimeRow>{};
    co_return std::optional<FocusRuntimeRow>(
        FocusRuntimeRow{(*row)->status, (*row)->deadline_epoch_ms});
  }

  rt::Task<Done> pause_focus_runtime(int64_t now) override {
    auto pool = m_app.state().get<db::DbPool>();
    if (!pool) co_return std::unexpected(std::string("DbPool is not managed"));
    auto paused = co_await focus::pause_focus_runtime(pool, now);
    // Only the read after the stored pause failed: the stage is saved, which is all the exit needs.
    if (!paused && paused.error().code != focus::kPauseStoredButUnread)
      co_return std::unexpected(paused.error().message);
    co_return Done{};
  }

  rt::Task<Done> complete_focus_stage(int64_t now) override {
    auto pool = m_app.state().get<db::DbPool>();
    if (!pool) co_return std::unexpected(std::string("DbPool is not managed"));
    auto completed = co_await focus::complete_focus_stage(pool, now);
    if (!completed) co_return std::unexpected(completed.error().message);
    co_return Done{};
  }

  // Bounded to 2 s and never failing by itself; it writes its own diagnostic.
  rt::Task<Done> checkpoint_usage() override {
    co_await usage_analytics::checkpoint_usage_session(m_app);
    co_return Done{};
  }

  rt::Task<void> close_database() override {
    if (auto pool = m_app.state().get<db::DbPool>()) co_await pool->close();
  }

 private:
  shell::App& m_app;
  std::shared_ptr<const Clock> m_clock;
};

std::shared_ptr<ExitServices> make_exit_services(shell::App& app) {
  return std::make_shared<ProgramExitServices>(app);
}

Result<int64_t> count_running(db::Connection& connection) {
  return connection.fetch_one<int64_t>(
      "SELECT COUNT(*) FROM focus_runtime WHERE status = 'running'");
}

// What installation needs of the timers, the focus stage, the window state and the exit
// coordinator.
class ProgramInstallEnvironment final : public updater::InstallEnvironment {
 public:
  explicit ProgramInstallEnvironment(shell::App& app) : m_app(app) {}

  std::expected<bool, std::string> has_active_timer() override {
    auto runtime = m_app.state().get<timer::TimerRuntime>();
    if (!runtime) return false;
    auto locked = runtime->lock();
    if (!locked) return std::unexpected(locked.error().message);
    for (const auto& [_, run] : locked->runs()) {
      if (run.status == timer::TimerStatus::kRunning || run.status == timer::TimerStatus::kPaused)
        return true;
    }
    return false;
  }

  rt::Task<std::expected<int64_t, std::string>> count_running_focus() override {
    auto pool = m_app.state().get<db::DbPool>();
    if (!pool) co_return std::unexpected(std::string("DbPool is not managed"));
    auto connection = co_await pool->acquire();
    if (!connection) co_return std::unexpected(connection.error().message);
    auto n = count_running(**connection);
    if (!n) co_return std::unexpected(n.error().message);
    co_return *n;
  }

  rt::Task<std::expected<void, std::string>> save_focus_stage() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    if (!coordinator) co_return std::unexpected(std::string("ExitCoordinator is not managed"));
    co_return co_await save_focus_at_exit(coordinator->services());
  }

  std::expected<void, std::string> save_window_state() override {
    if (auto saved = m_app.save_window_state(kExitWindowStateFlags); !saved) {
      return std::unexpected(saved.error().message);
    }
    return {};
  }

  bool try_set_exit_busy() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    return coordinator && coordinator->try_claim();
  }
  void clear_exit_busy() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    if (!coordinator) return;
    const bool session_ending = coordinator->session_end();
    coordinator->release();
    // A session end that came during the installation was left to it; now it runs.
    if (session_ending) m_app.main_thread().post([&app = m_app] { request_app_termination(app); });
  }
  uint64_t next_request_id() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    return coordinator ? coordinator->next_request_id() : 0;
  }

 private:
  shell::App& m_app;
};

// The manifest's endpoint and key, the HTTPS client, the installer and the environment above.
std::shared_ptr<updater::UpdaterService> make_updater_service(shell::App& app) {
  auto service = std::make_shared<updater::UpdaterService>();
  auto endpoints = app.updater_endpoints();
  service->settings = updater::settings_with_test_overrides(
      {endpoints.empty() ? std::string() : endpoints.front(), app.updater_pubkey()});
  if (auto http = platform::make_http_client(updater::http_options_with_test_overrides())) {
    service->http = *http;
  } else {
    diagnostic("업데이트 HTTPS 클라이언트 초기화 실패: " + http.error().message);
  }
  if (auto data_dir = app.app_data_dir()) {
    service->installer =
        updater::make_file_installer_launcher(*data_dir, platform::make_linux_process_launcher());
  } else {
    diagnostic("업데이트 설치 준비 실패: " + data_dir.error().message);
  }
  service->packaged = store_coexist::is_packaged_app();
  service->environment = std::make_shared<ProgramInstallEnvironment>(app);
  return service;
}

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
    return coordinator && coordinator->in_progress();
  }
  std::unique_ptr<usage_analytics::InterruptionMonitor> start_interruption_monitor() override {
    // A shared handle on the process-wide clock, which is never destroyed.
    std::shared_ptr<const Clock> clock(&SystemClock::instance(), [](const Clock*) {});
    return std::make_unique<SystemMonitor>(deadline_supervisor::SystemInterruptionMonitor::start(
        m_app.state().get<platform::PowerEvents>(), m_app.state().get<platform::SessionLock>(),
        clock));
  }

 private:
  shell::App& m_app;
};

}  // namespace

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
