/*
 * Drives the exit coordinator from its two triggers, the "request_app_exit" command and
 * request_app_termination(), with fake services, fake windows and a clock moved by hand. A run
 * broadcasts "app:prepare-exit", collects the answers of the memo and calendar windows, then does
 * its saves, closes the database and sets the exit status. An unsaved window or a failed window
 * state or focus save cancels a Quit, while a session end asks vetoing windows again and ends with
 * status 0 in any case. Tests start a run, pump until it reaches a point, then check. The ExitWait
 * tests need no fixture and pass the time in.
 */
#include "desktop/exit_coordinator.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"

namespace quillet::app {
namespace {

using namespace std::chrono_literals;

// Logs its calls in order and answers from plain fields, which a test sets before the run starts.
// An empty failure text means success; any other text becomes the error of that call. The entry is
// written before the failure is looked at, so a failed call shows up in the log as well.
class FakeExitServices final : public ExitServices {
 public:
  const Clock& clock() const override { return manual_clock; }
  rt::Task<std::expected<std::optional<FocusRuntimeRow>, std::string>> read_focus_runtime()
      override {
    log("read_focus");
    if (!read_failure.empty()) co_return std::unexpected(read_failure);
    co_return focus;
  }
  rt::Task<std::expected<void, std::string>> pause_focus_runtime(int64_t now) override {
    log("pause_focus " + std::to_string(now));
    if (!pause_failure.empty()) co_return std::unexpected(pause_failure);
    co_return std::expected<void, std::string>{};
  }
  rt::Task<std::expected<void, std::string>> complete_focus_stage(int64_t now) override {
    log("complete_focus " + std::to_string(now));
    co_return std::expected<void, std::string>{};
  }
  rt::Task<std::expected<void, std::string>> checkpoint_usage() override {
    log("checkpoint_usage");
    if (!usage_failure.empty()) co_return std::unexpected(usage_failure);
    co_return std::expected<void, std::string>{};
  }
  rt::Task<void> close_database() override {
    log("close_database");
    co_return;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

  // The start value turns up in log entries such as "pause_focus 1700000000000". Deadlines in the
  // run pass when a test advances this clock, not when real time goes by.
  ManualClock manual_clock{1'700'000'000'000};
  std::optional<FocusRuntimeRow> focus;
  std::string read_failure, pause_failure, usage_failure;

 private:
  void log(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// Puts a real coordinator over the fake services and keeps a pointer to both, so a test can still
// inspect them after the run.
struct ExitFixture : testing::AppFixture {
  ExitFixture() {
    services = std::make_shared<FakeExitServices>();
    coordinator = std::make_shared<ExitCoordinator>(services);
    app.shared.manage(coordinator);
  }

  // Quits through the command, and waits until the run ended (exit or cancel).
  bool quit_and_wait() {
    auto out = invoke("request_app_exit");
    // The answer is null even for a run that is cancelled later, so it says nothing about the
    // outcome; that comes from wait_done().
    EXPECT_EQ(**out.answer, commands::Answer(nullptr));
    return wait_done();
  }
  bool wait_done() {
    // Both ends have to be tested: after an exit the status is set and in_progress() stays true,
    // after a cancel the status stays empty and in_progress() turns false. Call this with a run
    // started, since an idle coordinator meets the condition at once.
    return pump_until([&] { return app.exit_status.has_value() || !coordinator->in_progress(); });
  }
  // The log keeps earlier rounds, so count is the total so far: 2 waits for the second request,
  // not for two more.
  bool wait_prepare_sent(size_t count = 1) {
    return pump_until([&] { return app.event_log.named("app:prepare-exit").size() >= count; });
  }
  // Lets the run go on for a while of real time, to show what it does not do.
  void pump_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() >= until; });
  }
  size_t prepare_count() { return app.event_log.named("app:prepare-exit").size(); }
  bool ran(std::string_view call) {
    auto calls = services->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // The sending window and the label in the payload are separate arguments, so a test can let one
  // window answer in the name of another.
  void answer(std::string_view source, uint64_t id, std::string label, bool saved) {
    app.event_log.deliver("app:prepare-exit-result",
                          {{"requestId", id}, {"label", std::move(label)}, {"saved", saved}},
                          std::string(source));
  }

  std::shared_ptr<FakeExitServices> services;
  std::shared_ptr<ExitCoordinator> coordinator;
};

TEST(Exit, WithoutMemoOrCalendarWindowsGoesStraightToTheSavesAndEndsWithZero) {
  ExitFixture f;
  f.services->focus = FocusRuntimeRow{"paused", std::nullopt};
  ASSERT_TRUE(f.quit_and_wait());
  EXPECT_EQ(f.app.exit_status, 0);
  EXPECT_TRUE(f.app.event_log.named("app:prepare-exit").empty());
  EXPECT_EQ(f.app.window_state_saves(), std::vector<uint32_t>{0x37});
  // The pool closes last; a paused stage is left as it is.
  EXPECT_EQ(f.services->calls(),
            (std::vector<std::string>{"read_focus", "checkpoint_usage", "close_database"}));
  // A finished exit leaves the run marked as in progress, and that is what makes the next request
  // a no-op. The run took id 1 although it asked no window, and the ignored request takes none.
  EXPECT_TRUE(f.coordinator->in_progress());
  // Requests while the process ends are ignored.
  f.invoke("request_app_exit");
  EXPECT_EQ(f.coordinator->next_request_id(), 2u);
}

TEST(Exit, FocusStageIsCompletedOrPausedByItsDeadline) {
  const int64_t now = 1'700'000'000'000;
  // A running stage is completed when its deadline is at or before now, and paused when the
  // deadline is later or absent. With now = 1700000000000, both now - 1 and now complete it, and
  // now + 1 pauses it. A stage already marked completed is left alone although its deadline has
  // passed.
  const struct {
    const char* name;
    std::optional<FocusRuntimeRow> row;
    std::vector<std::string> focus_calls;
  } kCases[] = {
      {"no row", std::nullopt, {}},
      {"past deadline",
       FocusRuntimeRow{"running", now - 1},
       {"complete_focus " + std::to_string(now)}},
      {"at deadline", FocusRuntimeRow{"running", now}, {"complete_focus " + std::to_string(now)}},
      {"ahead", FocusRuntimeRow{"running", now + 1}, {"pause_focus " + std::to_string(now)}},
      {"no deadline",
       FocusRuntimeRow{"running", std::nullopt},
       {"pause_focus " + std::to_string(now)}},
      {"completed", FocusRuntimeRow{"completed", now - 1}, {}},
  };
  for (const auto& c : kCases) {
    ExitFixture f;
    f.services->focus = c.row;
    ASSERT_TRUE(f.quit_and_wait()) << c.name;
    EXPECT_EQ(f.app.exit_status, 0) << c.name;
    auto calls = f.services->calls();
    std::vector<std::string> focus_calls;
    for (const auto& call : calls) {
      // The other entries do not depend on the decision under test, so they are filtered out.
      if (call.starts_with("complete_focus") || call.starts_with("pause_focus"))
        focus_calls.push_back(call);
    }
    EXPECT_EQ(focus_calls, c.focus_calls) << c.name;
  }
}

TEST(Exit, FailedSavesCancelAndTheNextRequestGetsTheNextId) {
  // Each row injects one failure. The diagnostic is a fixed cancel prefix, the name of the save
  // that failed, then the injected text unchanged, such as "disk full".
  const struct {
    const char* name;
    std::string window_state_failure, read_failure, pause_failure;
    std::bool_constant<true> unused{};
    const char* diagnostic;
  } kCases[] = {
      {"window state", "disk full", "", "", {}, "앱 종료 취소: 창 상태 저장 실패: disk full"},
      {"focus read",
       "",
       "database is locked",
       "",
       {},
       "앱 종료 취소: 집중 상태 종료 저장 실패: database is locked"},
      {"focus pause",
       "",
       "",
       "focus runtime changed while pausing",
       {},
       "앱 종료 취소: 집중 상태 종료 저장 실패: focus runtime changed while pausing"},
  };
  for (const auto& c : kCases) {
    ExitFixture f;
    f.app.fail_window_state_save(c.window_state_failure);
    f.services->read_failure = c.read_failure;
    f.services->pause_failure = c.pause_failure;
    // A running stage without a deadline leads to the pause call, which the third row needs in
    // order to fail there.
    f.services->focus = FocusRuntimeRow{"running", std::nullopt};
    RecordedDiagnostics diagnostics;
    ASSERT_TRUE(f.quit_and_wait()) << c.name;
    EXPECT_FALSE(f.app.exit_status.has_value()) << c.name;
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{c.diagnostic}) << c.name;
    EXPECT_FALSE(f.coordinator->in_progress());
    // A cancel frees the coordinator but does not give the id back, so a late answer to run 1
    // cannot pass for an answer to run 2.
    EXPECT_EQ(f.coordinator->next_request_id(), 2u) << c.name;
    auto calls = f.services->calls();
    // After a cancel the program goes on and still needs its database.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "close_database"), calls.end()) << c.name;
  }
}

// A failed checkpoint does not hold up even a Quit, which still ends with 0. The report is a fixed
// line, without the "timed out" text.
TEST(Exit, FailedUsageCheckpointIsOnlyReported) {
  ExitFixture f;
  f.services->usage_failure = "timed out";
  RecordedDiagnostics diagnostics;
  ASSERT_TRUE(f.quit_and_wait());
  EXPECT_EQ(f.app.exit_status, 0);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"사용 통계 종료 체크포인트 저장 실패"});
}

