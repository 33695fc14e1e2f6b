/*
 * Runs the focus commands against a real database and a hand-moved clock, and checks the answer,
 * the stored rows and the events sent. A goal holds the target and the seconds focused so far,
 * while a runtime row holds the one stage in progress, and a goal can stay active with no stage.
 * Tests reach a state through the commands, or through plain SQL where no command leads there.
 * Since take_events empties the event log, it is called after the setup so that later assertions
 * see only the events of the step under test.
 */
#include "commands/focus.h"

#include <future>
#include <set>

#include "commands/timer_focus_fixture.h"

namespace quillet::commands {
namespace {

using Json = nlohmann::json;

class FocusCommands : public testing::TimerFocusFixture {
 protected:
  // The command expects its fields nested under an input key, so the helper wraps them; the
  // commands without arguments get an empty object from call instead.
  Answer start(Json input) { return run(start_focus, "start_focus", {{"input", std::move(input)}}); }
  // The default target of 3600 is longer than one stage of 1500, so a single stage could not fill
  // the goal.
  Answer start_goal(int64_t duration = 1500, int64_t target = 3600) {
    return start({{"mode", "focus"}, {"durationSeconds", duration}, {"targetFocusSeconds", target}});
  }
  Answer call(AsyncHandler handler, const char* name, Json args = Json::object()) { return run(handler, name, args); }
  int64_t now() { return clock->now_epoch_ms().value(); }
  // Completes the running stage as the deadline supervisor would, at its deadline.
  void complete_stage() {
    // Only a break is completed this way. A focus stage is left out by the WHERE clause, because
    // its completion also involves a session row and the goal's seconds, which
    // completed_focus_goal below sets up.
    ASSERT_TRUE(direct.execute(
        "UPDATE focus_runtime SET status = 'completed', remaining_seconds = 0, deadline_epoch_ms = NULL, "
        "last_heartbeat_epoch_ms = NULL, completed_at = CURRENT_TIMESTAMP WHERE mode != 'focus'"));
  }
  // Stores a goal that has reached its end, with the finished focus stage still in place. The
  // session goes in first because the runtime row names its id, 9. The focused seconds are
  // whatever the caller passes and need not match the 60 seconds of that session.
  void completed_focus_goal(int64_t target, int64_t focused) {
    ASSERT_TRUE(direct.execute("INSERT INTO focus_sessions (id, duration_seconds, started_at, completed_at) "
                               "VALUES (9, 60, '2026-01-01 00:00:00', '2026-01-01 00:01:00')"));
    ASSERT_TRUE(direct.execute("INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, focused_seconds, "
                               "status, completed_at) VALUES (1, ?, ?, 'completed', CURRENT_TIMESTAMP)",
                               target, focused));
    ASSERT_TRUE(direct.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                               "remaining_seconds, completed_at, completed_focus_id) "
                               "VALUES (1, 'focus', 'completed', 60, 0, CURRENT_TIMESTAMP, 9)"));
  }
};

TEST_F(FocusCommands, StartingAGoalStoresGoalAndRunningStage) {
  auto state = start({{"mode", "focus"}, {"title", "  Essay  "}, {"durationSeconds", 1500}, {"targetFocusSeconds", 3600}});
  ASSERT_TRUE(state.has_value()) << state.error();
  const auto& goal = (*state)["goal"];
  EXPECT_EQ(goal["title"], "Essay");
  EXPECT_EQ(goal["targetFocusSeconds"], 3600);
  EXPECT_EQ(goal["focusedSeconds"], 0);
  EXPECT_EQ(goal["status"], "active");
  EXPECT_TRUE(goal["completedAt"].is_null());
  const auto& stage = (*state)["runtime"];
  EXPECT_EQ(stage["mode"], "focus");
  EXPECT_EQ(stage["status"], "running");
  EXPECT_EQ(stage["remainingSeconds"], 1500);
  // The deadline is kept in milliseconds since the epoch: 1500 seconds from the start is 1,500,000
  // ms.
  EXPECT_EQ(stage["deadlineEpochMs"], now() + 1'500'000);
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT last_heartbeat_epoch_ms FROM focus_runtime").value(), now());

  EXPECT_EQ(take_events(), (std::vector<std::string>{"focus:changed", "focus:started"}));
  // This start breaks two rules, as it also brings a target while a goal is active. The running
  // stage is reported first; the refusal about the goal appears only once the stage is gone.
  EXPECT_EQ(rejection(start_goal()), "a focus stage is already active");
}

TEST_F(FocusCommands, StartRejectionsComeInTheirOrder) {
  // The cases fix which check wins when an input breaks several rules. A duration of 86401 without
  // a target gets the range error, so the range is checked before the missing target. A break with
  // no goal to belong to is refused even with a valid target. A target of 86401 gets the same
  // message as a bad duration, although the duration of 300 is fine.
  const struct {
    Json input;
    const char* error;
  } kCases[] = {
      {{{"mode", "focus"}, {"durationSeconds", 0}, {"targetFocusSeconds", 0}}, "durationSeconds must be between 1 and 86400"},
      {{{"mode", "focus"}, {"durationSeconds", 86401}}, "durationSeconds must be between 1 and 86400"},
      {{{"mode", "short_break"}, {"durationSeconds", 300}, {"targetFocusSeconds", 600}},
       "a focus goal must start with a focus stage"},
      {{{"mode", "focus"}, {"durationSeconds", 300}}, "targetFocusSeconds is required for a new goal"},
      {{{"mode", "focus"}, {"durationSeconds", 300}, {"targetFocusSeconds", 86401}},
       "durationSeconds must be between 1 and 86400"},
      {{{"mode", "focus"}, {"durationSeconds", 300}, {"targetFocusSeconds", 600}, {"title", std::string(121, 'x')}},
       "title must be 120 characters or fewer"},
  };
  for (const auto& c : kCases) EXPECT_EQ(rejection(start(c.input)), c.error) << c.input.dump();
  // No refused start may leave a goal row behind, not even the one that failed on its title after
  // its numbers were accepted.
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_goal_runtime").value(), 0);
  EXPECT_TRUE(take_events().empty());

  // Argument decoding refuses before the body.
  for (const Json& bad : {Json{{"durationSeconds", 60}}, Json{{"mode", "nap"}, {"durationSeconds", 60}},
                          Json{{"mode", "focus"}, {"durationSeconds", 1500.5}}}) {
    // A missing mode, an unknown mode and a fractional duration fail while the arguments are
    // decoded. Only the mention of the argument's name is checked, not the full wording.
    EXPECT_NE(rejection(start(bad)).find("input"), std::string::npos) << bad.dump();
  }
  // Spaces only give a goal without title; an unknown key is ignored; 86400 is a valid target.
  auto spaced = start({{"mode", "focus"}, {"title", "   "}, {"durationSeconds", 60},
                       {"targetFocusSeconds", 86400}, {"colour", "red"}});
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_TRUE((*spaced)["goal"]["title"].is_null());
}

TEST_F(FocusCommands, UnderAnActiveGoalABreakStartsAndATargetIsRefused) {
  ASSERT_TRUE(start_goal().has_value());
  // Cancelling removes the stage but not the goal, which gives the state this test needs: an
  // active goal with room for a new stage.
  ASSERT_TRUE(call(cancel_focus, "cancel_focus").has_value());
  take_events();
  EXPECT_EQ(rejection(start({{"mode", "long_break"}, {"durationSeconds", 900}, {"targetFocusSeconds", 3600}})),
            "an active focus goal cannot be replaced");
  // A title of 500 characters would be refused for a new goal, where the limit is 120. Here the
  // goal exists already, so the title is neither checked nor stored, and the goal's own title
  // stays null.
  auto long_break = start({{"mode", "long_break"}, {"title", std::string(500, 'x')}, {"durationSeconds", 900}});
  ASSERT_TRUE(long_break.has_value()) << long_break.error();
  EXPECT_EQ((*long_break)["goal"]["title"], nullptr);
  EXPECT_EQ((*long_break)["runtime"]["mode"], "long_break");
  auto sent = app.event_log.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].event, "focus:break_started");
  // The target and the focused seconds come from the goal, not from the input, which had neither.
  // The count is null because no focus was completed.
  EXPECT_EQ(sent[1].payload, Json::parse(R"({"mode":"long_break","plannedDurationSeconds":900,
      "completedFocusCount":null,"goalTargetSeconds":3600,"focusedSeconds":0,"goalCompleted":false})"));
}

