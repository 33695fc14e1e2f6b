/*
 * Moves UpdaterState through checking, downloading, ready and failed installs, comparing the
 * snapshot each publish call returns with the events the app recorded. Fixture tests begin at
 * revision 0 in phase idle. The pending release and the downloaded package decide which phase a
 * failure falls back to, so those tests build them up in order first. The final test maps failure
 * kinds to the short codes that such failure calls take.
 */
#include "updater/updater_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/updater.h"
#include "runtime/diagnostics.h"
#include "updater_fixture.h"

namespace quillet::updater {
namespace {

using testing::UpdaterTest;

// The tests here publish this description directly without downloading anything, so url and
// signature merely have to be filled in.
UpdateDescription release(std::string version = "1.1.0") {
  UpdateDescription d;
  d.version = std::move(version);
  d.notes = "notes";
  d.url = "https://updates.test/p";
  d.signature = "sig";
  return d;
}

TEST_F(UpdaterTest, InitialSnapshotIsForMainOnly) {
  commands::Call call{&app, "get_update_state", "companion", nullptr};
  EXPECT_EQ(commands::get_update_state(call), std::unexpected(std::string("forbidden")));
  // The same call is reused with just the label changed, which shows that the label alone caused
  // the refusal.
  call.label = "main";
  auto answer = commands::get_update_state(call);
  ASSERT_TRUE(answer);
  // Unknown values are written as null, not left out, so the receiver sees the full set of keys
  // from the first snapshot.
  EXPECT_EQ(
      *answer,
      nlohmann::ordered_json::parse(
          R"({"revision":0,"currentVersion":"1.0.0","phase":"idle","version":null,"notes":null,)"
          R"("checkedAt":null,"downloadedBytes":0,"totalBytes":null,"error":null})"));
  // The second constructor argument selects the store phase; the fixture passes false and
  // therefore starts idle.
  EXPECT_EQ(UpdaterState("1.0.0", true).snapshot()->phase, "store");
}

TEST_F(UpdaterTest, EverySetterRaisesTheRevisionByOneAndTellsMainOnly) {
  auto& ev = app.events();
  ASSERT_TRUE(state->publish_update_checking(ev));
  ASSERT_TRUE(state->publish_update_check(ev, release()));
  ASSERT_TRUE(state->publish_update_downloading(ev));
  ASSERT_TRUE(state->publish_update_progress(ev, 10, 20));
  ASSERT_TRUE(state->publish_update_progress(ev, 10, 20));  // same count, still a new revision
  // Publishing the package replaces the reported progress: downloaded_bytes becomes its length, 3
  // for "abc", not the 10 reported before. total_bytes keeps the 20 from the last progress call.
  auto ready = state->publish_update_ready(ev, Package(std::make_shared<const std::string>("abc")));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->revision, 6u);
  EXPECT_EQ(ready->phase, "ready");
  EXPECT_EQ(ready->downloaded_bytes, 3u);
  EXPECT_EQ(ready->total_bytes, 20u);
  const auto sent = app.event_log.sent();
  // Six publish calls give exactly six events, so no copy went to the companion window. Index 0
  // carries revision 1 and index 5 carries revision 6.
  ASSERT_EQ(sent.size(), 6u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].event, "updater:changed");
    EXPECT_EQ(sent[i].to, "main");
    EXPECT_EQ(sent[i].payload["revision"], i + 1);
  }
}

// A failed check records its code but falls back to the furthest phase still backed by data: ready
// with a package, available with a pending release, idle with neither.
TEST_F(UpdaterTest, CheckFailureKeepsWhatWasKnown) {
  auto& ev = app.events();
  // Nothing pending: idle with the code, version and check time untouched.
  auto idle = state->publish_update_check_failure(ev, "network");
  EXPECT_EQ(idle->phase, "idle");
  EXPECT_EQ(idle->error, "network");

  ASSERT_TRUE(state->publish_update_check(ev, release()));
  const auto checked_at = state->snapshot()->checked_at;
  // The test does not set the clock, so this is the value the fixture's clock starts with.
  EXPECT_EQ(checked_at, 1'700'000'000'000u);
  auto available = state->publish_update_check_failure(ev, "timeout");
  EXPECT_EQ(available->phase, "available");
  EXPECT_EQ(available->version, "1.1.0");
  EXPECT_EQ(available->checked_at, checked_at);

  ASSERT_TRUE(state->publish_update_ready(ev, Package(std::make_shared<const std::string>("x"))));
  EXPECT_EQ(state->publish_update_check_failure(ev, "network")->phase, "ready");
  // The dereference opens the result; the expectation is about whether a package is held inside.
  EXPECT_TRUE(*state->downloaded_package());
}