TEST(Exit, WaitsForEveryMemoAndShowsOnlyTheOneThatFailed) {
  ExitFixture f;
  f.app.window_set.add("memo-a");
  f.app.window_set.add("memo-b");
  // This window is not asked to save, so the run ends without an answer from it.
  f.app.window_set.add("focus");
  RecordedDiagnostics diagnostics;
  f.invoke("request_app_exit");
  ASSERT_TRUE(f.wait_prepare_sent());
  const auto prepare = f.app.event_log.named("app:prepare-exit");
  ASSERT_EQ(prepare.size(), 1u);
  // No addressee means a broadcast: one event serves both memos.
  EXPECT_FALSE(prepare[0].to.has_value());
  EXPECT_EQ(prepare[0].payload, nlohmann::json({{"requestId", 1}, {"sessionEnd", false}}));

  // A second quit while the run waits changes nothing and uses no id.
  f.invoke("request_app_exit");
  f.answer("memo-a", 1, "memo-a", true);
  f.answer("memo-b", 1, "memo-b", false);
  ASSERT_TRUE(f.wait_done());
  EXPECT_FALSE(f.app.exit_status.has_value());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"앱 종료 취소: 저장에 실패한 창: memo-b"});
  // The window that failed is shown and focused; memo-a saved and stays hidden.
  EXPECT_TRUE(f.app.window_set.find("memo-b")->visible);
  EXPECT_TRUE(f.app.window_set.find("memo-b")->focused);
  EXPECT_FALSE(f.app.window_set.find("memo-a")->visible);
  // The window state is saved after the windows have agreed, so a veto leaves it unwritten.
  EXPECT_TRUE(f.app.window_state_saves().empty());
  // The run has to take its listener away when it ends, or every cancelled Quit would leave one
  // more behind.
  EXPECT_EQ(f.app.event_log.listener_count("app:prepare-exit-result"), 0u);

  // After the cancel the next request gets the next id.
  f.invoke("request_app_exit");
  ASSERT_TRUE(f.wait_prepare_sent(2));
  EXPECT_EQ(f.app.event_log.named("app:prepare-exit")[1].payload,
            nlohmann::json({{"requestId", 2}, {"sessionEnd", false}}));
  f.answer("memo-a", 2, "memo-a", true);
  f.answer("memo-b", 2, "memo-b", true);
  ASSERT_TRUE(f.wait_done());
  EXPECT_EQ(f.app.exit_status, 0);
}