TEST_F(FocusCommands, PauseResumeAndCancel) {
  ASSERT_TRUE(start_goal(90).has_value());
  take_events();
  clock->advance(std::chrono::milliseconds(89'800));
  auto paused = call(pause_focus, "pause_focus");
  ASSERT_TRUE(paused.has_value()) << paused.error();
  // Of 90,000 ms, 89,800 have passed, so 200 ms are left. They are rounded up to 1 second;
  // rounding down would store a paused stage with nothing left to run.
  EXPECT_EQ((*paused)["runtime"]["remainingSeconds"], 1);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"focus:changed", "focus:paused"}));
  EXPECT_EQ(rejection(call(pause_focus, "pause_focus")), "focus runtime is not running");

  auto resumed = call(resume_focus, "resume_focus");
  ASSERT_TRUE(resumed.has_value());
  // The new deadline is counted from the stored whole second, so the 200 ms left before the pause
  // have become 1000 ms.
  EXPECT_EQ((*resumed)["runtime"]["deadlineEpochMs"], now() + 1000);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"focus:changed", "focus:resumed"}));
  EXPECT_EQ(rejection(call(resume_focus, "resume_focus")), "focus runtime is not paused");

  // This brings the clock exactly to the deadline, and that moment already counts as reached, so
  // the stage can no longer be paused.
  clock->advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(rejection(call(pause_focus, "pause_focus")), "focus deadline has already been reached");

  auto cancelled = call(cancel_focus, "cancel_focus");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE((*cancelled)["runtime"].is_null());
  // A stage can still be cancelled at its deadline, but the time it ran is not credited: the goal
  // stays at 0 focused seconds.
  EXPECT_EQ((*cancelled)["goal"]["focusedSeconds"], 0);
  auto sent = app.event_log.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, Json::parse(R"({"kind":"cancelled"})"));
  EXPECT_EQ(sent[1].event, "focus:cancelled");
  EXPECT_EQ(sent[1].payload["plannedDurationSeconds"], 90);
  EXPECT_TRUE(sent[1].payload["completedFocusCount"].is_null());
  take_events();
  // With the stage gone all three commands give the same refusal, and none of them sends an event.
  EXPECT_EQ(rejection(call(cancel_focus, "cancel_focus")), "focus runtime was not found");
  EXPECT_EQ(rejection(call(resume_focus, "resume_focus")), "focus runtime was not found");
  EXPECT_EQ(rejection(call(pause_focus, "pause_focus")), "focus runtime was not found");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(FocusCommands, SimultaneousStartsAndCancelsLoseOnlyByTheRules) {
  // Many windows at once: a loser gets the stage's own refusal, never "database is locked".
  ASSERT_TRUE(start_goal().has_value());
  const std::set<std::string> kAllowed = {"a focus stage is already active", "focus runtime was not found",
                                          "focus runtime cannot be cleared from completed while goal is active"};
  for (int round = 0; round < 5; ++round) {
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 9; ++i) {
      // In each round the calls 2, 5 and 8 start a stage and the other six cancel one. The starts
      // need no target, because the goal made above stays active through every cancel.
      const bool starts = i % 3 == 2;
      Json args = starts ? Json{{"input", {{"mode", "focus"}, {"durationSeconds", 60}}}} : Json::object();
      Call c{&app, starts ? "start_focus" : "cancel_focus", "main", std::make_shared<const Json>(std::move(args))};
      auto body = starts ? start_focus : cancel_focus;
      // The spawn returns a future at once, so all nine calls are under way before the first
      // answer is awaited.
      answers.push_back(asio::co_spawn(app.runtime().executor(), body(std::move(c)), asio::use_future));
    }
    for (auto& a : answers) {
      // Every answer is collected before the next round begins. Which calls win depends on timing,
      // so only the wording of the refusals is checked, not their number.
      auto answer = a.get();
      if (!answer) {
        EXPECT_TRUE(kAllowed.contains(answer.error())) << answer.error();
      }
    }
  }
}

