/*
 * Runs the usage service against a fake app, a fake HTTP client and a database file in the
 * app-data folder. SetUp hands the service its fakes but leaves the database closed, so a test
 * must call open() before it uses the outbox; until then the service counts as still opening.
 * After that, fill() puts reports into the outbox, pass() runs one upload pass and set() runs the
 * consent command. The tests compare what these leave behind: outbox size, recorded requests, sent
 * events and consent_epoch, the counter whose change makes a send in progress give up.
 */
#include "usage_analytics/usage_analytics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/usage.h"
#include "platform/fake/http.h"
#include "runtime/diagnostics.h"
#include "shell/fake/fake_app.h"
#include "support/eventually.h"
#include "support/pump.h"
#include "update_guard/update_guard.h"
#include "usage_analytics/session.h"
#include "usage_analytics/upload.h"

namespace quillet::usage_analytics {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeReply;
using quillet::testing::eventually;
using quillet::testing::run_pumping;

TEST(UsageVersionRule, ReleaseBetaAndRcOnly) {
  const struct {
    const char* version;
    bool available;
  } kCases[] = {
      {"1.0.0", true},         {"2.3.1-beta.4", true},   {"2.3.1-rc.1", true},
      {"2.3.1-beta", false},   {"2.3.1-rc1", false},     {"2.3.1-alpha.1", false},
      {"1.0.0+build.5", true}, {"1.0.0+build-5", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(usage_analytics_available(c.version), c.available) << c.version;
}

class FakeUsageEnvironment final : public UsageEnvironment {
 public:
  bool exit_busy() override { return busy.load(); }
  std::unique_ptr<InterruptionMonitor> start_interruption_monitor() override {
    return std::make_unique<QuietInterruptionMonitor>(SystemClock::instance());
  }
  // Atomic so that a test can flip it while a coroutine reads it on another thread.
  std::atomic<bool> busy{false};
};

// A fake app with usage analytics opened on a database in its app-data folder.
class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps its own pointer to the managed guard, so it can begin and clear an update
    // preparation on the object the commands consult.
    app.shared.manage(guard);
    UsageServices services;
    services.environment = env;
    services.make_client = [this]() -> Result<std::shared_ptr<platform::HttpClient>> {
      return http;
    };
    services.origin = "https://usage.test";
    // Keeps the held-lock case in CheckpointEndsTheSessionAndIsBounded short, since that test has
    // to sit out the whole limit.
    services.timings.checkpoint_limit = 200ms;
    ua = std::make_shared<UsageAnalytics>(true, std::move(services));
    app.shared.manage(ua);
  }
  // Brings the service to the ready state by hand instead of through start_usage_analytics. No
  // usage:changed event is sent and the revision stays 0, which is why the first switch in a test
  // yields revision 1 and exactly one event.
  void open() {
    auto opened = open_usage_database(*app.app_data_dir()).value();
    // The values are passed as parameters, not captured: parameters are copied into the coroutine
    // frame, while captures live in the lambda object and would dangle if it died before the
    // coroutine finished.
    auto init = [](std::shared_ptr<UsageAnalytics> ua, OpenedUsageDatabase db) -> rt::Task<void> {
      auto locked = co_await ua->lock();
      locked->pool = db.pool;
      locked->install_id = db.install_id;
      locked->status.enabled = db.enabled;
      locked->status.ready = true;
    };
    run_pumping(app, init(ua, opened));
  }
  commands::Answer set(bool enabled, std::string label = "main") {
    return run_pumping(
        app, commands::set_usage_analytics(commands::Call{
                 &app, "set_usage_analytics", label,
                 std::make_shared<const nlohmann::json>(nlohmann::json{{"enabled", enabled}})}));
  }
  // Writes `n` one-second reports into the outbox.
  void fill(int n) {
    std::vector<Report> reports;
    for (int i = 0; i < n; ++i) {
      Report r;
      r.install_id = "i";
      r.session_id = "s" + std::to_string(i);
      r.version = "1.0.0";
      r.day = "2026-12-15";
      r.active_ms = 1000;
      r.seq = 1;
      // Each report is about a millisecond newer than the one before, starting a second ago, so s0
      // is the oldest and small batches stay in the past. The upload test relies on this when it
      // expects s0 first.
      r.observed_at = *SystemClock::instance().now_epoch_ms() - 1000 + i;
      reports.push_back(r);
    }
    // Copies the pool pointer out under the lock. The lock is released when the coroutine ends, so
    // the database work below runs without it.
    auto pool = run_pumping(
        app, [](std::shared_ptr<UsageAnalytics> ua) -> rt::Task<std::shared_ptr<UsagePool>> {
          auto locked = co_await ua->lock();
          co_return locked->pool;
        }(ua));
    ASSERT_TRUE(store_usage_report(*pool, reports, *SystemClock::instance().now_epoch_ms()));
  }
  size_t outbox_size() {
    auto pool = run_pumping(
        app, [](std::shared_ptr<UsageAnalytics> ua) -> rt::Task<std::shared_ptr<UsagePool>> {
          auto locked = co_await ua->lock();
          co_return locked->pool;
        }(ua));
    return read_outbox_payloads(*pool, 1000)->size();
  }
  // Takes the delay now in force and returns the next one: unchanged if nothing was sent or the
  // send was abandoned, 60s once the batch is settled, doubled up to 3600s after a failure worth
  // retrying.
  std::chrono::seconds pass(std::chrono::seconds delay) {
    return run_pumping(app, usage_upload_pass(app, ua, http, delay));
  }

  shell::fake::FakeApp app;
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
  std::shared_ptr<FakeUsageEnvironment> env = std::make_shared<FakeUsageEnvironment>();
  std::shared_ptr<platform::fake::FakeHttpClient> http =
      std::make_shared<platform::fake::FakeHttpClient>();
  std::shared_ptr<UsageAnalytics> ua;
};

TEST_F(UsageTest, StartOpensTheDatabaseAndAnnouncesReady) {
  shell::fake::FakeApp fresh;
  fresh.shared.manage(std::make_shared<update_guard::UpdateGuard>());
  start_usage_analytics(fresh, UsageServices{});
  auto status = [&] {
    return run_pumping(fresh, commands::get_usage_analytics(commands::Call{
                                  &fresh, "get_usage_analytics", "companion", nullptr}));
  };
  // Starting returns before the database is open, so the event is the signal that the status can
  // be read.
  ASSERT_TRUE(eventually([&] { return !fresh.event_log.named("usage:changed").empty(); }));
  ASSERT_EQ(fresh.event_log.named("usage:changed").size(), 1u);
  // Revision 1, not 0: a real start counts its own announcement as a change.
  EXPECT_EQ(*status(),
            nlohmann::ordered_json::parse(
                R"({"available":true,"ready":true,"enabled":true,"revision":1,"error":null})"));
  EXPECT_TRUE(std::filesystem::exists(*fresh.app_data_dir() / "usage-analytics.sqlite"));

  shell::fake::FakeApp alpha;
  // An alpha fails the version rule above, so the switch is refused with the same answer that a
  // database still opening gives.
  alpha.app_version = "2.0.0-alpha.1";
  alpha.shared.manage(std::make_shared<update_guard::UpdateGuard>());
  start_usage_analytics(alpha, UsageServices{});
  auto answer = run_pumping(
      alpha, commands::set_usage_analytics(commands::Call{
                 &alpha, "set_usage_analytics", "main",
                 std::make_shared<const nlohmann::json>(nlohmann::json{{"enabled", true}})}));
  EXPECT_EQ(answer, std::unexpected(std::string("unavailable")));
}

TEST_F(UsageTest, OpenFailureIsStorageForTheWholeRun) {
  shell::fake::FakeApp broken;
  broken.data_dir_failure = "no folder";
  broken.shared.manage(std::make_shared<update_guard::UpdateGuard>());
  RecordedDiagnostics diagnostics;
  run_pumping(broken, [](shell::fake::FakeApp& a) -> rt::Task<void> {
    start_usage_analytics(a, UsageServices{});
    co_return;
  }(broken));
  ASSERT_TRUE(eventually([&] { return !broken.event_log.named("usage:changed").empty(); }));
  const auto sent = broken.event_log.named("usage:changed");
  ASSERT_EQ(sent.size(), 1u);
  // A failed open is announced once like a successful one, with the switch shown as off, so a
  // listener is not left waiting.
  EXPECT_EQ(sent[0].payload["error"], "storage");
  EXPECT_EQ(sent[0].payload["enabled"], false);
  EXPECT_TRUE(diagnostics.contains("사용 통계 초기화 실패: "));
}

// The window label is checked first, then readiness, then a running update preparation. The memo
// window gets "forbidden" even though the database is not open yet, which proves the first step of
// that order.
TEST_F(UsageTest, SetUsageAnalyticsRefusalsInOrder) {
  EXPECT_EQ(set(true, "memo-1"), std::unexpected(std::string("forbidden")));
  EXPECT_EQ(set(true), std::unexpected(std::string("unavailable")));  // still opening
  open();
  ASSERT_TRUE(guard->begin_update_preparation(1, {"main"}));
  EXPECT_EQ(set(true), std::unexpected(std::string("updatePreparing")));
  guard->clear_update_preparation();
  // A refused request must not raise the epoch, or it would abandon an upload for a change that
  // never happened.
  EXPECT_EQ(ua->consent_epoch.load(), 0u);
}

TEST_F(UsageTest, SwitchingOffEmptiesTheOutboxAndKeepsTheIdentity) {
  open();
  fill(3);
  auto off = set(false);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["enabled"], false);
  EXPECT_EQ((*off)["revision"], 1);
  const auto sent = app.event_log.named("usage:changed");
  ASSERT_EQ(sent.size(), 1u);
  // The event carries the same status as the command's answer, so the caller and the other windows
  // end up with the same revision.
  EXPECT_EQ(sent[0].payload, *off);
  EXPECT_EQ(outbox_size(), 0u);
  EXPECT_EQ(ua->consent_epoch.load(), 1u);
  auto on = set(true);
  EXPECT_EQ((*on)["enabled"], true);
  EXPECT_EQ((*on)["revision"], 2);
  // Opens the file a second time to read the stored switch from disk, not from the service's
  // memory.
  auto reopened = open_usage_database(*app.app_data_dir()).value();
  EXPECT_TRUE(reopened.enabled);
}