TEST(Exit, SilentWindowCancelsAtTheDeadlineAndIsBroughtForward) {
  ExitFixture f;
  f.app.window_set.add("calendar");
  f.app.window_set.add("memo-a");
  RecordedDiagnostics diagnostics;
  f.invoke("request_app_exit");
  ASSERT_TRUE(f.wait_prepare_sent());
  // Answers that do not count: another id, a window not asked, a window answering for another.
  f.answer("memo-a", 7, "memo-a", true);
  f.answer("memo-new", 1, "memo-new", true);
  f.answer("memo-a", 1, "calendar", true);
  // This one counts, so calendar is the one window still open. Had the answer given in its name
  // been accepted, the run would end here with an exit.
  f.answer("memo-a", 1, "memo-a", true);
  // The wait lasts 5 s: at 4.9 s the run must still be going, and the next 100 ms bring it exactly
  // to the deadline.
  f.services->manual_clock.advance(4900ms);
  f.pump_until([] { return true; });
  EXPECT_TRUE(f.coordinator->in_progress());
  f.services->manual_clock.advance(100ms);
  ASSERT_TRUE(f.wait_done());
  EXPECT_FALSE(f.app.exit_status.has_value());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"앱 종료 취소: 저장에 실패한 창: calendar"});
  EXPECT_TRUE(f.app.window_set.find("calendar")->visible);
}

