/*
 * Brings the program to a saved standstill, starts the downloaded installer and exits.
 * install_update handles admission: the permit, the pending update and its package, a fresh
 * manifest that must match, then the busy flag. prepare_and_install does the rest and answers a
 * failure code or nothing. Its order matters: the windows acknowledge first, then the write share
 * is taken, and under that share the conditions are tested again and the final saves run. When it
 * answers a code, install_update resumes the windows, clears the flag and publishes the code.
 */
#include "updater/install.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "runtime/diagnostics.h"
#include "runtime/on_main.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "update_guard/update_guard.h"
#include "updater/check.h"
#include "updater/install_environment.h"
#include "updater/service.h"
#include "usage_analytics/session.h"

namespace quillet::updater {
namespace {

using update_guard::UpdateGuard;
using update_guard::WriteShare;

// After a successful start of the installer the write side stays held until the process ends,
// so no writer runs between the saves and the exit.
void keep_until_exit(WriteShare share) {
  static std::mutex mutex;
  static auto* kept = new std::vector<WriteShare>();  // never freed: lives to the process end
  std::lock_guard lock(mutex);
  kept->push_back(std::move(share));
}

rt::Task<std::vector<std::string>> list_window_labels(shell::App& app) {
  auto labels = [&app] { return app.windows().labels(); };
  auto answer = co_await rt::on_main(app.main_thread(), std::move(labels));
  co_return answer ? std::move(*answer) : std::vector<std::string>{};
}

rt::Task<void> show_window(shell::App& app, std::string label) {
  auto show = [&app, label] {
    auto& windows = app.windows();
    if (auto r = windows.unminimize(label); !r) return false;
    if (auto r = windows.show(label); !r) return false;
    return windows.set_focus(label).has_value();
  };
  (void)co_await rt::on_main(app.main_thread(), std::move(show));
}

// Success, or "timerActive", "focusActive", "save" or the timer registry's failure text.
rt::Task<Outcome<>> is_session_running(InstallEnvironment& env) {
  // Success means that neither a timer nor a focus stage is active; callers go on only with that
  // answer.
  auto timer = env.has_active_timer();
  if (!timer) co_return std::unexpected(timer.error());
  if (*timer) co_return std::unexpected(std::string("timerActive"));
  auto running = co_await env.count_running_focus();
  if (!running) {
    diagnostic("업데이트 집중 상태 확인 실패: " + running.error());
    co_return std::unexpected(std::string("save"));
  }
  if (*running >= 1) co_return std::unexpected(std::string("focusActive"));
  co_return Outcome<>{};
}

// Polls the acknowledgements until all saved, a code, or `limit` ("saveTimeout").
rt::Task<Outcome<>> await_preparation_result(shell::App& app, UpdateGuard& guard,
                                             const UpdaterService& service) {
  const Clock& clock = *service.clock;
  const auto deadline = clock.steady_now() + service.timings.ack_limit;
  for (;;) {
    // The labels are read anew each round, so the acknowledgements are tested against the windows
    // open now, not those open when the preparation began.
    auto labels = co_await list_window_labels(app);
    auto acks = guard.check_preparation_acks(labels);
    if (!acks) co_return std::unexpected(acks.error());
    if (*acks) co_return Outcome<>{};
    // Tested after the acknowledgements, so at least one check is made even with a limit of zero.
    if (clock.steady_now() >= deadline) co_return std::unexpected(std::string("saveTimeout"));
    co_await rt::sleep_for(service.timings.ack_poll);
  }
}

// Holds references only. They stay valid because install_update keeps the objects in reach while
// it awaits prepare_and_install to its end.
struct Attempt {
  shell::App& app;
  UpdaterService& service;
  UpdaterState& state;
  UpdateGuard& guard;
  InstallEnvironment& env;
  uint64_t request_id;
  const UpdateDescription& update;
  const Package& package;
};

// Steps 7 to 20. Answers the failure code; on success the process is ending and nothing is
// answered (an empty code).
rt::Task<std::optional<std::string>> prepare_and_install(Attempt a) {
  if (auto r = co_await is_session_running(a.env); !r) co_return r.error();

  const auto labels = co_await list_window_labels(a.app);
  if (auto begun = a.guard.begin_update_preparation(a.request_id, labels); !begun) {
    co_return begun.error();
  }
  try {
    // Emitted after begin_update_preparation, so that a window answering at once finds the
    // preparation already begun.
    a.app.events().emit(kUpdaterPrepare, nlohmann::json(a.request_id));
  } catch (const std::exception&) {
    co_return std::string("save");
  }
  if (auto done = co_await await_preparation_result(a.app, a.guard, a.service); !done) {
    co_return done.error();
  }

  auto write = co_await a.guard.lock().write_for(a.service.timings.writers_limit);
  if (!write) co_return std::string("saveTimeout");
  // From here every failure drops `write` on the way out, before the failure path.

  const auto open_now = co_await list_window_labels(a.app);
  // Windows may have opened, or a session started, between the last poll and the moment the write
  // share was granted, so both conditions are tested again. There is no more polling here: a
  // missing acknowledgement ends the attempt with "save".
  auto acks = a.guard.check_preparation_acks(open_now);
  if (!acks) co_return acks.error();
  if (!*acks) co_return std::string("save");
  if (auto r = co_await is_session_running(a.env); !r) co_return r.error();

  std::optional<std::string> message;
  auto save_windows = [&env = a.env] { return env.save_window_state(); };
  auto windows_saved = co_await rt::on_main(a.app.main_thread(), std::move(save_windows));
  // There are two layers of failure: the outer one means the job did not complete on the main
  // thread, the inner one that the save itself failed. Either one skips the focus save and the
  // usage checkpoint.
  if (!windows_saved) {
    message = "창 상태 저장 실패: " + windows_saved.error();
  } else if (!*windows_saved) {
    message = "창 상태 저장 실패: " + windows_saved->error();
  } else if (auto focus = co_await a.env.save_focus_stage(); !focus) {
    message = "집중 상태 종료 저장 실패: " + focus.error();
  }
  if (!message) co_await usage_analytics::checkpoint_usage_session(a.app);
  if (message) {
    diagnostic("업데이트 저장 준비 실패: " + *message);
    co_return std::string("save");
  }
  if (auto saved = a.app.stores().save("settings.json"); !saved) co_return std::string("save");

  // Published before the launch, because a successful launch leads straight to the exit.
  if (auto installing = a.state.publish_update_installing(a.app.events()); !installing) {
    co_return std::string("internal");
  }
  auto launched = a.service.installer ? a.service.installer->launch(*a.package)
                                      : Result<>(fail("no installer launcher"));
  if (!launched) {
    diagnostic("설치기 실행 실패: " + launched.error().message);
    co_return std::string("install");
  }
  // The share is moved out before the exit is requested. Left in the local variable, it would be
  // released when this coroutine ends, and writers could run while the process is still shutting
  // down.
  keep_until_exit(std::move(*write));
  a.app.exit(0);
  co_return std::nullopt;
}

}  // namespace

rt::Task<Outcome<>> install_update(shell::App& app, std::string label) {
  if (label != kMainLabel) co_return std::unexpected(std::string("forbidden"));
  auto service = app.state().get<UpdaterService>();
  auto state = app.state().get<UpdaterState>();
  if (!service || !state) co_return std::unexpected(std::string("internal"));
  auto permit = state->try_begin_operation();
  if (!permit) co_return Outcome<>{};

  auto pending = state->pending_update();
  if (!pending) co_return std::unexpected(pending.error());
  if (!*pending) co_return std::unexpected(std::string("stale"));
  auto package = state->downloaded_package();
  if (!package) co_return std::unexpected(package.error());
  if (!*package) co_return std::unexpected(std::string("stale"));
  const UpdateDescription update = std::move(**pending);
  const Package bytes = *package;
  if (auto preparing = state->publish_update_preparing(app.events()); !preparing) {
    co_return std::unexpected(std::string("internal"));
  }

  // After "preparing" is published, failures are reported through the state and the call itself
  // succeeds; "internal" is returned only when that publication fails.
  auto publish_failure = [&](std::string code) -> Outcome<> {
    if (auto r = state->publish_update_install_failure(app.events(), std::move(code)); !r) {
      return std::unexpected(std::string("internal"));
    }
    return {};
  };

  auto fresh = co_await check_update_endpoint(app);
  if (!fresh) co_return publish_failure(fresh.error());
  // The release may have changed since the download. Even the same version with a new signature
  // counts as "stale", so the bytes in memory are installed only while the endpoint still offers
  // that same release.
  if (!*fresh || (*fresh)->version != update.version || (*fresh)->url != update.url ||
      (*fresh)->signature != update.signature) {
    co_return publish_failure("stale");
  }

  auto guard = app.state().get<UpdateGuard>();
  auto env = service->environment;
  if (!guard || !env) co_return publish_failure("internal");
  // When the flag was already set it belongs to someone else, so this path must not clear it. Once
  // it is set here, a failure code must lead to clear_exit_busy below.
  if (!env->try_set_exit_busy()) co_return publish_failure("busy");
  const uint64_t request_id = env->next_request_id();

  auto code = co_await prepare_and_install(
      Attempt{app, *service, *state, *guard, *env, request_id, update, bytes});
  // No code means the exit has been requested, so the busy flag stays set and the windows are not
  // resumed.
  if (!code) co_return Outcome<>{};

  // The failure path: bring forward the memo windows that did not save, release every window.
  for (const auto& unsaved : guard->unsaved_preparation_labels()) {
    if (unsaved.starts_with("memo-")) co_await show_window(app, unsaved);
  }
  // Comes after the loop, which still needs the guard's list of unsaved windows.
  guard->clear_update_preparation();
  try {
    // Carries the same id as the prepare event. An exception is swallowed so that the busy flag is
    // still cleared and the code published.
    app.events().emit(kUpdaterResume, nlohmann::json(request_id));
  } catch (const std::exception&) {
  }
  env->clear_exit_busy();
  co_return publish_failure(*code);
}

}  // namespace quillet::updater
