#include <chrono>

#include "game_mode/game_mode.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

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

}  // namespace

void start_game_mode_ticker(shell::App& app, std::shared_ptr<std::atomic<bool>> round_pending) {
  // On the main loop's own timer a round wakes no worker and can never queue behind another.
  shell::App* a = &app;
  const bool timed = app.main_thread().every(std::chrono::milliseconds(100), [a] {
    run_game_mode_round(*a);
    return true;
  });
  if (!timed) app.runtime().spawn(tick(&app, std::move(round_pending)));
}

}  // namespace quillet::game_mode