TEST(Exit, ASignalStartsTheSameExitAndASecondOneEndsAtOnce) {
  // Alone, a termination request runs the whole exit.
  {
    ExitFixture f;
    f.services->focus = FocusRuntimeRow{"running", 1'700'000'600'000};
    request_app_termination(f.app);
    ASSERT_TRUE(f.wait_done());
    EXPECT_EQ(f.app.exit_status, 0);
    EXPECT_EQ(f.services->calls(),
              (std::vector<std::string>{"read_focus", "pause_focus 1700000000000",
                                        "checkpoint_usage", "close_database"}));
  }
  // A second one while the windows are asked ends at once, before the saves.
  {
    ExitFixture f;
    f.app.window_set.add("memo-a");
    request_app_termination(f.app);
    ASSERT_TRUE(f.wait_prepare_sent());
    EXPECT_FALSE(f.app.exit_status.has_value());
    request_app_termination(f.app);
    // Checked without pumping in between: the second request has to set the status itself before
    // it returns.
    EXPECT_EQ(f.app.exit_status, 0);
    EXPECT_TRUE(f.services->calls().empty());
    // The run it left behind stops at the answer, asking and saving nothing more; the test lets
    // it get there before the fixture goes.
    f.answer("memo-a", 1, "memo-a", false);
    ASSERT_TRUE(f.pump_until(
        [&] { return f.app.event_log.listener_count("app:prepare-exit-result") == 0; }));
    // In a live session end this veto would be asked again once the interval is out. The abandoned
    // run must not do that, so the count stays 1.
    f.services->manual_clock.advance(kSessionEndRetryInterval);
    f.pump_for(150ms);
    EXPECT_EQ(f.prepare_count(), 1u);
    EXPECT_TRUE(f.services->calls().empty());
  }
  // After a cancelled Quit a signal starts a new run instead of ending at once.
  {
    ExitFixture f;
    f.app.window_set.add("memo-a");
    f.invoke("request_app_exit");
    ASSERT_TRUE(f.wait_prepare_sent());
    f.answer("memo-a", 1, "memo-a", false);
    ASSERT_TRUE(f.wait_done());
    EXPECT_FALSE(f.app.exit_status.has_value());
    // The cancelled run is no longer in progress, so this signal counts as a first one and opens
    // run 2 as a session end.
    request_app_termination(f.app);
    ASSERT_TRUE(f.wait_prepare_sent(2));
    EXPECT_FALSE(f.app.exit_status.has_value());
    EXPECT_EQ(f.app.event_log.named("app:prepare-exit")[1].payload,
              nlohmann::json({{"requestId", 2}, {"sessionEnd", true}}));
    f.answer("memo-a", 2, "memo-a", true);
    ASSERT_TRUE(f.wait_done());
    EXPECT_EQ(f.app.exit_status, 0);
  }
  // Before setup there is nothing to save.
  shell::fake::FakeApp bare;
  request_app_termination(bare);
  EXPECT_EQ(bare.exit_status, 0);
}

