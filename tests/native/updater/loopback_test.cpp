// The updater and the usage upload against a real HTTPS service on the loopback interface, with
// certificate verification on and a CA made for the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/setup.h"
#include "commands/updater.h"
#include "commands/usage.h"
#include "runtime/diagnostics.h"
#include "runtime/uuid.h"
#include "support/eventually.h"
#include "support/loopback_https.h"
#include "updater/install.h"
#include "updater_fixture.h"
#include "usage_analytics/upload.h"

namespace quillet::updater {
namespace {

using namespace std::chrono_literals;
using quillet::testing::eventually;
using quillet::testing::run_pumping;

// Replaces the service's transport, endpoint and clock with real ones, while the windows, the
// guard and the recording launcher stay those of UpdaterTest. Tests steer the service by writing
// small named files, such as "manifest-status", which stay in force until removed or overwritten.
class LoopbackTest : public testing::UpdaterTest {
 public:
  void SetUp() override {
    UpdaterTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing tool shows up as
    // this message and not as a series of network errors.
    ASSERT_TRUE(server.ready())
        << "the loopback service did not start (python3 and openssl are needed)";
    service->settings.endpoint = server.origin + "/updates/beta/latest.json";
    service->http = platform::make_http_client({server.ca_file}).value();
    service->clock = &SystemClock::instance();
  }
  // Runs a command to its end while pumping main-thread work, which nothing else does in these
  // tests.
  commands::Answer run(rt::Task<commands::Answer> task) {
    return run_pumping(app, std::move(task));
  }
  commands::Answer check() {
    return run(commands::check_for_update({&app, "check_for_update", "main", nullptr}));
  }
  commands::Answer download() {
    return run(commands::download_update({&app, "download_update", "main", nullptr}));
  }
  // Runs install_update while the windows in `acknowledging` answer each preparation.
  commands::Answer install(std::vector<std::string> acknowledging) {
    auto future = asio::co_spawn(
        app.runtime().executor(),
        commands::install_update({&app, "install_update", "main", nullptr}), asio::use_future);
    // Each turn answers every prepare event in the log, so an id is acknowledged repeatedly; the
    // results are dropped. A window missing from the list stays silent.
    while (future.wait_for(1ms) != std::future_status::ready) {
      app.main.run_pending();
      for (const auto& e : app.event_log.named(kUpdaterPrepare)) {
        for (const auto& window : acknowledging) {
          (void)guard->acknowledge_preparation(e.payload.get<uint64_t>(), window, true);
        }
      }
    }
    app.main.run_pending();
    return future.get();
  }
  // A release 1.1.0 offered, downloaded and verified.
  void download_release() {
    server.write("package.bin", package());
    server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
    // The check has to come first, since the download fetches the update that the check left
    // pending. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(check(), commands::Json(nullptr));
    ASSERT_EQ(download(), commands::Json(nullptr));
    ASSERT_EQ(changes().back()["phase"], "ready");
    app.event_log.clear();
  }

  quillet::testing::LoopbackHttps server;
  RecordedDiagnostics diagnostics;
};

TEST_F(LoopbackTest, NoUpdateThenANewerReleaseDownloadedWithProgress) {
  // No manifest has been written yet; what the service answers by itself counts as up to date.
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "upToDate");

  server.write("package.bin", package());
  server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "available");

  // Eighteen chunks of two bytes, 30 ms apart.
  server.write("package-chunk", "2");
  app.event_log.clear();
  // The time is measured because the allowed number of snapshots depends on how long the transfer
  // really took.
  const auto started = SystemClock::instance().steady_now();
  EXPECT_EQ(download(), commands::Json(nullptr));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      SystemClock::instance().steady_now() - started);
  const auto c = changes();
  EXPECT_EQ(c.front()["phase"], "downloading");
  EXPECT_EQ(c.back()["phase"], "ready");
  EXPECT_EQ(c.back()["downloadedBytes"], package().size());
  EXPECT_EQ(c.back()["totalBytes"], package().size());
  // The first chunk is published at once, later ones at most every 100 ms: snapshots while the
  // body arrives, never one per chunk.
  const size_t progress = c.size() - 2;
  EXPECT_GE(progress, 2u);
  // Seventeen gaps of 30 ms make about 510 ms, which allows 1 + 5 = 6 snapshots. On a slow machine
  // this bound grows, 21 for 2000 ms, so the fixed limit below still rules out one snapshot per
  // chunk.
  EXPECT_LE(progress, 1u + static_cast<size_t>(elapsed.count() / 100)) << elapsed.count() << " ms";
  EXPECT_LT(progress, 18u);
  for (size_t i = 1; i + 1 < c.size(); ++i) {
    EXPECT_EQ(c[i]["phase"], "downloading");
    EXPECT_EQ(c[i]["totalBytes"], package().size());
    EXPECT_GT(c[i]["downloadedBytes"].get<uint64_t>(), 0u);
  }
}

