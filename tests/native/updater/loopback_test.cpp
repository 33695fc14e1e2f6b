// The updater and the usage upload against a real HTTPS service on the loopback interface, with
// certificate verification on and a CA made for the run.

#include <gtest/gtest.h>

#include "commands/updater.h"
#include "runtime/diagnostics.h"
#include "support/loopback_https.h"
#include "updater_fixture.h"
#include "usage_analytics/upload.h"

namespace quillet::updater {
namespace {

using namespace std::chrono_literals;
using quillet::testing::run_pumping;

class LoopbackTest : public testing::UpdaterTest {
 public:
  void SetUp() override {
    UpdaterTest::SetUp();
    ASSERT_TRUE(server.ready())
        << "the loopback service did not start (python3 and openssl are needed)";
    service->settings.endpoint = server.origin + "/updates/beta/latest.json";
    service->http = platform::make_http_client({server.ca_file}).value();
    service->clock = &SystemClock::instance();
  }
  commands::Answer run(rt::Task<commands::Answer> task) {
    return run_pumping(app, std::move(task));
  }
  commands::Answer check() {
    return run(commands::check_for_update({&app, "check_for_update", "main", nullptr}));
  }
  commands::Answer download() {
    return run(commands::download_update({&app, "download_update", "main", nullptr}));
  }

  quillet::testing::LoopbackHttps server;
  RecordedDiagnostics diagnostics;
};

TEST_F(LoopbackTest, NoUpdateThenANewerReleaseDownloadedWithProgress) {
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "upToDate");

  server.write("package.bin", package());
  server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "available");

  app.event_log.clear();
  EXPECT_EQ(download(), commands::Json(nullptr));
  const auto c = changes();
  EXPECT_EQ(c.back()["phase"], "ready");
  EXPECT_EQ(c.back()["downloadedBytes"], package().size());
  EXPECT_EQ(c.back()["totalBytes"], package().size());
  // Five slow chunks 30 ms apart: more than one publication, fewer than one per chunk.
  const size_t progress = c.size() - 2;
  EXPECT_GE(progress, 1u);
  EXPECT_LT(progress, 5u);
}

TEST_F(LoopbackTest, MissingPackageIsNetworkAndAnUntrustedServerIsRefused) {
  server.write("manifest.json", manifest("1.1.0", server.origin + "/missing.bin"));
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(download(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "available");
  EXPECT_EQ(changes().back()["error"], "network");

  // The same service without its CA: verification stays on, so the check cannot reach it.
  service->http = platform::make_http_client({}).value();
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["error"], "network");
}

TEST_F(LoopbackTest, UsageReportsArriveInTheValueFormAndFailuresKeepThem) {
  using namespace usage_analytics;
  UsageServices services;
  services.origin = server.origin;
  auto ua = std::make_shared<UsageAnalytics>(true, services);
  app.shared.manage(ua);
  auto opened = open_usage_database(*app.app_data_dir()).value();
  Report r;
  r.install_id = *opened.install_id;
  r.session_id = new_uuid_v4();
  r.version = "1.0.0";
  r.day = usage_day(*SystemClock::instance().now_epoch_ms());
  r.active_ms = 61000;
  r.seq = 1;
  r.observed_at = *SystemClock::instance().now_epoch_ms();
  ASSERT_TRUE(store_usage_report(*opened.pool, {r}, r.observed_at));
  auto init = [](std::shared_ptr<UsageAnalytics> ua, OpenedUsageDatabase db) -> rt::Task<void> {
    auto locked = co_await ua->lock();
    locked->pool = db.pool;
    locked->status.enabled = true;
    locked->status.ready = true;
  };
  run_pumping(app, init(ua, opened));
  auto client = platform::make_http_client({server.ca_file}).value();

  server.write("usage-status", "500");
  EXPECT_EQ(run_pumping(app, usage_upload_pass(app, ua, client, 60s)), 120s);
  EXPECT_EQ(read_outbox_payloads(*opened.pool, 10)->size(), 1u);

  server.write("usage-status", "204");
  EXPECT_EQ(run_pumping(app, usage_upload_pass(app, ua, client, 120s)), 60s);
  EXPECT_TRUE(read_outbox_payloads(*opened.pool, 10)->empty());

  // One body per line; the last one was answered 204.
  std::string bodies = server.read("usage-bodies.jsonl");
  while (!bodies.empty() && bodies.back() == '\n') bodies.pop_back();
  const auto last = nlohmann::json::parse(bodies.substr(bodies.rfind('\n') + 1));
  ASSERT_EQ(last["reports"].size(), 1u);
  EXPECT_EQ(last["reports"][0], report_to_json_value(r));
}

}  // namespace
}  // namespace quillet::updater