// A session end is never left cancelled: a veto is asked again after 0.5 s, silence is waited
// for, and 5 s after the signal the program ends with what was saved.
TEST(Exit, ASessionEndAsksAgainAfterAVetoAndEndsByItsDeadline) {
  // An empty value stands for a round without a reply; false is a veto and true a save.
  const std::optional<bool> kSilent;
  // With 0.5 s between rounds they start at 0, 0.5 and so on up to 4.5 s, so ten fit before the 5
  // s deadline. Nine vetoes and a save in the tenth end without a diagnostic, while a tenth veto
  // runs into 5.0 s and is reported. Vetoes along the way are not reported; the one line comes
  // when the program ends unsaved.
  const struct {
    const char* name;
    std::vector<std::optional<bool>> rounds;  // the calendar's answer each time it is asked
    std::vector<std::string> diagnostics;
  } kCases[] = {
      {"saves at once", {true}, {}},
      {"vetoes once", {false, true}, {}},
      {"vetoes until the last round, then saves",
       {false, false, false, false, false, false, false, false, false, true},
       {}},
      {"always vetoes",
       std::vector<std::optional<bool>>(10, false),
       {"세션 종료, 저장하지 못한 채 끝낸다: 저장에 실패한 창: calendar"}},
      {"never answers",
       {kSilent},
       {"세션 종료, 저장하지 못한 채 끝낸다: 저장에 실패한 창: calendar"}},
      {"vetoes, then falls silent",
       {false, kSilent},
       {"세션 종료, 저장하지 못한 채 끝낸다: 저장에 실패한 창: calendar"}},
  };
  for (const auto& c : kCases) {
    ExitFixture f;
    f.app.window_set.add("calendar");
    RecordedDiagnostics diagnostics;
    request_app_termination(f.app);
    for (size_t round = 0; round < c.rounds.size(); ++round) {
      const uint64_t id = round + 1;
      ASSERT_TRUE(f.wait_prepare_sent(id)) << c.name << " round " << id;
      EXPECT_EQ(f.app.event_log.named("app:prepare-exit")[round].payload,
                nlohmann::json({{"requestId", id}, {"sessionEnd", true}}))
          << c.name;
      if (!c.rounds[round]) {
        // Each vetoed round before this one has already moved the clock by one interval, so just
        // the rest is added: after one veto that is 5 s - 0.5 s = 4.5 s.
        f.services->manual_clock.advance(kSessionEndDeadline - round * kSessionEndRetryInterval);
        continue;
      }
      f.answer("calendar", id, "calendar", *c.rounds[round]);
      if (*c.rounds[round]) continue;
      // Not asked again before the interval is out, and never cancelled.
      f.pump_for(150ms);
      EXPECT_EQ(f.prepare_count(), id) << c.name;
      EXPECT_TRUE(f.coordinator->in_progress()) << c.name;
      f.services->manual_clock.advance(kSessionEndRetryInterval);
    }
    ASSERT_TRUE(f.wait_done()) << c.name;
    EXPECT_EQ(f.app.exit_status, 0) << c.name;
    EXPECT_EQ(f.prepare_count(), c.rounds.size()) << c.name;
    EXPECT_EQ(diagnostics.lines(), c.diagnostics) << c.name;
    // What could be saved was: the window state, the focus stage, the pool closed last.
    EXPECT_EQ(f.app.window_state_saves(), std::vector<uint32_t>{0x37}) << c.name;
    EXPECT_EQ(f.services->calls(),
              (std::vector<std::string>{"read_focus", "checkpoint_usage", "close_database"}))
        << c.name;
    // Unlike a cancelled Quit, a session end does not bring the vetoing window forward.
    EXPECT_FALSE(f.app.window_set.find("calendar")->visible) << c.name;
  }
}