TEST_F(LoopbackTest, ManifestAndPlatformFailuresOfTheService) {
  server.write("manifest-status", "404");
  // The service was reached but gave no usable manifest, so the error is "manifest" and not
  // "network".
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "idle");
  EXPECT_EQ(changes().back()["error"], "manifest");

  // The status file has to go first, or the new manifest would still be answered with 404.
  server.remove("manifest-status");
  // A newer version, offered only for a platform other than this build's. It must not become a
  // pending update.
  server.write("manifest.json", R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":")" +
                                    server.origin + R"(/package.bin","signature":")" + signature() +
                                    R"("}}})");
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "idle");
  EXPECT_EQ(changes().back()["error"], "platform");
  EXPECT_FALSE(*state->pending_update());
}

TEST_F(LoopbackTest, InstallationRefusals) {
  service->timings.ack_poll = 5ms;
  service->timings.ack_limit = 300ms;
  service->timings.writers_limit = 300ms;
  // All three refusals below use this one download. The stale case comes last because it is the
  // one that drops the package.
  download_release();

  // A running timer: nothing is prepared, the package stays.
  env->active_timer = true;
  EXPECT_EQ(install({"main", "companion"}), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "ready");
  EXPECT_EQ(changes().back()["error"], "timerActive");
  EXPECT_TRUE(app.event_log.named(kUpdaterPrepare).empty());
  env->active_timer = false;

  // The companion never answers the preparation.
  app.event_log.clear();
  // Only the main window answers, so the wait for the companion runs out after 300 ms.
  EXPECT_EQ(install({"main"}), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "ready");
  EXPECT_EQ(changes().back()["error"], "saveTimeout");
  EXPECT_EQ(app.event_log.named(kUpdaterPrepare).size(), 1u);
  // The main window had prepared itself, so it must be told to carry on, and the write lock must
  // be free again.
  EXPECT_EQ(app.event_log.named(kUpdaterResume).size(), 1u);
  EXPECT_FALSE(guard->lock().write_locked());

  // The service now offers another release: the downloaded one is stale and dropped.
  app.event_log.clear();
  server.write("manifest.json", manifest("1.2.0", server.origin + "/package.bin"));
  EXPECT_EQ(install({"main", "companion"}), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "idle");
  EXPECT_EQ(changes().back()["error"], "stale");
  EXPECT_FALSE(*state->downloaded_package());
  // Covers all three attempts: none started an installer or asked the program to exit.
  EXPECT_TRUE(launcher->launched.empty());
  EXPECT_FALSE(app.exit_status);
}

TEST_F(LoopbackTest, InstallationStartsTheVerifiedPackage) {
  download_release();
  EXPECT_EQ(install({"main", "companion"}), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "installing");
  ASSERT_EQ(launcher->launched.size(), 1u);
  // The launcher receives exactly the bytes that came over the connection.
  EXPECT_EQ(launcher->launched[0], package());
  EXPECT_EQ(app.exit_status, 0);
}

TEST_F(LoopbackTest, MissingPackageIsNetworkAndAnUntrustedServerIsRefused) {
  server.write("manifest.json", manifest("1.1.0", server.origin + "/missing.bin"));
  // The check reads the manifest alone, so a package that does not exist is noticed only by the
  // download.
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(download(), commands::Json(nullptr));
  // The update falls back to "available" and can be downloaded again.
  EXPECT_EQ(changes().back()["phase"], "available");
  EXPECT_EQ(changes().back()["error"], "network");

  // The same service without its CA: verification stays on, so the check cannot reach it.
  service->http = platform::make_http_client({}).value();
  // The manifest is still in place, so the missing CA is the only thing that changed.
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["error"], "network");
}

