#include <chrono>

#include "game_mode/game_mode.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "shell/shared_state.h"

namespace quillet::game_mode {
namespace {

// Runs the round when the main loop runs the step; a step destroyed unrun tells the ticker
// that the loop is gone.
class RoundStep {
 public:
  RoundStep(shell::App& app, std::shared_ptr<std::atomic<bool>> pending,
            std::shared_ptr<std::atomic<bool>> gone)
      : m_app(&app), m_pending(std::move(pending)), m_gone(std::move(gone)) {}
  RoundStep(RoundStep&& other) noexcept
      : m_app(other.m_app),
        m_pending(std::move(other.m_pending)),
        m_gone(std::move(other.m_gone)),
        m_ran(other.m_ran) {}
  RoundStep& operator=(RoundStep&&) = delete;
  ~RoundStep() {
    if (m_gone && !m_ran) m_gone->store(true);
  }
  void operator()() {
    m_ran = true;
    run_game_mode_round(*m_app);
    m_pending->store(false);
  }

 private:
  shell::App* m_app;
  std::shared_ptr<std::atomic<bool>> m_pending;
  std::shared_ptr<std::atomic<bool>> m_gone;
  bool m_ran = false;
};

rt::Task<void> tick(shell::App* app, std::shared_ptr<std::atomic<bool>> pending) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  for (;;) {
    co_await rt::sleep_for(std::chrono::milliseconds(100));
    if (gone->load()) co_return;
    if (pending->exchange(true)) continue;
    app->main_thread().post(RoundStep(*app, pending, gone));
  }
}

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRoundPeriod = 100ms;
// While the probe reports the changes, for what no report tells: a process that ended or was
// replaced under the same window, and the probe's periodic refresh.
constexpr std::chrono::milliseconds kReportedPeriod = 1000ms;

// The rounds' pace where the probe reports changes. Main thread only.
struct Pace {
  shell::App* app = nullptr;
  std::weak_ptr<GameMode> state;
  std::chrono::milliseconds period{0};  // 0: no timer runs
  uint64_t generation = 0;
};

std::chrono::milliseconds wanted_period(GameMode& s) {
  std::lock_guard lock(s.mutex);
  if (s.poisoned) return 0ms;
  // Time alone moves these on: the policy is retried, the grace runs out.
  if (!s.applied_pass_through || s.grace_started_ms) return kRoundPeriod;
  if (s.settings.mode != Mode::kAuto) return 0ms;
  return s.platform.probe->unchanged() ? kReportedPeriod : kRoundPeriod;
}

void set_pace(const std::shared_ptr<Pace>& pace) {
  auto state = pace->state.lock();
  if (!state) return;
  const auto period = wanted_period(*state);
  if (period == pace->period) return;
  pace->period = period;
  const uint64_t generation = ++pace->generation;
  if (period == 0ms) return;
  std::weak_ptr<Pace> weak = pace;
  pace->app->main_thread().every(period, [weak, generation] {
    auto p = weak.lock();
    if (!p || p->generation != generation) return false;
    run_game_mode_round(*p->app);  // which sets the pace again
    return p->generation == generation;
  });
}

// Rounds that follow the probe's reports; false where the probe or the main loop cannot.
bool start_reported_rounds(shell::App& app) {
  auto state = app.state().get<GameMode>();
  if (!state || !state->platform.probe) return false;
  int fd = -1;
  {
    std::lock_guard lock(state->mutex);
    fd = state->platform.probe->change_fd();
  }
  if (fd < 0) return false;
  auto pace = std::make_shared<Pace>();
  pace->app = &app;
  pace->state = state;
  std::weak_ptr<Pace> weak = pace;
  const bool watched = app.main_thread().when_readable(fd, [weak] {
    auto p = weak.lock();
    auto s = p ? p->state.lock() : nullptr;
    if (!s) return false;
    {
      // Whatever the mode, the reports are read, or the descriptor would stay readable.
      std::lock_guard lock(s->mutex);
      s->platform.probe->unchanged();
    }
    set_pace(p);
    return true;
  });
  if (!watched) return false;
  state->after_round = [pace] { set_pace(pace); };
  set_pace(pace);
  return true;
}

}  // namespace

void start_game_mode_ticker(shell::App& app, std::shared_ptr<std::atomic<bool>> round_pending) {
  if (start_reported_rounds(app)) return;
  // On the main loop's own timer a round wakes no worker and can never queue behind another.
  shell::App* a = &app;
  const bool timed = app.main_thread().every(std::chrono::milliseconds(100), [a] {
    run_game_mode_round(*a);
    return true;
  });
  if (!timed) app.runtime().spawn(tick(&app, std::move(round_pending)));
}

}  // namespace quillet::game_mode
