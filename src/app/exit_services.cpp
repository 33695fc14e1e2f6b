/*
 * Carries out the database steps of an exit as coroutines on the app's registered pool. The focus
 * steps look the pool up when they run, answer an error if there is none, and reduce a store error
 * to its message text. The usage checkpoint and the closing of the pool report no failure of their
 * own.
 */
#include "app/exit_services.h"

#include "db/pool.h"
#include "focus/focus_stage.h"
#include "focus/focus_store.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "timer/now.h"
#include "usage_analytics/session.h"

namespace quillet::app {
namespace {

using Done = std::expected<void, std::string>;

class ProgramExitServices final : public ExitServices {
 public:
  explicit ProgramExitServices(shell::App& app) : m_app(app), m_clock(timer::clock_of(app)) {}

  const Clock& clock() const override { return *m_clock; }

  rt::Task<std::expected<std::optional<FocusRuntimeRow>, std::string>> read_focus_runtime()
      override {
    auto pool = m_app.state().get<db::DbPool>();
    if (!pool) co_return std::unexpected(std::string("DbPool is not managed"));
    auto row = co_await focus::read_focus_runtime(pool);
    // Two levels are unwrapped: a failed read is an error, while a good read that found no row
    // answers an empty optional.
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
    // With no pool registered there is nothing to close, so this ends quietly where the focus
    // steps would answer an error.
    if (auto pool = m_app.state().get<db::DbPool>()) co_await pool->close();
  }

 private:
  // Held by reference and read inside the coroutines, so the app must outlive this object, and
  // this object must outlive the tasks it hands out.
  shell::App& m_app;
  // Shared ownership keeps the reference that `clock()` returns valid for this object's lifetime.
  std::shared_ptr<const Clock> m_clock;
};

}  // namespace

std::shared_ptr<ExitServices> make_exit_services(shell::App& app) {
  return std::make_shared<ProgramExitServices>(app);
}

}  // namespace quillet::app
