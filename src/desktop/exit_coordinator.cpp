#include "desktop/exit_coordinator.h"

#include <algorithm>

#include "desktop/window_ops.h"
#include "runtime/channel.h"
#include "runtime/diagnostics.h"
#include "runtime/on_main.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::app {
namespace {

constexpr std::string_view kPrepareExit = "app:prepare-exit";
constexpr std::string_view kPrepareExitResult = "app:prepare-exit-result";
constexpr std::string_view kPrepareExitProgress = "app:prepare-exit-progress";

std::string join(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ", ";
    out += labels[i];
  }
  return out;
}

void start_exit(shell::App& app) {
  auto coordinator = app.state().get<ExitCoordinator>();
  if (!coordinator || !coordinator->try_claim()) return;
  const uint64_t id = coordinator->next_request_id();
  app.runtime().spawn(run_exit_coordinator(app, coordinator, id));
}

// Unsubscribes when the wait ends, whichever way it ends.
class Subscription {
 public:
  Subscription(shell::Events& events, uint64_t id) : m_events(events), m_id(id) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { m_events.unlisten(m_id); }

 private:
  shell::Events& m_events;
  uint64_t m_id;
};

// Asks the windows and waits; answers the labels that failed.
rt::Task<std::vector<std::string>> ask_windows(shell::App& app, const ExitCoordinator& coordinator,
                                               uint64_t request_id, std::set<std::string> waited,
                                               const Clock& clock, SteadyTime deadline,
                                               bool session_end) {
  auto [sender, receiver] = rt::Channel<ExitSaveResult>::make();
  auto listener = [sender = std::move(sender)](const nlohmann::json& payload,
                                               const std::optional<std::string>& source) mutable {
    auto answer = parse_exit_save_response(payload);
    if (!answer) {
      diagnostic("종료 저장 응답 해석 실패: " + answer.error());
      return;
    }
    // A window answers for itself only: the sender's label comes from its web view.
    if (!source || answer->label != *source) return;
    sender.send(std::move(*answer));
  };
  Subscription subscription(app.events(),
                            app.events().listen(kPrepareExitResult, std::move(listener)));
  auto [progress_sender, progress] = rt::Channel<std::string>::make();
  auto progress_listener = [request_id, sender = std::move(progress_sender)](
                               const nlohmann::json& payload,
                               const std::optional<std::string>& source) mutable {
    if (!source || !payload.is_object()) return;
    const auto id = payload.find("requestId");
    const auto label = payload.find("label");
    if (id == payload.end() || !id->is_number_unsigned() || id->get<uint64_t>() != request_id)
      return;
    if (label == payload.end() || !label->is_string() || label->get<std::string>() != *source)
      return;
    sender.send(std::string(*source));
  };
  Subscription progress_subscription(
      app.events(), app.events().listen(kPrepareExitProgress, std::move(progress_listener)));

  app.events().emit(kPrepareExit,
                    nlohmann::json{{"requestId", request_id}, {"sessionEnd", session_end}});
  ExitWait wait(request_id, std::move(waited), deadline);

  for (;;) {
    auto list_open = [&app] { return app.windows().labels(); };
    auto open = co_await rt::on_main(app.main_thread(), std::move(list_open));
    if (open) wait.keep_open(*open);
    // Answers that came in before the deadline count, even when the task looks late.
    while (auto ready = receiver.try_receive()) {
      if (!*ready) break;
      wait.on_answer(**ready);
    }
    // A Quit waits as long as a window still takes its keys; a session end keeps its bound.
    if (!session_end && coordinator.session_end())
      wait.cap_deadline(coordinator.session_deadline());
    while (auto told = progress.try_receive()) {
      if (!*told) break;
      if (session_end) continue;
      wait.on_progress(**told, clock.steady_now(),
                       coordinator.session_end()
                           ? std::optional<SteadyTime>(coordinator.session_deadline())
                           : std::nullopt);
    }
    auto next = wait.next_wait(clock.steady_now());
    if (!next) break;
    auto got = co_await receiver.receive_for(*next);
    if (got) {
      wait.on_answer(*got);
    } else if (got.error() == rt::RecvError::kClosed) {
      wait.on_channel_closed();
      break;
    }
  }
  for (const auto& reason : wait.reasons()) diagnostic("저장하지 못한 창 " + reason);
  co_return wait.failed();
}