TEST(Exit, AQuitVetoStaysRunningButASignalDuringAQuitMakesItASessionEnd) {
  // Quit: the person at the screen can answer the question, so the veto holds.
  {
    ExitFixture f;
    f.app.window_set.add("calendar");
    RecordedDiagnostics diagnostics;
    f.invoke("request_app_exit");
    ASSERT_TRUE(f.wait_prepare_sent());
    f.answer("calendar", 1, "calendar", false);
    ASSERT_TRUE(f.wait_done());
    // A Quit gets no second round: even after the whole session deadline the count stays 1 and the
    // program keeps running.
    f.services->manual_clock.advance(kSessionEndDeadline);
    f.pump_for(150ms);
    EXPECT_FALSE(f.app.exit_status.has_value());
    EXPECT_EQ(f.prepare_count(), 1u);
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{"앱 종료 취소: 저장에 실패한 창: calendar"});
    EXPECT_TRUE(f.app.window_set.find("calendar")->visible);
  }
  // The signal comes while the Quit waits: its veto is asked again, now as a session end.
  for (const bool answers_after_signal : {true, false}) {
    ExitFixture f;
    f.app.window_set.add("calendar");
    f.app.window_set.add("memo-a");
    RecordedDiagnostics diagnostics;
    f.invoke("request_app_exit");
    ASSERT_TRUE(f.wait_prepare_sent());
    f.services->manual_clock.advance(4000ms);
    f.answer("memo-a", 1, "memo-a", true);
    request_app_termination(f.app);
    // A signal during a Quit does not end the program at once, as a second signal would; it turns
    // the waiting run into a session end.
    EXPECT_FALSE(f.app.exit_status.has_value());
    // The round under way keeps id 1 and its own 5 s deadline. It fails by a veto at 4 s or by
    // silence at 4 s + 1 s, and both lead to the same new round.
    if (answers_after_signal) {
      f.answer("calendar", 1, "calendar", false);
    } else {
      f.services->manual_clock.advance(1000ms);  // the Quit's own 5 s are out
    }
    // Asked 4 s ago: the retry interval is long out, so it asks again at once.
    ASSERT_TRUE(f.wait_prepare_sent(2));
    EXPECT_EQ(f.app.event_log.named("app:prepare-exit")[1].payload,
              nlohmann::json({{"requestId", 2}, {"sessionEnd", true}}));
    // The new round starts afresh, so memo-a answers again under id 2 although it had saved in
    // round 1.
    f.answer("memo-a", 2, "memo-a", true);
    f.answer("calendar", 2, "calendar", true);
    ASSERT_TRUE(f.wait_done());
    EXPECT_EQ(f.app.exit_status, 0);
    // Round 1 must leave no cancel line behind. The streamed lines()[0] is evaluated just when the
    // check fails, and then there is a first line to read.
    EXPECT_TRUE(diagnostics.lines().empty()) << diagnostics.lines()[0];
  }
}

TEST(Exit, AtASessionEndAFailedSaveIsOnlyReported) {
  // Such failures cancel a Quit. Here the run goes on past them, closes the database and ends with
  // 0; the text after the prefix is the same as in the cancel message.
  const struct {
    const char* name;
    std::string window_state_failure, pause_failure;
    const char* diagnostic;
  } kCases[] = {
      {"window state", "disk full", "",
       "세션 종료, 저장하지 못한 채 끝낸다: 창 상태 저장 실패: disk full"},
      {"focus pause", "", "database is locked",
       "세션 종료, 저장하지 못한 채 끝낸다: 집중 상태 종료 저장 실패: database is locked"},
  };
  for (const auto& c : kCases) {
    ExitFixture f;
    f.app.fail_window_state_save(c.window_state_failure);
    f.services->pause_failure = c.pause_failure;
    f.services->focus = FocusRuntimeRow{"running", std::nullopt};
    RecordedDiagnostics diagnostics;
    request_app_termination(f.app);
    ASSERT_TRUE(f.wait_done()) << c.name;
    EXPECT_EQ(f.app.exit_status, 0) << c.name;
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{c.diagnostic}) << c.name;
    EXPECT_TRUE(f.ran("close_database")) << c.name;
  }
}

TEST(Exit, WindowClosedDuringTheWaitIsDroppedAndUnparsableAnswersAreReported) {
  ExitFixture f;
  f.app.window_set.add("memo-a");
  f.app.window_set.add("memo-b");
  RecordedDiagnostics diagnostics;
  f.invoke("request_app_exit");
  ASSERT_TRUE(f.wait_prepare_sent());
  // The id is negative and "saved" is absent, so this cannot be read as an answer; it costs one
  // diagnostic line and the run goes on.
  f.app.event_log.deliver("app:prepare-exit-result", {{"requestId", -1}, {"label", "memo-b"}},
                          "memo-b");
  // A native event names no window: it never counts as a window's answer.
  f.app.event_log.deliver("app:prepare-exit-result",
                          {{"requestId", 1}, {"label", "memo-b"}, {"saved", true}}, std::nullopt);
  f.answer("memo-a", 1, "memo-a", true);
  // Posted to the main loop, so the window goes away while the run is waiting. The clock is not
  // advanced: the run has to notice the missing window itself instead of running out of time.
  f.app.main.post([&] { f.app.window_set.remove("memo-b"); });
  ASSERT_TRUE(f.wait_done());
  EXPECT_EQ(f.app.exit_status, 0);
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_TRUE(diagnostics.lines()[0].starts_with("종료 저장 응답 해석 실패: "))
      << diagnostics.lines()[0];
}