TEST_F(UsageTest, UploadSendsTheValueFormAndDeletesOnNoContent) {
  open();
  // One more than a batch holds: ten reports go out and are deleted, one stays for the next pass.
  fill(11);
  http->push(FakeReply::status_only(204));
  EXPECT_EQ(pass(120s), 60s);
  auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://usage.test/api/usage");
  // With redirects off, a 302 comes back as a plain status, and UploadVerdicts treats it as a
  // failure to retry.
  EXPECT_FALSE(requests[0].follow_redirects);
  EXPECT_EQ(requests[0].timeout, 8s);
  const auto body = nlohmann::json::parse(requests[0].body);
  ASSERT_EQ(body["reports"].size(), 10u);
  EXPECT_EQ(body["reports"][0]["sessionId"], "s0");
  // The exact field count makes the test fail when a field is added to what leaves the machine.
  EXPECT_EQ(body["reports"][0].size(), 11u);
  EXPECT_EQ(outbox_size(), 1u);
}

// Only 204 counts as delivered. 500, 200 and 302 keep the reports and double the delay from 120s
// to 240s; 413, 400 and 415 discard the batch and go back to 60s, since sending the same reports
// again would be refused again.
TEST_F(UsageTest, UploadVerdicts) {
  open();
  const struct {
    int status;
    std::chrono::seconds delay_after;
    size_t left;
  } kCases[] = {
      {500, 240s, 2}, {200, 240s, 2}, {302, 240s, 2}, {413, 60s, 0}, {400, 60s, 0}, {415, 60s, 0},
  };
  RecordedDiagnostics diagnostics;
  for (const auto& c : kCases) {
    // The outbox carries over between cases: the two reports kept after 500 serve 200 and 302 as
    // well and are dropped by 413, so new ones are written only for 500, 400 and 415.
    if (outbox_size() == 0) fill(2);
    http->push(FakeReply::status_only(c.status));
    EXPECT_EQ(pass(120s), c.delay_after) << c.status;
    EXPECT_EQ(outbox_size(), c.left) << c.status;
  }
  EXPECT_TRUE(diagnostics.contains("사용 통계 전송 실패, 재시도 예정"));
  EXPECT_TRUE(diagnostics.contains("사용 통계 서버 검증에서 거절된 보고 2개 폐기"));
  // Seven failures in a row.
  fill(1);
  std::chrono::seconds delay = 60s;
  std::vector<long> delays;
  for (int i = 0; i < 7; ++i) {
    http->push(FakeReply::failure(platform::HttpFailure::kTransport));
    delay = pass(delay);
    delays.push_back(delay.count());
  }
  // Starting from 60s the delay doubles each time; the sixth step would be 3840s and is cut to
  // 3600s, where it stays.
  EXPECT_EQ(delays, (std::vector<long>{120, 240, 480, 960, 1920, 3600, 3600}));
}