TEST_F(FocusCommands, WritersAnswerUpdatePreparingWhateverTheirArguments) {
  // From here the writing commands must refuse before they look at their arguments or at the
  // stored state. The cases with 0 seconds would otherwise give a range error, and the others
  // would report a missing stage or goal. The two reading commands still answer.
  begin_update_preparation();
  const struct {
    AsyncHandler handler;
    const char* name;
    Json args;
  } kCases[] = {
      {start_focus, "start_focus", {{"input", {{"mode", "focus"}, {"durationSeconds", 0}}}}},
      {pause_focus, "pause_focus", Json::object()},
      {resume_focus, "resume_focus", Json::object()},
      {cancel_focus, "cancel_focus", Json::object()},
      {clear_completed_focus, "clear_completed_focus", Json::object()},
      {continue_focus_goal, "continue_focus_goal", {{"input", {{"additionalFocusSeconds", 0}}}}},
      {finish_focus_goal, "finish_focus_goal", Json::object()},
  };
  for (const auto& c : kCases) EXPECT_EQ(rejection(run(c.handler, c.name, c.args)), "updatePreparing") << c.name;
  EXPECT_EQ(*call(get_focus_state, "get_focus_state"), Json::parse(R"({"goal":null,"runtime":null})"));
  EXPECT_EQ(*call(get_focus_today_summary, "get_focus_today_summary"),
            Json::parse(R"({"completedFocusCount":0,"completedFocusSeconds":0})"));
}

