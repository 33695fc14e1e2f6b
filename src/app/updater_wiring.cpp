/*
 * Assembles the updater service from the manifest's settings, a network client, an installer
 * launcher and an `InstallEnvironment` over the running program. The environment keeps only a
 * reference to the app, which must outlive the service. It looks up shared state at each call and
 * not when built, so the service may be made before `TimerRuntime` is registered. Around an
 * installation it answers whether timers or focus stages run, saves the focus stage and window
 * state, and claims or releases the exit coordinator.
 */
#include "app/updater_wiring.h"

#include "db/pool.h"
#include "desktop/exit_coordinator.h"
#include "platform/process_launcher.h"
#include "runtime/diagnostics.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "store_coexist/install_channel.h"
#include "timer/timer_runtime.h"
#include "updater/install_environment.h"
#include "updater/installer.h"

namespace quillet::app {
namespace {

Result<int64_t> count_running(db::Connection& connection) {
  return connection.fetch_one<int64_t>(
      "SELECT COUNT(*) FROM focus_runtime WHERE status = 'running'");
}

class ProgramInstallEnvironment final : public updater::InstallEnvironment {
 public:
  explicit ProgramInstallEnvironment(shell::App& app) : m_app(app) {}

  std::expected<bool, std::string> has_active_timer() override {
    auto runtime = m_app.state().get<timer::TimerRuntime>();
    // Without a registered runtime there are no runs to find, so the answer is false and not an
    // error.
    if (!runtime) return false;
    auto locked = runtime->lock();
    if (!locked) return std::unexpected(locked.error().message);
    // `locked` stays in scope for the whole scan. A paused timer counts as active just as a
    // running one does; one such run settles the answer.
    for (const auto& [_, run] : locked->runs()) {
      if (run.status == timer::TimerStatus::kRunning || run.status == timer::TimerStatus::kPaused)
        return true;
    }
    return false;
  }

  rt::Task<std::expected<int64_t, std::string>> count_running_focus() override {
    auto pool = m_app.state().get<db::DbPool>();
    // Unlike the timers, a missing pool is an error: answering 0 would claim that no focus stage
    // runs when nothing was counted.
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
    // The save goes through the coordinator's own exit services. The local `coordinator` pointer
    // keeps their owner alive while this coroutine is suspended.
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
    // False means either that no coordinator is registered or that it refused the claim; the
    // caller cannot tell the two apart.
    return coordinator && coordinator->try_claim();
  }
  void clear_exit_busy() override {
    if (auto coordinator = m_app.state().get<ExitCoordinator>()) coordinator->release();
  }
  uint64_t next_request_id() override {
    auto coordinator = m_app.state().get<ExitCoordinator>();
    return coordinator ? coordinator->next_request_id() : 0;
  }

 private:
  shell::App& m_app;
};

}  // namespace

std::shared_ptr<updater::UpdaterService> make_updater_service(shell::App& app) {
  auto service = std::make_shared<updater::UpdaterService>();
  auto endpoints = app.updater_endpoints();
  // Only the first endpoint is used: a list of A and B gives A. The emptiness test must come
  // first, since `front()` on an empty vector is undefined.
  service->settings = updater::settings_with_test_overrides(
      {endpoints.empty() ? std::string() : endpoints.front(), app.updater_pubkey()});
  // A failure here or at the data folder below is only written as a diagnostic. The service is
  // still returned, with `http` or `installer` left as constructed.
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

}  // namespace quillet::app
