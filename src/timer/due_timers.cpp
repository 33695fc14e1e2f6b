/*
 * Works through the timer runs in two separately locked passes, first completing due ones and then
 * erasing stale ones. Each pass gathers ids into a list so that events and notifications go out
 * after its lock is released, and a listener that needs the lock is not held up by this thread.
 */
#include "timer/due_timers.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "i18n/catalog.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "timer/now.h"
#include "timer/timer_runtime.h"

namespace quillet::timer {

nlohmann::ordered_json change_notice(std::string_view id, std::string_view kind) {
  return nlohmann::ordered_json{{"id", std::string(id)}, {"kind", std::string(kind)}};
}

void emit_timer_changed(shell::App& app, std::string_view id, std::string_view kind) {
  try {
    app.events().emit("timer:changed", change_notice(id, kind));
  } catch (...) {
    // A notice that cannot be sent never fails the change it announces.
  }
}

Result<> complete_due_timers_at(shell::App& app, int64_t now) {
  auto runtime = app.state().get<TimerRuntime>();
  if (!runtime) return {};

  std::vector<std::string> completed;
  {
    auto locked = TRY(runtime->lock());
    for (auto& [id, run] : locked.runs()) {
      // A deadline equal to now is due: at 5000, a deadline of 5000 completes and 5001 waits. Runs
      // without a deadline are passed over.
      if (run.status == TimerStatus::kRunning && run.deadline_epoch_ms &&
          *run.deadline_epoch_ms <= now) {
        run = TimerRun{.deadline_epoch_ms = std::nullopt,
                       .completed_at_epoch_ms = now,
                       .remaining_seconds = 0,
                       .status = TimerStatus::kCompleted};
        completed.push_back(id);
      }
    }
  }
  for (const auto& id : completed) {
    emit_timer_changed(app, id, "completed");
    app::show_notification(app, app::TextKey::NotificationTimerTitle,
                           app::TextKey::NotificationTimerCompleted);
  }

  std::vector<std::string> expired;
  {
    auto locked = TRY(runtime->lock());
    // Ids are collected first because erasing entries during a walk of the map could invalidate
    // the iterator.
    expired = collect_stale_completed_timers(locked.runs(), now);
    for (const auto& id : expired) locked->erase(id);
  }
  for (const auto& id : expired) emit_timer_changed(app, id, "reset");
  return {};
}

Result<> complete_due_timers(shell::App& app) {
  // Tested before the clock is read, so without a runtime a clock failure is not reported.
  if (!app.state().get<TimerRuntime>()) return {};
  const auto now = TRY(now_epoch_ms(app));
  return complete_due_timers_at(app, now);
}

}  // namespace quillet::timer