TEST_F(FocusCommands, AFinishedBreakIsClearedBeforeTheNextStage) {
  ASSERT_TRUE(start_goal().has_value());
  ASSERT_TRUE(call(cancel_focus, "cancel_focus").has_value());
  ASSERT_TRUE(start({{"mode", "short_break"}, {"durationSeconds", 300}}).has_value());
  complete_stage();
  take_events();
  // A completed break still occupies the stage until it is cleared. Starting, cancelling,
  // finishing and continuing are each refused with a reason of their own, and nothing is changed
  // by the attempts.
  EXPECT_EQ(rejection(start({{"mode", "focus"}, {"durationSeconds", 300}})), "a focus stage is already active");
  EXPECT_EQ(rejection(call(cancel_focus, "cancel_focus")),
            "focus runtime cannot be cleared from completed while goal is active");
  EXPECT_EQ(rejection(call(finish_focus_goal, "finish_focus_goal")), "an active focus stage must be cancelled first");
  EXPECT_EQ(rejection(run(continue_focus_goal, "continue_focus_goal", {{"input", {{"additionalFocusSeconds", 60}}}})),
            "the focus goal is not waiting on a completed focus");
  auto cleared = call(clear_completed_focus, "clear_completed_focus");
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_TRUE((*cleared)["runtime"].is_null());
  EXPECT_EQ((*cleared)["goal"]["status"], "active");
  // Clearing sends the general change event alone, unlike starting, pausing or cancelling, which
  // add one named after the action.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"focus:changed"}));
  // The goal outlived the break, so the next focus stage needs no target.
  EXPECT_TRUE(start({{"mode", "focus"}, {"durationSeconds", 300}}).has_value());
}

TEST_F(FocusCommands, ContinuingAReachedGoalCountsFromTheSecondsFocused) {
  // The new target is the seconds focused plus the additional ones, not the old target plus them:
  // 4500 + 1500 gives 6000, where 3600 + 1500 would give 5100. The sum may reach 86400 (85000 +
  // 1400) but not pass it (85000 + 1500 = 86500). The additional seconds must also lie between 1
  // and 86400 by themselves, and a failure there reuses the message about the duration.
  const struct {
    int64_t target;
    int64_t focused;
    int64_t additional;
    int64_t new_target;  // 0: refused with `error`
    const char* error;
  } kCases[] = {
      {3600, 4500, 1500, 6000, nullptr},
      {85000, 85000, 1400, 86400, nullptr},
      {85000, 85000, 1500, 0, "total focus target cannot exceed 86400 seconds"},
      {3600, 3600, 0, 0, "durationSeconds must be between 1 and 86400"},
      {3600, 3600, -5, 0, "durationSeconds must be between 1 and 86400"},
      {3600, 3600, 86401, 0, "durationSeconds must be between 1 and 86400"},
  };
  for (const auto& c : kCases) {
    // Each case begins again from one completed goal, whatever the case before it left behind.
    ASSERT_TRUE(direct.execute_script("DELETE FROM focus_goal_runtime; DELETE FROM focus_sessions;"));
    completed_focus_goal(c.target, c.focused);
    take_events();
    auto answer = run(continue_focus_goal, "continue_focus_goal", {{"input", {{"additionalFocusSeconds", c.additional}}}});
    if (c.error != nullptr) {
      EXPECT_EQ(rejection(answer), c.error);
      // A refused continuation leaves the goal completed, so the user can try again with another
      // number.
      EXPECT_EQ(direct.fetch_one<std::string>("SELECT status FROM focus_goal_runtime").value(), "completed");
      EXPECT_TRUE(take_events().empty());
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["goal"]["targetFocusSeconds"], c.new_target);
    EXPECT_EQ((*answer)["goal"]["status"], "active");
    EXPECT_TRUE((*answer)["goal"]["completedAt"].is_null());
    // Continuing removes the finished stage but begins no new one; that takes a separate start.
    EXPECT_TRUE((*answer)["runtime"].is_null());
    EXPECT_EQ(app.event_log.sent().at(0).payload, Json::parse(R"({"kind":"continued"})"));
  }
}