// Waits by the coordinator's clock, so a clock moved by hand moves the wait too; a forced end
// cuts it short.
rt::Task<void> pause_until(const ExitCoordinator& coordinator, const Clock& clock,
                           SteadyTime until) {
  for (auto now = clock.steady_now(); now < until && !coordinator.forced();
       now = clock.steady_now()) {
    co_await rt::sleep_for(std::min<SteadyTime::duration>(until - now, kExitPollInterval));
  }
}

constexpr std::string_view kSessionEndUnsaved = "세션 종료, 저장하지 못한 채 끝낸다: ";

void show_failed_windows(shell::App& app, const std::vector<std::string>& failed) {
  for (const auto& label : failed) {
    if (auto shown = show_window(app, label); !shown) {
      diagnostic("저장 실패 창 표시 실패(" + label + "): " + shown.error().message);
    }
  }
}

// A failure during the exit: a Quit is cancelled (after `on_cancel`) and the program keeps
// running; a session end is never cancelled. The choice is made on the main thread, where
// requests to end from outside arrive, so none is lost between the check and the release. True
// when the exit was cancelled.
template <class F>
rt::Task<bool> cancel_unless_session_end(shell::App& app, ExitCoordinator& coordinator,
                                         const std::string& reason, F on_cancel) {
  auto decide = [&coordinator, &reason, on_cancel = std::move(on_cancel)]() mutable {
    if (coordinator.session_end()) return false;
    on_cancel();
    diagnostic("앱 종료 취소: " + reason);
    coordinator.release();
    return true;
  };
  auto cancelled = co_await rt::on_main(app.main_thread(), std::move(decide));
  if (cancelled) co_return *cancelled;
  // The main thread is gone, so the process is ending: the run stops here.
  coordinator.release();
  co_return true;
}

// A failed save of the window state or the focus stage: cancels a Quit, only reported by a
// session end. True when the exit was cancelled.
rt::Task<bool> fail_step(shell::App& app, ExitCoordinator& coordinator, const std::string& reason) {
  const bool cancelled = co_await cancel_unless_session_end(app, coordinator, reason, [] {});
  if (!cancelled) diagnostic(std::string(kSessionEndUnsaved) + reason);
  co_return cancelled;
}

// Asks the windows until every one saved or closed. A Quit asks once: a failure brings the
// failing windows forward and cancels it. A session end asks again after a veto or silence until
// its deadline, and answers the labels still unsaved by then. Nothing is answered when the exit
// was cancelled or ended at once.
rt::Task<std::optional<std::vector<std::string>>> ask_until_saved(shell::App& app,
                                                                  ExitCoordinator& coordinator,
                                                                  uint64_t request_id) {
  const Clock& clock = coordinator.services().clock();
  for (;;) {
    auto collect = [&app] { return list_exit_save_windows(app.windows().labels()); };
    auto waited = co_await rt::on_main(app.main_thread(), std::move(collect));
    if (!waited || waited->empty()) co_return std::vector<std::string>{};
    const auto asked = clock.steady_now();
    const bool session_end = coordinator.session_end();
    auto deadline = asked + kExitAnswerDeadline;
    if (session_end) deadline = std::min(deadline, coordinator.session_deadline());
    auto failed = co_await ask_windows(app, coordinator, request_id, std::move(*waited), clock,
                                       deadline, session_end);
    // Ended at once by a second request: nothing more is saved.
    if (coordinator.forced()) co_return std::nullopt;
    if (failed.empty()) co_return failed;
    // A Quit that became a session end during the round asks again too.
    auto show = [&app, &failed] { show_failed_windows(app, failed); };
    if (co_await cancel_unless_session_end(app, coordinator, "저장에 실패한 창: " + join(failed),
                                           std::move(show)))
      co_return std::nullopt;
    const auto end_by = coordinator.session_deadline();
    co_await pause_until(coordinator, clock, std::min(asked + kSessionEndRetryInterval, end_by));
    if (coordinator.forced()) co_return std::nullopt;
    if (clock.steady_now() >= end_by) co_return failed;
    request_id = coordinator.next_request_id();
  }
}

}  // namespace

json::Decoded<ExitSaveResult> ExitSaveResult::decode(json::RecordReader& reader) {
  ExitSaveResult out;
  auto id = reader.field<uint64_t>("requestId");
  if (!id) return std::unexpected(id.error());
  auto label = reader.field<std::string>("label");
  if (!label) return std::unexpected(label.error());
  auto saved = reader.field<bool>("saved");
  if (!saved) return std::unexpected(saved.error());
  auto reason = reader.field<std::optional<std::string>>("reason");
  if (!reason) return std::unexpected(reason.error());
  return ExitSaveResult{*id, std::move(*label), *saved, std::move(*reason)};
}

