/*
 * Checks the command that looks for a new release, with queued replies in place of the server. The
 * command mostly answers null, whether the check worked or not, and the outcome is published as
 * change events, which is why the tests read the last event. A release that is found stays in the
 * updater state for the download to use. The tests also cover the refusals that come before a
 * request and the treatment of a package that is already downloaded.
 */
#include "updater/check.h"

#include <gtest/gtest.h>

#include "commands/updater.h"
#include "runtime/diagnostics.h"
#include "updater_fixture.h"

namespace quillet::updater {
namespace {

using platform::HttpFailure;
using platform::fake::FakeReply;
using quillet::testing::run_pumping;
using testing::UpdaterTest;

class CheckTest : public UpdaterTest {
 protected:
  commands::Answer check(std::string label = "main") {
    // The command posts steps to the main thread, so this thread has to serve them while it waits;
    // simply blocking on the result could hang.
    return run_pumping(
        app, commands::check_for_update(commands::Call{&app, "check_for_update", label, nullptr}));
  }
};

TEST_F(CheckTest, AsksTheFixedPathWithoutCacheAndReadsTheRelease) {
  // The reply must be queued before the check asks for it.
  http->push(FakeReply::ok(manifest()));
  EXPECT_EQ(check(), commands::Json(nullptr));
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://updates.test/updates/beta/latest.json");
  EXPECT_EQ(requests[0].timeout, std::chrono::seconds(15));
  // A response object is used here just for its header lookup, applied to the headers of the
  // request.
  platform::HttpResponse probe;
  probe.headers = requests[0].headers;
  EXPECT_EQ(probe.header("cache-control"), "no-cache");
  EXPECT_EQ(probe.header("accept"), "application/json");

  const auto c = changes();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0]["phase"], "checking");
  EXPECT_EQ(c[1]["phase"], "available");
  EXPECT_EQ(c[1]["version"], "1.1.0");
  EXPECT_EQ(c[1]["notes"], "새 기능");
  EXPECT_EQ(c[1]["checkedAt"], 1'700'000'000'000);
  // The download later takes the address from this stored release, not from the event.
  auto pending = state->pending_update().value();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->url, "https://updates.test/package.bin");
}

TEST_F(CheckTest, OutcomesOfTheService) {
  // A row maps one reply to the last published phase and error code. Version 1.0.0 counts as up to
  // date, while 1.1.0 above was offered. A plain http download address makes the whole manifest
  // unacceptable.
  const struct {
    const char* name;
    FakeReply reply;
    const char* phase;
    const char* error;  // or null
  } kCases[] = {
      {"no update (204)", FakeReply::status_only(204), "upToDate", nullptr},
      {"equal version", FakeReply::ok(UpdaterTest::manifest("1.0.0")), "upToDate", nullptr},
      {"manifest 404", FakeReply::ok("nope", 404), "idle", "manifest"},
      {"unreadable", FakeReply::ok("{\"version\":1}"), "idle", "manifest"},
      {"no platform",
       FakeReply::ok(
           R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"https://a","signature":"s"}}})"),
       "idle", "platform"},
      {"http download url", FakeReply::ok(UpdaterTest::manifest("1.1.0", "http://updates.test/p")),
       "idle", "manifest"},
      {"timeout", FakeReply::failure(HttpFailure::kTimeout), "idle", "timeout"},
      {"transport", FakeReply::failure(HttpFailure::kTransport), "idle", "network"},
  };
  RecordedDiagnostics diagnostics;
  for (const auto& c : kCases) {
    // The rows share one app, so the log is emptied to make the last event belong to this row.
    app.event_log.clear();
    http->push(c.reply);
    EXPECT_EQ(check(), commands::Json(nullptr)) << c.name;
    const auto last = changes().back();
    EXPECT_EQ(last["phase"], c.phase) << c.name;
    if (c.error) {
      EXPECT_EQ(last["error"], c.error) << c.name;
    } else {
      EXPECT_TRUE(last["error"].is_null()) << c.name;
      EXPECT_TRUE(last["version"].is_null()) << c.name;
    }
  }
}

TEST_F(CheckTest, RefusalsLeaveTheStateAlone) {
  EXPECT_EQ(check("companion"), std::unexpected(std::string("forbidden")));
  // An unusable endpoint is reported as an event and not as an error of the command, and it is
  // noticed before a request goes out.
  service->settings.endpoint = "not a url";
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["error"], "configuration");
  EXPECT_TRUE(http->requests().empty());

  // While another operation holds the slot the check answers null and sends nothing.
  app.event_log.clear();
  // The slot stays taken for as long as `held` lives, here to the end of the test.
  auto held = state->try_begin_operation();
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_TRUE(changes().empty());
}

TEST_F(CheckTest, StoreCopyIsUnsupported) {
  // A packaged copy is refused with an error before an event is published.
  service->packaged = true;
  EXPECT_EQ(check(), std::unexpected(std::string("unsupported")));
  EXPECT_TRUE(changes().empty());
}

TEST_F(CheckTest, DailyCheckLeavesAReadyPackageAloneManualCheckDropsIt) {
  // The state is brought to ready in its natural order: first a release is found, then its package
  // is stored.
  ASSERT_TRUE(state->publish_update_check(app.events(),
                                          UpdateDescription{"1.1.0", {}, {}, "https://a", "s"}));
  ASSERT_TRUE(
      state->publish_update_ready(app.events(), Package(std::make_shared<const std::string>("x"))));
  app.event_log.clear();
  // Skipping counts as success, and the state and the network are both left alone.
  EXPECT_TRUE(run_pumping(app, run_update_check(app, SkipWhenReady::kYes)));
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(http->requests().empty());

  // The manual check does ask again. As the reply offers no update, the stored package goes too.
  http->push(FakeReply::status_only(204));
  EXPECT_EQ(check(), commands::Json(nullptr));
  EXPECT_EQ(changes().back()["phase"], "upToDate");
  EXPECT_FALSE(*state->downloaded_package());
}

}  // namespace
}  // namespace quillet::updater