TEST_F(LoopbackTest, OnlyTheFirstCompleteEntryOfThisBuildIsRead) {
  server.write("package.bin", package());
  const std::string url = server.origin + "/package.bin";
  // Three entries, of which one is usable: the first has a number for its url and belongs to
  // another platform, the second lacks a signature, the third is complete. A broken entry must be
  // passed over without failing the whole manifest.
  server.write("manifest.json",
               nlohmann::json{{"version", "1.1.0"},
                              {"platforms",
                               {{"windows-x86_64-nsis", {{"url", 42}}},
                                {"linux-x86_64-user", {{"url", url + "?no-signature"}}},
                                {"linux-x86_64", {{"url", url}, {"signature", signature()}}}}}}
                   .dump());
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "available");
  ASSERT_TRUE(*state->pending_update());
  // The entry without a signature carries a query in its url, so this comparison shows which of
  // the two was chosen.
  EXPECT_EQ((*state->pending_update())->url, url);
  EXPECT_EQ(download(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "ready");
}

// The download judges the announced length by its own rules: a value they cannot read is an
// unknown size, the body runs to the end of the connection and the signature decides.
TEST_F(LoopbackTest, ContentLengthValuesOfEveryKind) {
  server.write("package.bin", package());
  // Larger than the 36-byte package, so the body arrives in a single chunk.
  server.write("package-chunk", "64");
  server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
  ASSERT_EQ(check(), commands::Json(nullptr));
  const auto size = package().size();
  const struct {
    const char* value;
    // Expected "totalBytes"; null stands for an unknown size. 18446744073709551616 is 2^64, one
    // more than a 64-bit unsigned integer holds, so it counts as unreadable, while "+36" is read
    // as 36 despite its sign.
    nlohmann::json total;
  } kCases[] = {
      {"-5", nullptr},
      {"abc", nullptr},
      {"", nullptr},
      {"0x10", nullptr},
      {"18446744073709551616", nullptr},
      {"+36", size},
  };
  for (const auto& c : kCases) {
    server.write("package-length", c.value);
    app.event_log.clear();
    // The update stays pending after a finished download, so each case can download again without
    // another check.
    EXPECT_EQ(download(), commands::Json(nullptr)) << c.value;
    const auto last = changes().back();
    EXPECT_EQ(last["phase"], "ready") << c.value << ": " << last.dump();
    EXPECT_EQ(last["error"], nullptr) << c.value;
    EXPECT_EQ(last["downloadedBytes"], size) << c.value;
    EXPECT_EQ(last["totalBytes"], c.total) << c.value;
  }
}

TEST_F(LoopbackTest, ABodyCutShortIsANetworkFailure) {
  server.write("package.bin", package());
  server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
  ASSERT_EQ(check(), commands::Json(nullptr));
  // The order matters: the first case needs the true length, and the length file written for the
  // second stays in place.
  const struct {
    const char* length;  // nullptr: the true length
    const char* error;
  } kCases[] = {
      {nullptr, "network"},
      // With no length to hold it to, a shortened body is only found out by its signature.
      {"abc", "signature"},
  };
  // Makes the service end the body early in both cases.
  server.write("package-cut", "10");
  for (const auto& c : kCases) {
    if (c.length) server.write("package-length", c.length);
    app.event_log.clear();
    EXPECT_EQ(download(), commands::Json(nullptr));
    // The failed download leaves the update on offer, which is what lets the second case run.
    EXPECT_EQ(changes().back()["phase"], "available") << c.error;
    EXPECT_EQ(changes().back()["error"], c.error);
    EXPECT_FALSE(*state->downloaded_package());
  }
}

