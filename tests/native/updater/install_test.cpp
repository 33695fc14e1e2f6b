/*
 * Drives the install command from admission to the started installer and checks what it publishes,
 * which events reach the windows, and what it leaves held or released. The fixture publishes an
 * offered update and then its package, and install() plays the rest of the program: it starts the
 * command on the runtime, pumps main-thread work and acknowledges the preparation through the
 * guard until the command's future is ready. A request refused at the door comes back as an error
 * answer. Once admitted, a failure still answers null and shows only in the last published change,
 * so most tests read that change.
 */
#include "updater/install.h"

#include <gtest/gtest.h>

#include <thread>

#include "commands/update_preparation.h"
#include "commands/updater.h"
#include "runtime/diagnostics.h"
#include "support/eventually.h"
#include "updater_fixture.h"
#include "usage_analytics/session.h"
#include "usage_analytics/storage.h"

namespace quillet::updater {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeReply;
using testing::UpdaterTest;

// Installation with a downloaded package, a manifest that still names it, and windows that
// answer the preparation as each test tells them.
class InstallTest : public UpdaterTest {
 public:
  // The real clock goes with the shortened limits, because install() waits in real time. A case in
  // which a window stays silent has to run through its limit, which is why that is 300 ms here.
  void SetUp() override {
    UpdaterTest::SetUp();
    service->timings.ack_poll = 5ms;
    service->timings.ack_limit = 300ms;
    service->timings.writers_limit = 300ms;
    service->clock = &SystemClock::instance();
    // The handler reads current_manifest at each request, so a test can still change the offered
    // release after SetUp.
    http->set_handler(
        [this](const platform::HttpRequest&) { return FakeReply::ok(current_manifest); });
    UpdateDescription d;
    d.version = "1.1.0";
    d.url = "https://updates.test/package.bin";
    d.signature = signature();
    // The description is published before the package, the order in which a check and a download
    // would do it. The log is cleared afterwards so that the tests see only what the install
    // itself causes.
    ASSERT_TRUE(state->publish_update_check(app.events(), d));
    ASSERT_TRUE(state->publish_update_ready(
        app.events(), Package(std::make_shared<const std::string>(package()))));
    app.event_log.clear();
  }

  // Runs install_update; on each main-thread turn the windows in `answers` acknowledge the
  // preparation once it has been sent.
  commands::Answer install(std::string label = "main") {
    auto future = asio::co_spawn(
        app.runtime().executor(),
        commands::install_update(commands::Call{&app, "install_update", label, nullptr}),
        asio::use_future);
    // The 1 ms wait both polls the command and paces the loop. Main-thread work runs only when
    // pumped here, so blocking on the future instead would hang as soon as the command waited for
    // such work.
    while (future.wait_for(1ms) != std::future_status::ready) {
      app.main.run_pending();
      // The event stays in the log, so each later turn acknowledges the same id again. Those
      // results are discarded; the tests judge the outcome of the install.
      for (const auto& e : app.event_log.named(kUpdaterPrepare)) {
        // The exchange empties the name, so the window is added once. It is added before this
        // turn's acknowledgements, while the preparation is still waiting for them.
        if (!open_after_prepare.empty()) app.window_set.add(std::exchange(open_after_prepare, ""));
        for (const auto& [window, saved] : answers) {
          (void)guard->acknowledge_preparation(e.payload.get<uint64_t>(), window, saved);
        }
      }
    }
    // Runs main-thread work still queued when the future became ready, so the checks see its
    // effects.
    app.main.run_pending();
    return future.get();
  }

  // Needs at least one published change, since back() on an empty list is undefined. Tests that
  // expect no change look at changes() directly.
  nlohmann::json last_change() { return changes().back(); }