TEST(ExitWait, DeadlineAndPollIntervalAsAFunctionOfNow) {
  const SteadyTime t0{std::chrono::seconds(100)};
  ExitWait wait(3, {"calendar", "memo-a", "memo-b"}, t0 + 5s);
  // The result is the shorter of the 100 ms poll interval and the time left: at 4.95 s that is 5 s
  // - 4.95 s = 50 ms.
  EXPECT_EQ(wait.next_wait(t0), std::optional<SteadyTime::duration>(100ms));
  EXPECT_EQ(wait.next_wait(t0 + 4950ms), std::optional<SteadyTime::duration>(50ms));
  wait.on_answer({3, "memo-a", false});
  wait.on_answer({3, "memo-a", true});  // a second answer does not count
  // memo-b is not among the open windows and is dropped without counting as failed. "main" was not
  // asked and is not added.
  wait.keep_open({"main", "calendar", "memo-a"});
  EXPECT_EQ(wait.waited(), (std::set<std::string>{"calendar"}));
  EXPECT_EQ(wait.next_wait(t0 + 5s), std::nullopt);
  // Windows that answered with a failure come first, then the silent ones, so the order is not
  // alphabetical.
  EXPECT_EQ(wait.failed(), (std::vector<std::string>{"memo-a", "calendar"}));

  ExitWait done(4, {"memo-a"}, t0 + 5s);
  done.on_answer({4, "memo-a", true});
  EXPECT_EQ(done.next_wait(t0), std::nullopt);
  EXPECT_TRUE(done.failed().empty());
}

TEST(ExitWait, AWindowStillTakingItsKeysIsWaitedForWithinAnyCap) {
  const SteadyTime t0{std::chrono::seconds(100)};
  ExitWait wait(3, {"calendar", "memo-a"}, t0 + 5s);
  // Progress moves the deadline to 5 s after the word came: 4 s + 5 s = 9 s, which leaves 100 ms
  // at 8.9 s.
  wait.on_progress("memo-a", t0 + 4s, std::nullopt);
  EXPECT_EQ(wait.next_wait(t0 + 8900ms), std::optional<SteadyTime::duration>(100ms));
  // Another window's word, or one already answered, extends nothing.
  wait.on_progress("main", t0 + 8s, std::nullopt);
  wait.on_answer({3, "memo-a", false, "3 keys never arrived"});
  wait.on_progress("memo-a", t0 + 8s, std::nullopt);
  // Had either word at 8 s counted, the deadline would now be 13 s instead of 9 s.
  EXPECT_EQ(wait.next_wait(t0 + 9s), std::nullopt);
  EXPECT_EQ(wait.failed(), (std::vector<std::string>{"memo-a", "calendar"}));
  EXPECT_EQ(wait.reasons(), (std::vector<std::string>{"memo-a: 3 keys never arrived"}));

  ExitWait capped(4, {"memo-a"}, t0 + 5s);
  // The last argument caps the extension: 4 s + 5 s would give 9 s, but the cap holds it at 6 s.
  // cap_deadline() can then shorten a deadline already set, here to 5.5 s.
  capped.on_progress("memo-a", t0 + 4s, t0 + 6s);
  EXPECT_EQ(capped.next_wait(t0 + 5900ms), std::optional<SteadyTime::duration>(100ms));
  capped.cap_deadline(t0 + 5500ms);
  EXPECT_EQ(capped.next_wait(t0 + 5500ms), std::nullopt);
}

TEST(ExitWait, SaveWindowsAreMemosAndTheCalendar) {
  // "calendar" has to match in full, while memos match by the prefix "memo-", even with nothing
  // after it. "timer-memo-" has that text in the middle and is left out.
  EXPECT_EQ(list_exit_save_windows({"main", "companion", "memo-1", "calendar", "calendar-2",
                                    "focus", "timer-memo-", "memo-"}),
            (std::set<std::string>{"calendar", "memo-", "memo-1"}));
}

}  // namespace
}  // namespace quillet::app