TEST_F(UpdaterTest, InstallFailureStaleDropsTheReleaseOtherCodesKeepIt) {
  auto& ev = app.events();
  ASSERT_TRUE(state->publish_update_check(ev, release()));
  ASSERT_TRUE(state->publish_update_ready(ev, Package(std::make_shared<const std::string>("x"))));
  // The first failure leaves release and package in place, so the stale failure below also starts
  // from the ready phase and shows what that one code removes.
  auto kept = state->publish_update_install_failure(ev, "save");
  EXPECT_EQ(kept->phase, "ready");
  EXPECT_EQ(kept->version, "1.1.0");
  auto stale = state->publish_update_install_failure(ev, "stale");
  EXPECT_EQ(stale->phase, "idle");
  EXPECT_EQ(stale->error, "stale");
  EXPECT_FALSE(stale->version);
  EXPECT_FALSE(stale->notes);
  // Package and pending release must go together with the visible version and notes; otherwise a
  // later failed check could fall back to a release already given up.
  EXPECT_FALSE(*state->downloaded_package());
  EXPECT_FALSE(*state->pending_update());
}

// An unusable clock must not turn a finished check into an error: the phase still advances and
// only the time stays empty. Passing no release is what makes the phase upToDate.
TEST_F(UpdaterTest, ClockBefore1970LeavesCheckTimeUnknown) {
  clock.set_out_of_range(true);
  auto s = state->publish_update_check(app.events(), std::nullopt);
  EXPECT_EQ(s->phase, "upToDate");
  EXPECT_FALSE(s->checked_at);
}

// Once poisoned, the state refuses the change before an event goes out, so windows are not told of
// a revision that was not stored. The command returns the same code even for main, which is
// otherwise allowed to ask.
TEST_F(UpdaterTest, PoisonedStateAnswersInternalAndSendsNothing) {
  state->poison();
  EXPECT_EQ(state->publish_update_checking(app.events()), std::unexpected(std::string("internal")));
  EXPECT_TRUE(app.event_log.sent().empty());
  commands::Call call{&app, "get_update_state", "main", nullptr};
  EXPECT_EQ(commands::get_update_state(call), std::unexpected(std::string("internal")));
}

TEST(ClassifyUpdateError, MapsEveryKindAndWritesTheDiagnostic) {
  // Nothing receives this object as an argument, so it has to exist before the first classify call
  // for the lines to be collected.
  RecordedDiagnostics diagnostics;
  const struct {
    UpdaterFailureKind kind;
    const char* code;
  } kCases[] = {
      {UpdaterFailureKind::kVersion, "manifest"},
      {UpdaterFailureKind::kManifestFormat, "manifest"},
      {UpdaterFailureKind::kReleaseStatus, "manifest"},
      {UpdaterFailureKind::kHttpTimeout, "timeout"},
      {UpdaterFailureKind::kHttpBody, "manifest"},
      {UpdaterFailureKind::kHttp, "network"},
      {UpdaterFailureKind::kPlatform, "platform"},
      {UpdaterFailureKind::kDownloadStatus, "network"},
      {UpdaterFailureKind::kSignature, "signature"},
      {UpdaterFailureKind::kOther, "failed"},
  };
  // The code depends on the stage as well as the cause: a bad status for the release is manifest,
  // while a bad status for the download is network. The text "why" goes to the diagnostic line and
  // not into the code.
  for (const auto& c : kCases) EXPECT_EQ(classify_update_error({c.kind, "why"}), c.code);
  EXPECT_EQ(diagnostics.lines().front(), "업데이트 실패: why");
}

}  // namespace
}  // namespace quillet::updater