  std::string current_manifest = manifest();
  // Label of a window to open once the preparation is seen; empty opens none.
  std::string open_after_prepare;
  // Window label and whether its save succeeded. A window left out of the list does not answer at
  // all, which is a different failure from answering false.
  std::vector<std::pair<std::string, bool>> answers = {{"main", true}, {"companion", true}};
};

TEST_F(InstallTest, EveryWindowSavesThenTheInstallerStarts) {
  // Leaves a setting in the store, so that finding the file in saved() below shows the install
  // wrote it out.
  app.store_files.set("settings.json", "theme", "dark");
  EXPECT_EQ(install(), commands::Json(nullptr));
  ASSERT_EQ(launcher->launched.size(), 1u);
  EXPECT_EQ(launcher->launched[0], package());
  EXPECT_EQ(app.exit_status, 0);
  EXPECT_EQ(env->window_saves.load(), 1);
  EXPECT_EQ(env->focus_saves.load(), 1);
  EXPECT_TRUE(app.store_files.saved().contains("settings.json"));
  EXPECT_EQ(last_change()["phase"], "installing");
  EXPECT_TRUE(env->busy.load());  // never cleared after a started installer
  const auto prepare = app.event_log.named(kUpdaterPrepare);
  ASSERT_EQ(prepare.size(), 1u);
  // No target window: the event goes to all of them.
  EXPECT_FALSE(prepare[0].to);
  EXPECT_EQ(prepare[0].payload, 1);
  EXPECT_TRUE(app.event_log.named(kUpdaterResume).empty());
  // The write side stays held: no writer passes until the process ends.
  EXPECT_TRUE(guard->lock().write_locked());
}

TEST_F(InstallTest, Admission) {
  EXPECT_EQ(install("companion"), std::unexpected(std::string("forbidden")));
  {
    // Keeps the operation slot taken until the block ends. An install asked for meanwhile is
    // dropped quietly: a null answer and no published change.
    auto held = state->try_begin_operation();
    EXPECT_EQ(install(), commands::Json(nullptr));
  }
  EXPECT_TRUE(changes().empty());
  ASSERT_TRUE(state->publish_update_downloading(app.events()));  // drops the package
  app.event_log.clear();
  EXPECT_EQ(install(), std::unexpected(std::string("stale")));
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(InstallTest, FailuresArePublishedAndReleaseTheWindows) {
  const struct {
    const char* name;
    void (*arrange)(InstallTest&);
    // Expected "error" of the last change. Several causes share "save"; the diagnostics checked at
    // the end tell some of them apart.
    const char* code;
    bool prepared;  // whether "updater:prepare" went out
  } kCases[] = {
      {"paused timer", [](InstallTest& t) { t.env->active_timer = true; }, "timerActive", false},
      {"running focus", [](InstallTest& t) { t.env->running_focus = 1; }, "focusActive", false},
      {"focus count fails", [](InstallTest& t) { t.env->focus_failure = "disk I/O error"; }, "save",
       false},
      {"timer registry poisoned",
       [](InstallTest& t) { t.env->timer_failure = "timer runtime state is poisoned"; },
       "timer runtime state is poisoned", false},
      {"a window never answers",
       [](InstallTest& t) {
         // The companion is missing, so the wait runs to ack_limit.
         t.answers = {{"main", true}};
       },
       "saveTimeout", true},
      {"a window could not save",
       [](InstallTest& t) {
         // Here the companion does answer, but with a failed save, which gives "save" instead of
         // "saveTimeout".
         t.answers = {{"main", true}, {"companion", false}};
       },
       "save", true},
      {"a window opened", [](InstallTest& t) { t.open_after_prepare = "timer-1"; },
       "windowsChanged", true},
      {"window state save fails", [](InstallTest& t) { t.env->window_save_failure = "disk full"; },
       "save", true},
      {"focus save fails",
       [](InstallTest& t) { t.env->focus_save_failure = "focus runtime changed while pausing"; },
       "save", true},
      {"settings save fails",
       [](InstallTest& t) { t.app.store_files.fail_save("settings.json", "read-only"); }, "save",
       true},
      {"installer fails", [](InstallTest& t) { t.launcher->failure = "exec format error"; },
       "install", true},
  };
  RecordedDiagnostics diagnostics;
  // Every install in the loop uses up one preparation id, even when no prepare event goes out. The
  // first four cases take 1 to 4, so the silent window gets 5, and the resume event must carry
  // that number.
  uint64_t expected_id = 0;
  for (const auto& c : kCases) {
    // A fresh arrangement per case.
    env->active_timer = false;
    env->running_focus = 0;
    env->focus_failure = env->timer_failure = env->window_save_failure = env->focus_save_failure =
        "";
    launcher->failure.clear();
    // An empty message lifts the failure. Without this the installer case, which follows the
    // settings case, would end in "save" and never reach the launcher.
    app.store_files.fail_save("settings.json", "");
    // The window opened by an earlier case would otherwise stay in the set for the cases after it.
    app.window_set.remove("timer-1");
    answers = {{"main", true}, {"companion", true}};
    app.event_log.clear();
    c.arrange(*this);

    EXPECT_EQ(install(), commands::Json(nullptr)) << c.name;
    ++expected_id;
    const auto last = last_change();
    EXPECT_EQ(last["phase"], "ready") << c.name;
    EXPECT_EQ(last["error"], c.code) << c.name;
    EXPECT_EQ(app.event_log.named(kUpdaterPrepare).size(), c.prepared ? 1u : 0u) << c.name;
    const auto resume = app.event_log.named(kUpdaterResume);
    // Resume goes out once in every case, also in those that fail before any prepare event.
    ASSERT_EQ(resume.size(), 1u) << c.name;
    EXPECT_EQ(resume[0].payload, expected_id) << c.name;
    EXPECT_FALSE(env->busy.load()) << c.name;
    EXPECT_FALSE(guard->update_preparation_snapshot().value()) << c.name;
    EXPECT_FALSE(guard->lock().write_locked()) << c.name;
    // The package survives each failure. The next case depends on it, because nothing downloads it
    // again.
    EXPECT_TRUE(*state->downloaded_package()) << c.name;
  }
  // The change carries a short code, while the diagnostics keep the underlying message behind the
  // step that failed.
  EXPECT_TRUE(diagnostics.contains("업데이트 집중 상태 확인 실패: disk I/O error"));
  EXPECT_TRUE(diagnostics.contains("업데이트 저장 준비 실패: 창 상태 저장 실패: disk full"));
  EXPECT_TRUE(diagnostics.contains("설치기 실행 실패: exec format error"));
}

TEST_F(InstallTest, AMemoWindowThatDidNotSaveIsBroughtForward) {
  app.window_set.add("memo-42");
  app.window_set.add("calendar");
  // The calendar gives no answer, yet the result is "save" and it stays hidden; only the memo that
  // reported a failed save is shown.
  answers = {{"main", true}, {"companion", true}, {"memo-42", false}};
  EXPECT_EQ(install(), commands::Json(nullptr));
  EXPECT_EQ(last_change()["error"], "save");
  EXPECT_TRUE(app.window_set.find("memo-42")->visible);
  EXPECT_FALSE(app.window_set.find("calendar")->visible);
}

TEST_F(InstallTest, AReleaseThatChangedIsStale) {
  current_manifest = manifest("1.2.0");
  EXPECT_EQ(install(), commands::Json(nullptr));
  const auto last = last_change();
  EXPECT_EQ(last["phase"], "idle");
  EXPECT_EQ(last["error"], "stale");
  EXPECT_FALSE(*state->downloaded_package());
  EXPECT_TRUE(app.event_log.named(kUpdaterResume).empty());
  // The package is gone now, so the second request is refused at the door with an error answer
  // instead of a published change.
  EXPECT_EQ(install(), std::unexpected(std::string("stale")));
}

TEST_F(InstallTest, AFailedFreshCheckKeepsThePackage) {
  // An unreachable service says nothing about the release, so unlike a changed manifest it must
  // not cost the user the download.
  http->set_handler([](const platform::HttpRequest&) {
    return FakeReply::failure(platform::HttpFailure::kTransport);
  });
  RecordedDiagnostics quiet;
  EXPECT_EQ(install(), commands::Json(nullptr));
  EXPECT_EQ(last_change()["phase"], "ready");
  EXPECT_EQ(last_change()["error"], "network");
  EXPECT_TRUE(*state->downloaded_package());
}

TEST_F(InstallTest, ARunningExitWins) {
  env->busy = true;
  EXPECT_EQ(install(), commands::Json(nullptr));
  EXPECT_EQ(last_change()["error"], "busy");
  EXPECT_TRUE(env->busy.load());  // left as the exit set it
  EXPECT_TRUE(app.event_log.named(kUpdaterResume).empty());
}

TEST_F(InstallTest, MemoSavesPassTheGuardUntilTheWindowAnswers) {
  app.window_set.add("memo-7");
  // memo-7 is left out on purpose: the writer thread has to acknowledge for it, or the install
  // cannot succeed.
  answers = {{"main", true}, {"companion", true}};
  std::atomic<bool> checked{false};
  std::thread writer([&] {
    // Waits for the preparation, then writes as the memo window would, then acknowledges.
    std::optional<uint64_t> id;
    // The predicate stores the id as it polls. If none appears the thread returns early, and
    // `checked` staying false fails the test.
    if (!quillet::testing::eventually([&] { return (id = guard->update_preparation_snapshot().value()).has_value(); })) return;
    // False means the write may pass. A token with the current id and the window's label passes
    // until that window acknowledges; a write without a token is held back throughout, and after
    // the acknowledgement the same token is too.
    EXPECT_FALSE(guard->is_update_preparing(update_guard::UpdateWriteToken{*id, "memo-7"}).value());
    EXPECT_TRUE(guard->is_update_preparing(std::nullopt).value());
    ASSERT_TRUE(guard->acknowledge_preparation(*id, "memo-7", true));
    EXPECT_TRUE(guard->is_update_preparing(update_guard::UpdateWriteToken{*id, "memo-7"}).value());
    checked = true;
  });
  EXPECT_EQ(install(), commands::Json(nullptr));
  writer.join();
  EXPECT_TRUE(checked.load());
  EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST_F(InstallTest, TheUsageSessionIsWrittenAsEndedOnlyAfterTheSaves) {
  using namespace usage_analytics;
  auto ua = std::make_shared<UsageAnalytics>(true, UsageServices{});
  app.shared.manage(ua);
  auto opened = open_usage_database(*app.app_data_dir()).value();
  // The coroutine takes its state as parameters, which are copied into its frame; captures would
  // live only as long as the lambda object.
  auto start = [](std::shared_ptr<UsageAnalytics> ua, OpenedUsageDatabase db) -> rt::Task<void> {
    auto locked = co_await ua->lock();
    locked->pool = db.pool;
    locked->install_id = db.install_id;
    locked->status.enabled = locked->status.ready = true;
    locked->session = new_usage_session(*db.install_id, "1.0.0",
                                        *SystemClock::instance().now_epoch_ms());
    add_counted_time(*locked->session, 3000);
  };
  quillet::testing::run_pumping(app, start(ua, opened));

  // A failed window-state save skips the checkpoint: nothing is written, no upload is stopped.
  env->window_save_failure = "disk full";
  {
    RecordedDiagnostics quiet;
    EXPECT_EQ(install(), commands::Json(nullptr));
  }
  EXPECT_EQ(last_change()["error"], "save");
  EXPECT_EQ(ua->consent_epoch.load(), 0u);
  EXPECT_TRUE(read_outbox_payloads(*opened.pool, 10)->empty());

  env->window_save_failure.clear();
  // The failed attempt kept the package, so the same fixture can install again. This time the
  // saves succeed, the epoch moves from 0 to 1 and one report is written, ended and with the 3000
  // ms counted above.
  EXPECT_EQ(install(), commands::Json(nullptr));
  ASSERT_EQ(launcher->launched.size(), 1u);
  EXPECT_EQ(ua->consent_epoch.load(), 1u);
  const auto payloads = read_outbox_payloads(*opened.pool, 10).value();
  ASSERT_EQ(payloads.size(), 1u);
  const auto report = read_report(payloads[0]).value();
  EXPECT_TRUE(report.ended);
  EXPECT_EQ(report.active_ms, 3000);
}

}  // namespace
}  // namespace quillet::updater