TEST_F(LoopbackTest, ThePackageLimitHoldsForAnnouncedAndArrivingBytes) {
  server.write("package.bin", package());
  server.write("manifest.json", manifest("1.1.0", server.origin + "/package.bin"));
  ASSERT_EQ(check(), commands::Json(nullptr));
  // Announced above the limit while the body trickles in: refused at its first byte, long before
  // the time limit.
  service->timings.download_timeout = 5s;
  // One byte over the limit, the smallest announced size that has to be refused.
  server.write("package-length", std::to_string(kMaxPackageBytes + 1));
  server.write("package-endless", "");
  app.event_log.clear();
  EXPECT_EQ(download(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["error"], "failed");
  // No change may report any bytes: the announced size is judged before the first chunk is
  // counted.
  for (const auto& c : changes()) EXPECT_EQ(c["downloadedBytes"], 0) << c.dump();

  // Unannounced, the bytes kept stop at the limit.
  service->max_package_bytes = 20;
  // The body is still endless, so only the count of arriving bytes can stop this download. With
  // the limit lowered to 20 no snapshot may show more than that.
  server.write("package-length", "");
  app.event_log.clear();
  EXPECT_EQ(download(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["error"], "failed");
  for (const auto& c : changes()) EXPECT_LE(c["downloadedBytes"].get<uint64_t>(), 20u) << c.dump();
  EXPECT_FALSE(*state->downloaded_package());
}

// Usage analytics switched on, with an outbox on disk and the upload aimed at the service.
class UsageLoopbackTest : public LoopbackTest {
 public:
  void SetUp() override {
    LoopbackTest::SetUp();
    usage_analytics::UsageServices services;
    services.origin = server.origin;
    ua = std::make_shared<usage_analytics::UsageAnalytics>(true, services);
    // Registered with the app so that the settings command, which is given only the app, works on
    // the same object as the tests.
    app.shared.manage(ua);
    auto opened = usage_analytics::open_usage_database(*app.app_data_dir()).value();
    pool = opened.pool;
    // The fields are guarded by a lock that is awaited, so they are set inside a coroutine. Pool
    // and install id go in before the status says ready.
    auto init = [](std::shared_ptr<usage_analytics::UsageAnalytics> ua,
                   usage_analytics::OpenedUsageDatabase db) -> rt::Task<void> {
      auto locked = co_await ua->lock();
      locked->pool = db.pool;
      locked->install_id = db.install_id;
      locked->status.enabled = true;
      locked->status.ready = true;
    };
    run_pumping(app, init(ua, opened));
    client = platform::make_http_client({server.ca_file}).value();
  }
  usage_analytics::Report store_report() {
    usage_analytics::Report r;
    r.install_id = "11111111-1111-4111-8111-111111111111";
    // A new session id for each report keeps two stored reports apart, so that two calls can leave
    // two rows.
    r.session_id = new_uuid_v4();
    r.version = "1.0.0";
    r.day = usage_analytics::usage_day(*SystemClock::instance().now_epoch_ms());
    r.active_ms = 61000;
    r.seq = 1;
    r.observed_at = *SystemClock::instance().now_epoch_ms();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the report.
    EXPECT_TRUE(usage_analytics::store_usage_report(*pool, {r}, r.observed_at));
    return r;
  }
  // The count stops at 100, far above what these tests store.
  size_t outbox_size() { return usage_analytics::read_outbox_payloads(*pool, 100)->size(); }
  // Runs one upload round. It takes the current delay and gives back the next one: 60 s after a
  // success, twice the old delay after a server error, and the same delay when nothing was sent.
  std::chrono::seconds pass(std::chrono::seconds delay) {
    return run_pumping(app, usage_analytics::usage_upload_pass(app, ua, client, delay));
  }
  // The service writes one line per request, so the number of entries is the number of uploads it
  // received.
  std::vector<nlohmann::json> bodies() const {
    std::vector<nlohmann::json> out;
    std::stringstream lines(server.read("usage-bodies.jsonl"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::shared_ptr<usage_analytics::UsageAnalytics> ua;
  std::shared_ptr<usage_analytics::UsagePool> pool;
  std::shared_ptr<platform::HttpClient> client;
};

TEST_F(UsageLoopbackTest, ReportsArriveInTheValueFormAndNoContentDeletesThem) {
  const auto r = store_report();
  // Starting from 120 s makes the return to 60 s visible.
  EXPECT_EQ(pass(120s), 60s);
  EXPECT_EQ(outbox_size(), 0u);
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  // The body has a single top-level key, "reports"; nothing else is sent along.
  ASSERT_EQ(sent[0].size(), 1u);
  ASSERT_EQ(sent[0]["reports"].size(), 1u);
  EXPECT_EQ(sent[0]["reports"][0], usage_analytics::report_to_json_value(r));
}

TEST_F(UsageLoopbackTest, AServerErrorKeepsThemAndDoublesTheDelayUpToAnHour) {
  store_report();
  server.write("usage-status", "500");
  std::vector<long> delays;
  std::chrono::seconds delay = 60s;
  for (int i = 0; i < 7; ++i) {
    delay = pass(delay);
    delays.push_back(delay.count());
    EXPECT_EQ(outbox_size(), 1u) << i;
  }
  // The first pass turns 60 into 120. The sixth would give 2 * 1920 = 3840 and is held at 3600,
  // where the seventh stays.
  EXPECT_EQ(delays, (std::vector<long>{120, 240, 480, 960, 1920, 3600, 3600}));
  // Each pass sent the report again, and none gave up on it.
  EXPECT_EQ(bodies().size(), 7u);

  server.write("usage-status", "204");
  // One success takes the delay from 3600 s straight back to 60 s.
  EXPECT_EQ(pass(delay), 60s);
  EXPECT_EQ(outbox_size(), 0u);
}

TEST_F(UsageLoopbackTest, SwitchingOffEmptiesTheOutboxAndStopsTheSendInFlight) {
  store_report();
  store_report();
  server.write("usage-hold", "");
  // Started without waiting for it, because the switch has to be turned off while the request is
  // still open.
  auto future =
      asio::co_spawn(app.runtime().executor(),
                     usage_analytics::usage_upload_pass(app, ua, client, 120s), asio::use_future);
  // The service has the request and holds its answer.
  ASSERT_TRUE(eventually([&] { return server.exists("usage-bodies.jsonl"); }, 20s));

  auto off = run_pumping(
      app, commands::set_usage_analytics(
               {&app, "set_usage_analytics", "main",
                std::make_shared<const nlohmann::json>(nlohmann::json{{"enabled", false}})}));
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["enabled"], false);
  EXPECT_EQ(outbox_size(), 0u);
  // The pass ends while the service still holds the answer: nothing waits for it.
  ASSERT_TRUE(eventually([&] {
    app.main.run_pending();
    return future.wait_for(0ms) == std::future_status::ready;
  }));
  // A send that was stopped is not a failure: the delay comes back as given and is not doubled to
  // 240 s.
  EXPECT_EQ(future.get(), 120s);
  // The hold was never lifted, so the pass cannot have ended through an answer.
  EXPECT_TRUE(server.exists("usage-hold"));

  // Switched off, a later pass sends nothing.
  server.remove("usage-hold");
  // Goes straight into the database, past the switch, so there is something a pass could send. The
  // count of bodies staying at 1 shows that it does not.
  store_report();
  EXPECT_EQ(pass(120s), 120s);
  EXPECT_EQ(bodies().size(), 1u);
}

// The program's own usage services: in a debug build the test settings aim them at the service
// and make them trust its CA, as an end-to-end run needs.
TEST_F(UsageLoopbackTest, ProgramServicesFollowTheTestSettings) {
#ifndef QUILLET_DEBUG_BUILD
  GTEST_SKIP() << "the test settings are read by debug builds only";
#else
  ::setenv("QUILLET_TEST_CA_FILE", server.ca_file.c_str(), 1);
  ::setenv("QUILLET_TEST_USAGE_ORIGIN", server.origin.c_str(), 1);
  // Both variables have to be set while the services and their client are built. They are cleared
  // before the first check, so a failing one cannot leave them behind for later tests.
  auto services = app::make_usage_services(app);
  auto built = services.make_client();
  ::unsetenv("QUILLET_TEST_CA_FILE");
  ::unsetenv("QUILLET_TEST_USAGE_ORIGIN");
  EXPECT_EQ(services.origin, server.origin);
  ASSERT_TRUE(built);
  // Takes the place of the fixture's client, so the upload below succeeds only if the built one
  // trusts the service's CA.
  client = *built;
  store_report();
  EXPECT_EQ(pass(120s), 60s);
  EXPECT_EQ(outbox_size(), 0u);
  EXPECT_EQ(bodies().size(), 1u);
#endif
}

}  // namespace
}  // namespace quillet::updater