TEST_F(FocusCommands, FinishingRemovesGoalAndStageButKeepsTheSessions) {
  EXPECT_EQ(rejection(call(finish_focus_goal, "finish_focus_goal")), "focus goal was not found");
  EXPECT_EQ(rejection(run(continue_focus_goal, "continue_focus_goal", {{"input", {{"additionalFocusSeconds", 60}}}})),
            "focus goal was not found");
  completed_focus_goal(600, 600);
  take_events();
  auto finished = call(finish_focus_goal, "finish_focus_goal");
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(*finished, Json::parse(R"({"goal":null,"runtime":null})"));
  EXPECT_EQ(app.event_log.sent().at(0).payload, Json::parse(R"({"kind":"goal_finished"})"));
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_runtime").value(), 0);
  // The session row has to survive, since the summary of the day is computed from the sessions and
  // not from the goal.
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_sessions").value(), 1);

  // An active goal without a stage can be ended early; with a running stage it cannot.
  ASSERT_TRUE(start_goal().has_value());
  EXPECT_EQ(rejection(call(finish_focus_goal, "finish_focus_goal")), "an active focus stage must be cancelled first");
  ASSERT_TRUE(call(cancel_focus, "cancel_focus").has_value());
  EXPECT_TRUE(call(finish_focus_goal, "finish_focus_goal").has_value());
}

TEST_F(FocusCommands, TodaySummaryCountsLocalToday) {
  // Two sessions are stamped with the current time and count: 1500 + 600 = 2100 seconds. The
  // third, of 900 seconds, lies in 2020 and must add to neither number.
  ASSERT_TRUE(direct.execute_script(
      "INSERT INTO focus_sessions (duration_seconds, started_at, completed_at) VALUES "
      "(1500, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP), (600, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP), "
      "(900, '2020-01-01 00:00:00', '2020-01-01 00:15:00');"));
  EXPECT_EQ(*call(get_focus_today_summary, "get_focus_today_summary"),
            Json::parse(R"({"completedFocusCount":2,"completedFocusSeconds":2100})"));
}

}  // namespace
}  // namespace quillet::commands

namespace quillet::commands {
namespace {

TEST_F(FocusCommands, APauseStoredButNotReadBackIsStillAnnounced) {
  // A goal target that reads back as a fraction makes every state read fail, after the pause.
  ASSERT_TRUE(direct.execute("INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) "
                             "VALUES (1, 1500.5, 'active')"));
  // The deadline lies 60 seconds ahead, so the pause itself is allowed and only the reading of the
  // state afterwards can fail.
  ASSERT_TRUE(direct.execute("INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
                             "remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms) "
                             "VALUES (1, 'focus', 'running', 60, 60, ?, ?)", now() + 60'000, now()));
  auto paused = call(pause_focus, "pause_focus");
  // The caller gets an error although the row is already paused, so an error from this command
  // does not prove that nothing was changed.
  EXPECT_FALSE(rejection(paused).empty());
  EXPECT_EQ(direct.fetch_one<std::string>("SELECT status FROM focus_runtime").value(), "paused");
  auto sent = app.event_log.sent();
  // A normal pause sends two events. Here only the one with the kind is sent, which still tells
  // listeners that the stored state has changed.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, Json::parse(R"({"kind":"paused"})"));
}

}  // namespace
}  // namespace quillet::commands