json::Decoded<ExitSaveResult> parse_exit_save_response(const nlohmann::json& payload) {
  return json::decode<ExitSaveResult>(payload);
}

void ExitWait::keep_open(const std::vector<std::string>& open_labels) {
  std::erase_if(m_waited, [&](const std::string& label) {
    return std::find(open_labels.begin(), open_labels.end(), label) == open_labels.end();
  });
}

std::optional<SteadyTime::duration> ExitWait::next_wait(SteadyTime now) {
  if (m_waited.empty()) return std::nullopt;
  if (now >= m_deadline) {
    fail_all_waited();
    return std::nullopt;
  }
  return std::min<SteadyTime::duration>(m_deadline - now, kExitPollInterval);
}

void ExitWait::on_answer(const ExitSaveResult& answer) {
  if (answer.request_id != m_request_id) return;
  auto it = m_waited.find(answer.label);
  if (it == m_waited.end()) return;
  m_waited.erase(it);
  if (answer.saved) return;
  m_failed.push_back(answer.label);
  if (answer.reason) m_reasons.push_back(answer.label + ": " + *answer.reason);
}

void ExitWait::on_progress(const std::string& label, SteadyTime now,
                           std::optional<SteadyTime> cap) {
  if (!m_waited.contains(label)) return;
  auto until = now + kExitAnswerDeadline;
  if (cap) until = std::min(until, *cap);
  m_deadline = std::max(m_deadline, until);
}

void ExitWait::on_channel_closed() { fail_all_waited(); }

void ExitWait::fail_all_waited() {
  m_failed.insert(m_failed.end(), m_waited.begin(), m_waited.end());
  m_waited.clear();
}

std::set<std::string> list_exit_save_windows(const std::vector<std::string>& labels) {
  std::set<std::string> out;
  for (const auto& label : labels) {
    if (label.starts_with("memo-") || label == "calendar") out.insert(label);
  }
  return out;
}

void request_app_exit(shell::App& app) { start_exit(app); }

void request_app_exit_from_tray(shell::App& app) { start_exit(app); }

void request_app_termination(shell::App& app) {
  auto coordinator = app.state().get<ExitCoordinator>();
  if (!coordinator) {
    app.exit(0);
    return;
  }
  if (coordinator->note_termination_request(coordinator->services().clock().steady_now() +
                                            kSessionEndDeadline)) {
    diagnostic("두 번째 종료 요청: 저장을 기다리지 않고 끝낸다");
    coordinator->mark_forced();
    app.exit(0);
    return;
  }
  start_exit(app);
}

rt::Task<std::expected<void, std::string>> save_focus_at_exit(ExitServices& services) {
  auto now = services.clock().now_epoch_ms();
  if (!now) co_return std::unexpected(now.error().message);
  auto row = co_await services.read_focus_runtime();
  if (!row) co_return std::unexpected(row.error());
  if (!*row || (*row)->status != "running") co_return std::expected<void, std::string>{};
  const auto& deadline = (*row)->deadline_epoch_ms;
  if (deadline && *deadline <= *now) co_return co_await services.complete_focus_stage(*now);
  co_return co_await services.pause_focus_runtime(*now);
}

rt::Task<void> run_exit_coordinator(shell::App& app, std::shared_ptr<ExitCoordinator> coordinator,
                                    uint64_t request_id) {
  auto& services = coordinator->services();
  auto& main = app.main_thread();

  auto unsaved = co_await ask_until_saved(app, *coordinator, request_id);
  if (!unsaved) co_return;
  if (!unsaved->empty())
    diagnostic(std::string(kSessionEndUnsaved) + "저장에 실패한 창: " + join(*unsaved));

  auto save_state = [&app] { return app.save_window_state(kExitWindowStateFlags); };
  if (auto saved = co_await app.runtime().run_blocking(std::move(save_state)); !saved) {
    if (co_await fail_step(app, *coordinator, "창 상태 저장 실패: " + saved.error().message))
      co_return;
  }

  if (auto focus = co_await save_focus_at_exit(services); !focus) {
    if (co_await fail_step(app, *coordinator, "집중 상태 종료 저장 실패: " + focus.error()))
      co_return;
  }

  if (auto usage = co_await services.checkpoint_usage(); !usage) {
    diagnostic("사용 통계 종료 체크포인트 저장 실패");
  }

  co_await services.close_database();
  // The flag stays set: requests that come while the process ends are ignored.
  auto end = [&app] {
    app.exit(0);
    return true;
  };
  (void)co_await rt::on_main(main, std::move(end));
}

}  // namespace quillet::app