TEST_F(UsageTest, UploadSkipsWhenItMust) {
  open();
  EXPECT_EQ(pass(120s), 120s);  // empty outbox: no request
  fill(1);
  env->busy = true;
  EXPECT_EQ(pass(120s), 120s);
  env->busy = false;
  ASSERT_TRUE(guard->begin_update_preparation(7, {"main"}));
  EXPECT_EQ(pass(120s), 120s);
  guard->clear_update_preparation();
  EXPECT_TRUE(http->requests().empty());

  // A stored wake-up (a consent change or checkpoint while nothing was sent) stops the next send.
  ua->upload_wakeup.notify_one();
  // Queued so that a pass that did send would return 60s and empty the outbox. The unchanged delay
  // and the remaining report show that it stopped first.
  http->push(FakeReply::status_only(204));
  EXPECT_EQ(pass(120s), 120s);
  EXPECT_EQ(outbox_size(), 1u);
}

TEST_F(UsageTest, SwitchingOffDuringASendAbandonsIt) {
  open();
  fill(2);
  std::atomic<bool> in_flight{false};
  http->set_handler([&](const platform::HttpRequest&) {
    in_flight = true;
    FakeReply r = FakeReply::status_only(204);
    r.chunks = {"a", "b"};
    r.before_chunk = [&](size_t) {
      // Holds the request open until the switch-off has signalled.
      eventually([&] { return ua->consent_epoch.load() != 0; });
    };
    return r;
  });
  // Spawned on the runtime instead of through run_pumping, because the switch-off below has to run
  // while this pass is still waiting for its response.
  auto future = asio::co_spawn(app.runtime().executor(), usage_upload_pass(app, ua, http, 120s),
                               asio::use_future);
  ASSERT_TRUE(eventually([&] { return in_flight.load(); }));
  EXPECT_TRUE(set(false));
  ASSERT_TRUE(eventually([&] {
    // Main-thread work moves only when the test runs it, so waiting on the future alone could
    // block for ever.
    app.main.run_pending();
    return future.wait_for(0ms) == std::future_status::ready;
  }));
  // The reply was a 204, yet the delay is not reset to 60s: the changed epoch makes the pass drop
  // the result.
  EXPECT_EQ(future.get(), 120s);
  EXPECT_EQ(outbox_size(), 0u);  // emptied by the switch, nothing deleted by the pass
}

TEST_F(UsageTest, CheckpointEndsTheSessionAndIsBounded) {
  open();
  run_pumping(app, [](std::shared_ptr<UsageAnalytics> ua) -> rt::Task<void> {
    auto locked = co_await ua->lock();
    locked->session =
        new_usage_session(*locked->install_id, "1.0.0", *SystemClock::instance().now_epoch_ms());
    add_counted_time(*locked->session, 3000);
  }(ua));
  run_pumping(app, checkpoint_usage_session(app));
  // The checkpoint raises the epoch too, although consent did not change, so it also stops a send
  // in progress.
  EXPECT_EQ(ua->consent_epoch.load(), 1u);
  EXPECT_EQ(outbox_size(), 1u);

  // With the lock held elsewhere the checkpoint gives up after its limit.
  RecordedDiagnostics diagnostics;
  // The result must stay in a variable: it owns the lock, and discarding it would let the
  // checkpoint succeed.
  auto held = run_pumping(app, ua->lock());
  run_pumping(app, checkpoint_usage_session(app));
  EXPECT_TRUE(diagnostics.contains("사용 통계 종료 체크포인트 저장 실패"));
}

}  // namespace
}  // namespace quillet::usage_analytics
