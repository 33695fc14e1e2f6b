#include "app/setup.h"

#include "activity/activity_monitor.h"
#include "app/exit_services.h"
#include "app/updater_wiring.h"
#include "app/usage_environment.h"
#include "commands/companion.h"
#include "db/pool.h"
#include "deadline_supervisor/deadline_supervisor.h"
#include "desktop/exit_coordinator.h"
#include "desktop/tray.h"
#include "desktop/window_ops.h"
#include "focus/focus_stage.h"
#include "game_mode/game_mode.h"
#include "i18n/app_locale.h"
#include "platform/activity_probe.h"
#include "platform/power_events.h"
#include "platform/session_lock.h"
#include "platform/shutdown_events.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "store_coexist/install_channel.h"
#include "timer/timer_runtime.h"
#include "update_guard/update_guard.h"
#include "updater/check.h"
#include "updater/updater_state.h"
#include "usage_analytics/usage_analytics.h"
#include "window_pin/window_pin.h"

namespace quillet::app {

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

}  // namespace quillet::app
