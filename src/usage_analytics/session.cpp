/*
 * Counts active time into the session held in the shared usage state and writes it to the outbox.
 * Each tick takes the database guard share, then the state lock, measures the steady time since
 * the last tick and lets `plan_session_tick` update the session and name the flush that is due.
 * The write runs on the blocking pool while the coroutine keeps the lock, so nothing else that
 * takes the lock sees the state meanwhile. The exit checkpoint ends the session through the same
 * `enqueue_usage_report`, but under a time limit.
 */
#include "usage_analytics/session.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/diagnostics.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "runtime/uuid.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "update_guard/update_guard.h"

namespace quillet::usage_analytics {

// Bounds both the steady gap of one tick and the distance between the wall clock and the session's
// own time.
constexpr int64_t kMaxGapMs = 5000;
constexpr auto kFlushInterval = std::chrono::seconds(60);

// `started_at` and `observed_at` begin equal and `seq` begins at 0; `plan_session_tick` reads
// these to recognise the first counted tick.
UsageSession new_usage_session(std::string install_id, std::string version, int64_t now_ms) {
  UsageSession s;
  s.report.install_id = std::move(install_id);
  s.report.session_id = new_uuid_v4();
  s.report.version = std::move(version);
  s.report.platform = kPlatform;
  s.report.started_at = now_ms;
  s.report.observed_at = now_ms;
  s.report.day = usage_day(now_ms);
  return s;
}

void add_counted_time(UsageSession& session, int64_t gap_ms) {
  int64_t& observed = session.report.observed_at;
  while (gap_ms > 0) {
    const int64_t next = next_usage_midnight(observed);
    // With 1,000 ms left before midnight and a gap of 3,000, the first round books 1,000 to the
    // old day and the second 2,000 to the new one. `observed` refers into the report, so advancing
    // it also selects the next day.
    const int64_t piece = std::min(gap_ms, next - observed);
    session.active_by_day[usage_day(observed)] += piece;
    observed += piece;
    gap_ms -= piece;
  }
}

std::vector<Report> take_session_reports(UsageSession& session, bool ended) {
  // Raised once per call, so all reports of one flush share a number. `delete_acknowledged` relies
  // on it to tell a sent row from a newer one.
  session.report.seq += 1;
  session.report.ended = ended;
  std::vector<Report> out;
  for (const auto& [day, ms] : session.active_by_day) {
    Report r = session.report;
    r.day = day;
    r.active_ms = ms;
    out.push_back(std::move(r));
  }
  // Time only moves forward from `observed_at`, so earlier days have their last total in `out`.
  // Today's entry stays because `active_ms` is a running total: the next flush replaces the row
  // with a larger figure and does not add to it.
  const std::string today = usage_day(session.report.observed_at);
  std::erase_if(session.active_by_day, [&](const auto& entry) { return entry.first != today; });
  return out;
}

Result<> enqueue_usage_report(UsageState& state, bool end_session, int64_t now_ms,
                              SteadyTime steady_now) {
  if (!state.pool) return {};
  // Without a session the list stays empty, yet the store call still applies the age cut and the
  // size cap.
  std::vector<Report> reports;
  if (state.session) reports = take_session_reports(*state.session, end_session);
  const uint64_t dropped = TRY(store_usage_report(*state.pool, reports, now_ms));
  if (dropped > 0) {
    diagnostic("사용 통계 대기열 한도로 " + std::to_string(dropped) + "개 보고가 누락되었습니다");
  }
  // Reached only after a successful write; a failure returns earlier and leaves the flush time and
  // the session in place for the caller to handle.
  state.last_flush = steady_now;
  if (end_session) state.session.reset();
  return {};
}

// The fraction is lost, not carried over: 1,000.7 ms counts as 1,000, and anything under 1 ms
// gives 0, which `plan_session_tick` treats as a break.
int64_t gap_ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TickFlush plan_session_tick(UsageState& state, const TickInput& in, std::string_view version) {
  const bool broken = in.gap_ms <= 0 || in.gap_ms > kMaxGapMs || in.exit_busy || in.interrupted ||
                      in.locked || !in.has_suspend_cell;
  // A broken tick adds no time. With no session running there is nothing to end, and none starts
  // until a tick passes every test.
  if (broken) return state.session ? TickFlush::kEnd : TickFlush::kNone;
  if (state.session) {
    auto& report = state.session->report;
    // Compares with the session's accumulated time, not with the previous wall reading, so slow
    // drift adds up as well. At `observed_at` 100,000 and a gap of 1,000, a wall time of 106,000
    // still counts and 106,001 ends the session.
    if (std::llabs(in.now_ms - (report.observed_at + in.gap_ms)) > kMaxGapMs)
      return TickFlush::kEnd;
    add_counted_time(*state.session, in.gap_ms);
  } else {
    // The tick that creates a session counts nothing, as its gap lies before the start.
    if (state.install_id) {
      state.session = new_usage_session(*state.install_id, std::string(version), in.now_ms);
    }
    state.last_flush = in.steady_now;
  }
  if (!state.session) return TickFlush::kNone;
  const auto& report = state.session->report;
  // Gets a short session into the outbox early; `seq` stays 0 until `take_session_reports` raises
  // it.
  if (report.seq == 0 && report.observed_at > report.started_at) return TickFlush::kContinue;
  if (in.steady_now - state.last_flush >= kFlushInterval) return TickFlush::kContinue;
  return TickFlush::kNone;
}

namespace {

int64_t wall_ms(const Clock& clock) { return clock.now_epoch_ms().value_or(0); }

// One tick after the sleep, with the guard share held by the caller.
rt::Task<void> session_tick(shell::App& app, UsageAnalytics& ua,
                            std::unique_ptr<InterruptionMonitor>& monitor) {
  const Clock& clock = *ua.services().clock;
  auto locked = co_await ua.lock();
  auto& state = locked.state();
  const SteadyTime steady = clock.steady_now();
  TickInput in;
  in.gap_ms = gap_ms_between(state.last_tick, steady);
  // Moved on before the early return below, so time spent switched off never shows up as one large
  // gap afterwards.
  state.last_tick = steady;
  // The session is dropped without a final report, and the monitor is started afresh once counting
  // is possible again.
  if (!state.status.enabled || state.status.error == std::optional<std::string>("storage")) {
    monitor.reset();
    state.session.reset();
    co_return;
  }
  auto& env = *ua.services().environment;
  if (!monitor) monitor = env.start_interruption_monitor();
  if (monitor) {
    // Poll first: `locked()` answers as of the last poll. With no monitor the defaults of
    // `TickInput` stand, meaning unlocked and uninterrupted.
    in.interrupted = monitor->poll().interrupted;
    in.locked = monitor->locked();
    in.has_suspend_cell = monitor->has_suspend_cell();
  }
  in.exit_busy = env.exit_busy();
  in.now_ms = wall_ms(clock);
  in.steady_now = steady;

  const TickFlush flush = plan_session_tick(state, in, app.version());
  if (flush == TickFlush::kNone) co_return;
  const bool end = flush == TickFlush::kEnd;
  auto* target = &state;
  auto write = [target, end, &clock] {
    return enqueue_usage_report(*target, end, wall_ms(clock), clock.steady_now());
  };
  auto written = co_await app.runtime().run_blocking(std::move(write));
  if (!written) {
    diagnostic("사용 통계 기록 실패: " + written.error().message);
    state.status.error = "storage";
    // The failed flush may already have raised `seq` and discarded earlier days, so the session
    // cannot simply continue. The "storage" error makes later ticks stop at the check above.
    state.session.reset();
    emit_usage_changed(app, state.status);
  }
}

// May outlive the checkpoint that spawned it, so it owns shared handles and does not borrow from
// that coroutine.
rt::Task<void> checkpoint_flush(shell::App* app, std::shared_ptr<UsageAnalytics> ua,
                                std::shared_ptr<std::atomic<bool>> abandoned,
                                rt::OneShot<Result<>>::Sender done) {
  auto locked = co_await ua->lock();
  // true once the flush runs, so a late checkpoint interrupts only its own statements.
  bool expected = false;
  if (!abandoned->compare_exchange_strong(expected, true)) co_return;
  auto* target = &locked.state();
  const Clock* clock = ua->services().clock;
  auto write = [target, clock] {
    return enqueue_usage_report(*target, true, wall_ms(*clock), clock->steady_now());
  };
  auto written = co_await app->runtime().run_blocking(std::move(write));
  done.send(std::move(written));
}

}  // namespace

rt::Task<void> run_usage_session(shell::App& app) {
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return;
  std::unique_ptr<InterruptionMonitor> monitor;
  const auto tick = ua->services().timings.tick;
  for (;;) {
    co_await rt::sleep_for(tick);
    auto share = co_await update_guard::guard_database_write(app);
    // A skipped tick leaves `last_tick` alone, so the next one measures across it: up to 5 s is
    // still counted, more ends the session.
    if (!share) continue;
    co_await session_tick(app, *ua, monitor);
  }
}

void spawn_usage_session(shell::App& app) { app.runtime().spawn(run_usage_session(app)); }

rt::Task<void> checkpoint_usage_session(shell::App& app) {
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return;
  // The raised epoch stops an upload pass from sending or deleting on an outdated view; the signal
  // wakes one that is waiting for its answer.
  ua->consent_epoch.fetch_add(1);
  ua->upload_wakeup.notify_one();
  // Whoever sets this first wins. If the checkpoint does, the flush gives up once it gets the
  // lock; if the flush does, the checkpoint interrupts the database.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = rt::OneShot<Result<>>::make();
  app.runtime().spawn(checkpoint_flush(&app, ua, abandoned, std::move(sender)));
  auto outcome = co_await receiver.receive_for(ua->services().timings.checkpoint_limit);
  if (!outcome) {
    // Past the limit: the flush is dropped, and with it its open transaction.
    if (abandoned->exchange(true)) ua->interrupt_database();
    diagnostic("사용 통계 종료 체크포인트 저장 실패");
    co_return;
  }
  // An answer came in time but carries a failed write; like the time-out, it is only logged so
  // that the exit goes on.
  if (!*outcome) diagnostic("사용 통계 종료 체크포인트 저장 실패");
}

}  // namespace quillet::usage_analytics
