/*
 * Sends waiting reports to the usage service in small batches and deletes those it has settled.
 * `run_usage_upload` sleeps, runs a pass and takes the next delay from its result. A pass reads
 * the batch under the guard share and the state lock, lets go of both for the request, then takes
 * them again to delete. The consent epoch ties these phases together: if it changes, the pass
 * stops before sending or leaves the rows alone. `upload_wakeup` cuts short the wait for an
 * answer.
 */
#include "usage_analytics/upload.h"

#include <nlohmann/json.hpp>

#include "runtime/diagnostics.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "update_guard/update_guard.h"

namespace quillet::usage_analytics {

// The three rejections concern the request itself, so repeating it would not help and its rows are
// deleted as if accepted. Any other status, 200 included, keeps the rows for a retry.
SendVerdict judge_usage_answer(int status) {
  if (status == 204) return SendVerdict::kAccepted;
  if (status == 400 || status == 413 || status == 415) return SendVerdict::kRejected;
  return SendVerdict::kFailed;
}

// With the default timings, repeated failures give 120, 240, 480, 960, 1,920 and then 3,600
// seconds.
std::chrono::seconds doubled_delay(std::chrono::seconds delay, std::chrono::seconds max) {
  return std::min(delay * 2, max);
}

namespace {

using Seconds = std::chrono::seconds;

// Holds the client, request and flag itself, because the pass may return while the blocking send
// is still running.
rt::Task<void> send_in_background(shell::App* app, std::shared_ptr<platform::HttpClient> client,
                                  platform::HttpRequest request,
                                  std::shared_ptr<std::atomic<bool>> cancelled,
                                  rt::OneShot<platform::HttpResult>::Sender answer) {
  auto send = [client, request, cancelled] {
    platform::HttpCallbacks callbacks;
    callbacks.cancelled = [cancelled] { return cancelled->load(); };
    return client->send(request, callbacks);
  };
  auto result = co_await app->runtime().run_blocking(std::move(send));
  answer.send(std::move(result));
}

}  // namespace

// Answers the delay before the next pass: unchanged when the pass stops early, doubled after a
// failed send, back to the first delay once the server has settled the batch.
rt::Task<Seconds> usage_upload_pass(shell::App& app, std::shared_ptr<UsageAnalytics> ua,
                                    std::shared_ptr<platform::HttpClient> client, Seconds delay) {
  const auto& services = ua->services();
  const Clock& clock = *services.clock;
  // Read before the first wait, so a change at any later point in the pass shows up in the
  // comparisons below.
  const uint64_t epoch = ua->consent_epoch.load();
  std::vector<Report> batch;
  {
    auto share = co_await update_guard::guard_database_write(app);
    if (!share) co_return delay;
    if (services.environment->exit_busy()) co_return delay;
    auto locked = co_await ua->lock();
    auto& state = locked.state();
    if (!state.status.enabled || state.status.error || !state.pool) co_return delay;
    auto pool = state.pool;
    const int64_t now_ms = clock.now_epoch_ms().value_or(0);
    auto read = [pool, now_ms]() -> Result<std::vector<std::string>> {
      // An empty list adds nothing but still applies the age cut and size cap, so expired rows are
      // gone before the read.
      const uint64_t removed = TRY(store_usage_report(*pool, {}, now_ms));
      if (removed > 0) {
        diagnostic("사용 통계 전송 전 만료 보고 " + std::to_string(removed) + "개 정리");
      }
      return read_outbox_payloads(*pool, 10);
    };
    auto payloads = co_await app.runtime().run_blocking(std::move(read));
    if (!payloads || payloads->empty()) co_return delay;
    for (const auto& payload : *payloads) {
      auto report = read_report(payload);
      if (!report) co_return delay;
      batch.push_back(std::move(*report));
    }
  }
  // Consent may have changed after the lock was released; this is the last look before the request
  // is built and sent.
  if (ua->consent_epoch.load() != epoch) co_return delay;

  nlohmann::json reports = nlohmann::json::array();
  for (const auto& r : batch) reports.push_back(report_to_json_value(r));
  platform::HttpRequest request;
  request.method = "POST";
  request.url = services.origin + kUsagePath;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = nlohmann::json{{"reports", std::move(reports)}}.dump();
  request.timeout = services.timings.request_timeout;
  // A redirect therefore comes back as its own status and counts as a failed send, and the reports
  // go to no other address.
  request.follow_redirects = false;

  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = rt::OneShot<platform::HttpResult>::make();
  app.runtime().spawn(
      send_in_background(&app, client, std::move(request), cancelled, std::move(sender)));
  std::optional<platform::HttpResult> answer;
  for (;;) {
    // The signal is looked at first each time the wait wakes.
    if (co_await ua->upload_wakeup.notified_for(services.timings.send_poll)) {
      // The pass does not wait for the send to stop. No row has been deleted yet, so a later pass
      // can send the same reports again.
      cancelled->store(true);
      co_return delay;
    }
    if (auto ready = receiver.poll()) {
      if (!*ready) co_return delay;  // the send task ended without an answer
      answer = std::move(**ready);
      break;
    }
  }

  // A transport error has no status to judge and is retried like a server failure.
  const SendVerdict verdict =
      *answer ? judge_usage_answer((*answer)->status) : SendVerdict::kFailed;
  if (verdict == SendVerdict::kFailed) {
    diagnostic("사용 통계 전송 실패, 재시도 예정");
    co_return doubled_delay(delay, services.timings.max_upload_delay);
  }
  if (verdict == SendVerdict::kRejected) {
    diagnostic("사용 통계 서버 검증에서 거절된 보고 " + std::to_string(batch.size()) + "개 폐기");
  }

  auto share = co_await update_guard::guard_database_write(app);
  if (!share) co_return delay;
  auto locked = co_await ua->lock();
  auto& state = locked.state();
  // The state was unlocked during the request, so everything is checked again. After an epoch
  // change the rows are left as they are.
  if (state.status.enabled && ua->consent_epoch.load() == epoch && state.pool) {
    auto pool = state.pool;
    // Borrowing `batch` works because this coroutine waits for the deletion before `batch` goes
    // away.
    auto remove = [pool, &batch] { return delete_acknowledged(*pool, batch); };
    auto removed = co_await app.runtime().run_blocking(std::move(remove));
    // Only logged: rows that could not be deleted stay in the outbox and are sent again.
    if (!removed) diagnostic("사용 통계 전송 확인 저장 실패: " + removed.error().message);
  }
  co_return services.timings.first_upload_delay;
}

rt::Task<void> run_usage_upload(shell::App& app) {
  auto ua = app.state().get<UsageAnalytics>();
  if (!ua) co_return;
  auto built = ua->services().make_client
                   ? ua->services().make_client()
                   : Result<std::shared_ptr<platform::HttpClient>>(fail("no client"));
  // Covers both a failed build and a null client. The task ends here, so no uploads happen until
  // it is spawned again.
  if (!built || !*built) {
    diagnostic("사용 통계 HTTPS 초기화 실패");
    co_return;
  }
  auto client = *built;
  Seconds delay = ua->services().timings.first_upload_delay;
  for (;;) {
    // Sleeps before the first pass too, so nothing is sent right at the start.
    co_await rt::sleep_for(delay);
    delay = co_await usage_upload_pass(app, ua, client, delay);
  }
}

void spawn_usage_upload(shell::App& app) { app.runtime().spawn(run_usage_upload(app)); }

}  // namespace quillet::usage_analytics
