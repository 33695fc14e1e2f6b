/*
 * Holds one shared record of the consent to usage statistics and keeps it in step with the usage
 * database. Start-up registers the object first, then a background task opens the database, fills
 * the record and starts the session and upload tasks. Reading and changing the consent go through
 * the same lock, and a change keeps it while saving, so a reader meets the record before or after
 * a change, not in the middle. Changes raise a revision and go out as an event.
 */
#include "usage_analytics/usage_analytics.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "runtime/uuid.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "update_guard/update_guard.h"
#include "usage_analytics/session.h"
#include "usage_analytics/upload.h"

namespace quillet::usage_analytics {

std::string usage_origin_with_test_overrides() {
#ifdef QUILLET_DEBUG_BUILD
  // A variable that is set but empty counts as unset, so the built-in origin is used.
  if (const char* v = std::getenv("QUILLET_TEST_USAGE_ORIGIN"); v != nullptr && *v != '\0')
    return v;
#endif
  return kUsageServiceOrigin;
}

nlohmann::ordered_json status_json(const UsageAnalyticsStatus& s) {
  return nlohmann::ordered_json{
      {"available", s.available},
      {"ready", s.ready},
      {"enabled", s.enabled},
      {"revision", s.revision},
      {"error", s.error ? nlohmann::json(*s.error) : nlohmann::json(nullptr)}};
}

// The tag runs from the first dash to the end: "1.2.0-beta.3" gives "beta.3" and is accepted,
// while "1.2.0-beta" has no dot after the word and is refused, as is "1.2.0-dev.1".
bool usage_analytics_available(std::string_view version) {
  const auto dash = version.find('-');
  if (dash == std::string_view::npos) return true;
  const auto pre = version.substr(dash + 1);
  return pre.starts_with("beta.") || pre.starts_with("rc.");
}

UsageAnalytics::UsageAnalytics(bool available, UsageServices services)
    : m_services(std::move(services)) {
  if (!m_services.environment) {
    struct Quiet final : UsageEnvironment {
      explicit Quiet(const Clock& c) : clock(c) {}
      bool exit_busy() override { return false; }
      std::unique_ptr<InterruptionMonitor> start_interruption_monitor() override {
        return std::make_unique<QuietInterruptionMonitor>(clock);
      }
      // A reference, not a share: the clock has to outlive this environment.
      const Clock& clock;
    };
    m_services.environment = std::make_shared<Quiet>(*m_services.clock);
  }
  m_state.status.available = available;
  // An unavailable build is ready at once, because no opening task is spawned for it that could
  // set the flag later.
  m_state.status.ready = !available;
  m_state.last_tick = m_state.last_flush = m_services.clock->steady_now();
}

// The result points into this object, so callers keep their shared pointer declared before it;
// locals die in reverse order and the lock goes first.
rt::Task<UsageAnalytics::Locked> UsageAnalytics::lock() {
  auto guard = co_await m_lock.write();
  co_return Locked(std::move(guard), &m_state);
}

rt::Task<std::optional<UsageAnalytics::Locked>> UsageAnalytics::lock_for(rt::Duration limit) {
  auto guard = co_await m_lock.write_for(limit);
  if (!guard) co_return std::nullopt;
  co_return Locked(std::move(*guard), &m_state);
}

// The target has a plain mutex of its own, so a running statement can be interrupted while another
// holder keeps the asynchronous lock across that very statement.
void UsageAnalytics::set_interrupt_target(std::shared_ptr<UsagePool> pool) {
  std::lock_guard lock(m_pool_mutex);
  m_interrupt_target = std::move(pool);
}

void UsageAnalytics::interrupt_database() {
  std::lock_guard lock(m_pool_mutex);
  if (m_interrupt_target) m_interrupt_target->interrupt();
}

void emit_usage_changed(shell::App& app, UsageAnalyticsStatus& status) {
  // The revision rises before the snapshot is built and stays raised if sending throws: after a
  // lost 5, the next event carries 6.
  status.revision += 1;
  try {
    app.events().emit(kUsageChanged, status_json(status));
  } catch (const std::exception&) {
    // A lost event is replaced by the next change's newer snapshot.
  }
}

void start_usage_analytics(shell::App& app, UsageServices services) {
  const bool available = usage_analytics_available(app.version());
  auto analytics = std::make_shared<UsageAnalytics>(available, std::move(services));
  // Registration comes before the spawn, since the task looks the object up in the shared state
  // and ends quietly when it finds nothing.
  app.state().manage(analytics);
  if (available) app.runtime().spawn(init_usage_analytics(app));
}

rt::Task<void> init_usage_analytics(shell::App& app) {
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return;
  auto open = [&app]() -> Result<OpenedUsageDatabase> {
    auto folder = TRY(app.app_data_dir());
    return open_usage_database(folder);
  };
  // The lock is not held while the database opens, so in the meantime the status can be read with
  // `ready` false and a consent change is refused as "unavailable".
  auto opened = co_await app.runtime().run_blocking(std::move(open));
  bool started = false;
  {
    auto locked = co_await ua->lock();
    auto& state = locked.state();
    if (opened) {
      state.pool = opened->pool;
      ua->set_interrupt_target(opened->pool);
      state.install_id = opened->install_id;
      state.status.enabled = opened->enabled;
      started = true;
    } else {
      diagnostic("사용 통계 초기화 실패: " + opened.error().message);
      state.status.error = "storage";
    }
    // Ready even after a failed opening: the missing pool then makes a consent change answer
    // "storage" instead of "unavailable".
    state.status.ready = true;
    emit_usage_changed(app, state.status);
  }
  if (started) {
    spawn_usage_session(app);
    spawn_usage_upload(app);
  }
}

rt::Task<std::expected<UsageAnalyticsStatus, std::string>> get_usage_analytics(shell::App& app) {
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return std::unexpected(std::string("unavailable"));
  auto locked = co_await ua->lock();
  co_return locked->status;
}

rt::Task<std::expected<UsageAnalyticsStatus, std::string>> set_usage_analytics(shell::App& app,
                                                                               std::string label,
                                                                               bool enabled) {
  if (label != "main") co_return std::unexpected(std::string("forbidden"));
  // Declared before the lock, so it is also released after it, which keeps the lock order.
  auto share = co_await update_guard::guard_database_write(app);
  if (!share) co_return std::unexpected(share.error());
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return std::unexpected(std::string("unavailable"));
  auto locked = co_await ua->lock();
  auto& state = locked.state();
  if (!state.status.available || !state.status.ready)
    co_return std::unexpected(std::string("unavailable"));
  if (!state.pool) co_return std::unexpected(std::string("storage"));

  // The epoch moves before the wake-up, so a woken upload already reads the new number. Both
  // happen before the save and whatever its outcome.
  ua->consent_epoch.fetch_add(1);
  ua->upload_wakeup.notify_one();
  // Switching off takes effect in memory before the save and stays so if the save fails; switching
  // on waits until the save has succeeded.
  if (!enabled) {
    state.status.enabled = false;
    state.session.reset();
  }
  // An existing id survives switching off and on again. A new one is made only when enabling
  // without one; refusing without one saves no id.
  std::optional<std::string> chosen = state.install_id;
  if (!chosen && enabled) chosen = new_uuid_v4();

  // The job gets its own copies, including a share of the pool, and touches nothing in the locked
  // record from the blocking thread.
  auto pool = state.pool;
  auto save = [pool, chosen, enabled] { return save_usage_consent(*pool, chosen, enabled); };
  auto saved = co_await app.runtime().run_blocking(std::move(save));
  // The record's install id is still the old one here, so an id made for this attempt is dropped
  // and the next attempt makes another.
  if (!saved) {
    diagnostic("사용 통계 동의 저장 실패: " + saved.error().message);
    state.status.error = "storage";
    emit_usage_changed(app, state.status);
    co_return std::unexpected(std::string("storage"));
  }
  state.install_id = chosen;
  state.status.enabled = enabled;
  state.status.error.reset();
  // Time measured from the last tick starts at this choice, leaving out what passed before it.
  state.last_tick = ua->services().clock->steady_now();
  emit_usage_changed(app, state.status);
  co_return state.status;
}

}  // namespace quillet::usage_analytics
