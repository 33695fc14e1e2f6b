/*
 * Runs the timer command handlers against a migrated database, a timer runtime and a clock moved
 * by hand, and checks their answers, rejection texts and change notices. Tests make their timers
 * through the commands themselves, then look at the outcome through further commands, the recorded
 * events or a direct database connection. The event log fills up across calls until notices()
 * empties it, so a test drains its set-up events before it checks the ones it cares about. Time
 * passes only through clock->advance, and a run that reaches its deadline is completed by an
 * explicit call of timer::complete_due_timers.
 */
#include "commands/timer.h"
#include "commands/timer_focus_fixture.h"
#include "timer/due_timers.h"

namespace quillet::commands {
namespace {

using Json = nlohmann::json;

class TimerCommands : public testing::TimerFocusFixture {
 protected:
  // Hands back the raw answer, so a caller can assert success or pass a refusal on to rejection().
  Answer create(std::string id, std::string name = "Tea", int64_t seconds = 90) {
    return run(create_timer, "create_timer",
               {{"id", id}, {"name", name}, {"durationSeconds", seconds}});
  }
  // For handlers whose one argument is the id. The handler and its name travel separately, so the
  // caller must keep the two matched.
  Answer by_id(AsyncHandler handler, const char* name, std::string id) {
    return run(handler, name, {{"id", id}});
  }
  // Returns id and kind of the timer:changed events since the last call. Called with the result
  // ignored, it discards the notices of the set-up.
  std::vector<std::pair<std::string, std::string>> notices() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : app.event_log.named("timer:changed"))
      out.emplace_back(e.payload["id"], e.payload["kind"]);
    // This empties the whole log, so events with other names are lost as well.
    app.event_log.clear();
    return out;
  }
  int64_t now() { return clock->now_epoch_ms().value(); }
};

using Notices = std::vector<std::pair<std::string, std::string>>;

TEST_F(TimerCommands, CreateStoresTheTrimmedNameAndAnswersReady) {
  // The outer spaces go, while the double space inside the name stays.
  auto created = create("tea", "  Green  tea  ", 600);
  ASSERT_TRUE(created.has_value()) << created.error();
  // An ordered comparison: the view keeps its key order.
  EXPECT_EQ(*created,
            nlohmann::ordered_json::parse(R"({"id":"tea","name":"Green  tea","durationSeconds":600,
                                      "remainingSeconds":600,"deadlineEpochMs":null,"status":"ready"})"));
  EXPECT_EQ(notices(), (Notices{{"tea", "created"}}));
  // The direct connection bypasses the commands, so this sees the row that was really stored.
  auto stored = direct.fetch_one<std::string, int64_t>(
      "SELECT name, duration_seconds FROM timers WHERE id = 'tea'");
  EXPECT_EQ(std::get<0>(*stored), "Green  tea");

  // A second create with the same id keeps the stored timer and sends nothing.
  auto again = create("tea", "Other", 30);
  // Only a fragment is compared, because the rest of the text comes from the database.
  EXPECT_NE(rejection(again).find("UNIQUE"), std::string::npos);
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(run(get_timer, "get_timer", {{"id", "tea"}})->at("name"), "Green  tea");
}

TEST_F(TimerCommands, ValidationReportsIdThenDurationThenName) {
  // The first cases break several rules at once, and the error expected shows which check runs
  // first: an empty id hides the bad duration and name, and a duration of 86401 hides the empty
  // name. The last case passes at the upper duration limit, 86400, and fails on a name of 121
  // characters.
  const struct {
    Json args;
    const char* error;
  } kCases[] = {
      {{{"id", ""}, {"name", ""}, {"durationSeconds", 0}},
       "timer id must be between 1 and 64 characters"},
      {{{"id", "a b"}, {"name", ""}, {"durationSeconds", 0}},
       "timer id allows only ASCII alphanumerics, '-' and '_'"},
      {{{"id", "ok"}, {"name", ""}, {"durationSeconds", 86401}},
       "durationSeconds must be between 1 and 86400"},
      {{{"id", "ok"}, {"name", ""}, {"durationSeconds", -5}},
       "durationSeconds must be between 1 and 86400"},
      {{{"id", "ok"}, {"name", "   "}, {"durationSeconds", 1}}, "name must not be empty"},
      {{{"id", "ok"}, {"name", std::string(121, 'x')}, {"durationSeconds", 86400}},
       "name must be 120 characters or fewer"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(rejection(run(create_timer, "create_timer", c.args)), c.error) << c.args.dump();
    // No timer "ok" exists here, yet update_timer reports the bad argument and not an unknown
    // timer: validation comes before the lookup.
    EXPECT_EQ(rejection(run(update_timer, "update_timer", c.args)), c.error) << c.args.dump();
  }
  // A fractional duration fails the argument decoding, naming the key.
  auto fractional =
      run(create_timer, "create_timer", {{"id", "x"}, {"name", "n"}, {"durationSeconds", 1.5}});
  EXPECT_NE(rejection(fractional).find("durationSeconds"), std::string::npos);
  EXPECT_TRUE(notices().empty());
}

TEST_F(TimerCommands, EveryWriterAnswersUpdatePreparingBeforeLookingAtItsArguments) {
  // The timer has to exist before the preparation begins, since create_timer is refused from then
  // on.
  ASSERT_TRUE(create("t").has_value());
  begin_update_preparation();
  // Several of these calls would fail anyway, through bad arguments or, like pausing a ready
  // timer, through the wrong state. Getting updatePreparing instead shows that the guard is asked
  // first.
  const struct {
    AsyncHandler handler;
    const char* name;
    Json args;
  } kCases[] = {
      {create_timer, "create_timer", {{"id", ""}, {"name", ""}, {"durationSeconds", 0}}},
      {update_timer, "update_timer", {{"id", ""}, {"name", ""}, {"durationSeconds", 0}}},
      {delete_timer, "delete_timer", {{"id", "a b"}}},
      {start_timer, "start_timer", {{"id", "t"}}},
      {pause_timer, "pause_timer", {{"id", "t"}}},
      {resume_timer, "resume_timer", {{"id", "t"}}},
      {reset_timer, "reset_timer", {{"id", "t"}}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(rejection(run(c.handler, c.name, c.args)), "updatePreparing") << c.name;
  // Reads go on.
  EXPECT_TRUE(run(list_timers, "list_timers").has_value());
  EXPECT_TRUE(by_id(get_timer, "get_timer", "t").has_value());
}

TEST_F(TimerCommands, RunsMoveThroughTheirStatesWithRoundedUpPauses) {
  ASSERT_TRUE(create("t", "Tea", 90).has_value());
  notices();
  // The clock stands still between calls, so the deadline can be compared exactly with this
  // reading.
  const int64_t t0 = now();
  auto started = by_id(start_timer, "start_timer", "t");
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ((*started)["status"], "running");
  EXPECT_EQ((*started)["deadlineEpochMs"], t0 + 90'000);
  EXPECT_EQ((*started)["remainingSeconds"], 90);
  EXPECT_EQ(rejection(by_id(start_timer, "start_timer", "t")), "timer t is not ready");
  EXPECT_EQ(rejection(by_id(resume_timer, "resume_timer", "t")), "timer t is not paused");

  // 90,000 ms less 30,001 ms leaves 59,999 ms, which the pause rounds up to 60 whole seconds.
  clock->advance(std::chrono::milliseconds(30'001));
  auto paused = by_id(pause_timer, "pause_timer", "t");
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ((*paused)["remainingSeconds"], 60);
  EXPECT_TRUE((*paused)["deadlineEpochMs"].is_null());
  EXPECT_EQ(rejection(by_id(pause_timer, "pause_timer", "t")), "timer t is not running");

  // Time spent paused does not count: the new deadline is the moment of resuming plus the 60
  // seconds kept by the pause.
  clock->advance(std::chrono::milliseconds(5'000));
  auto resumed = by_id(resume_timer, "resume_timer", "t");
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ((*resumed)["deadlineEpochMs"], now() + 60'000);
  EXPECT_EQ((*resumed)["remainingSeconds"], 60);

  // Listed twice a while apart, a running timer shows the same values.
  auto first = run(list_timers, "list_timers");
  // After these 3 seconds remainingSeconds still reads 60, not 57. The view of a running timer
  // gives the value from its last start or resume, and deadlineEpochMs tells the real time left.
  clock->advance(std::chrono::milliseconds(3'000));
  EXPECT_EQ(first, run(list_timers, "list_timers"));

  EXPECT_EQ(rejection(run(update_timer, "update_timer",
                          {{"id", "t"}, {"name", "x"}, {"durationSeconds", 5}})),
            "timer t is not ready");
  auto reset = by_id(reset_timer, "reset_timer", "t");
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ((*reset)["status"], "ready");
  EXPECT_EQ((*reset)["remainingSeconds"], 90);
  // The refused calls and the listings in between have added nothing to this list.
  EXPECT_EQ(notices(),
            (Notices{{"t", "started"}, {"t", "paused"}, {"t", "resumed"}, {"t", "reset"}}));

  // A reset of a ready timer answers the ready view and sends nothing.
  EXPECT_TRUE(by_id(reset_timer, "reset_timer", "t").has_value());
  EXPECT_TRUE(notices().empty());
}

TEST_F(TimerCommands, ACompletedRunBlocksStartAndUpdateUntilTheSupervisorDropsIt) {
  ASSERT_TRUE(create("t", "Tea", 1).has_value());
  ASSERT_TRUE(by_id(start_timer, "start_timer", "t").has_value());
  // The clock now stands exactly on the deadline of the one-second run, which already counts as
  // due.
  clock->advance(std::chrono::milliseconds(1'000));
  ASSERT_TRUE(timer::complete_due_timers(app).has_value());
  EXPECT_EQ(by_id(get_timer, "get_timer", "t")->at("status"), "completed");
  clock->advance(std::chrono::milliseconds(3'000));
  EXPECT_EQ(rejection(by_id(start_timer, "start_timer", "t")), "timer t is not ready");
  EXPECT_EQ(rejection(run(update_timer, "update_timer",
                          {{"id", "t"}, {"name", "x"}, {"durationSeconds", 5}})),
            "timer t is not ready");
  // The clock is now 10,000 ms past the completion (3,000 + 7,000), and the next
  // complete_due_timers call drops the finished run, which makes the timer ready again.
  clock->advance(std::chrono::milliseconds(7'000));
  ASSERT_TRUE(timer::complete_due_timers(app).has_value());
  auto updated =
      run(update_timer, "update_timer", {{"id", "t"}, {"name", " New "}, {"durationSeconds", 5}});
  ASSERT_TRUE(updated.has_value()) << updated.error();
  // The remaining time follows the new duration of 5 seconds, not the old one of 1.
  EXPECT_EQ(*updated, nlohmann::ordered_json::parse(
                          R"({"id":"t","name":"New","durationSeconds":5,"remainingSeconds":5,
                                      "deadlineEpochMs":null,"status":"ready"})"));
  EXPECT_TRUE(by_id(start_timer, "start_timer", "t").has_value());
}

TEST_F(TimerCommands, UnknownIdsAndMalformedIds) {
  for (const auto& [handler, name] :
       std::vector<std::pair<AsyncHandler, const char*>>{{start_timer, "start_timer"},
                                                         {pause_timer, "pause_timer"},
                                                         {resume_timer, "resume_timer"},
                                                         {reset_timer, "reset_timer"},
                                                         {delete_timer, "delete_timer"}}) {
    EXPECT_EQ(rejection(by_id(handler, name, "nobody")), "timer not found: nobody") << name;
    // One character above the limit of 64.
    EXPECT_EQ(rejection(by_id(handler, name, std::string(65, 'a'))),
              "timer id must be between 1 and 64 characters");
    EXPECT_EQ(rejection(by_id(handler, name, "a.b")),
              "timer id allows only ASCII alphanumerics, '-' and '_'");
  }
  EXPECT_EQ(rejection(run(update_timer, "update_timer",
                          {{"id", "nobody"}, {"name", "x"}, {"durationSeconds", 5}})),
            "timer not found: nobody");
  // Reading an unknown timer succeeds with null, unlike the writers above, but a malformed id is
  // still rejected.
  auto missing = by_id(get_timer, "get_timer", "nobody");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->is_null());
  EXPECT_EQ(rejection(by_id(get_timer, "get_timer", "a b")),
            "timer id allows only ASCII alphanumerics, '-' and '_'");
  EXPECT_NE(rejection(run(start_timer, "start_timer", Json::object())).find("id"),
            std::string::npos);
}

TEST_F(TimerCommands, DeletingARunningTimerRemovesRowAndRunWithOneNotice) {
  ASSERT_TRUE(create("t").has_value());
  ASSERT_TRUE(by_id(start_timer, "start_timer", "t").has_value());
  notices();
  auto deleted = by_id(delete_timer, "delete_timer", "t");
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(notices(), (Notices{{"t", "deleted"}}));
  EXPECT_TRUE(by_id(get_timer, "get_timer", "t")->is_null());
  EXPECT_EQ(*run(list_timers, "list_timers"), Json::array());
  // The run lives in the runtime, apart from the row, so its removal needs a check of its own.
  EXPECT_FALSE(timer::has_active_timer(*runtime).value());
}

TEST_F(TimerCommands, DeleteAnnouncesTheCommittedDeleteEvenWhenTheRuntimeIsPoisoned) {
  ASSERT_TRUE(create("t").has_value());
  notices();
  try {
    // The lock must still be held when the exception leaves this block: unwinding through it is
    // what poisons the runtime.
    auto locked = runtime->lock();
    throw 1;
  } catch (int) {
  }
  // The command reports the failure although its row is already gone. The notice must go out all
  // the same, or listeners would keep showing a deleted timer.
  EXPECT_EQ(rejection(by_id(delete_timer, "delete_timer", "t")), timer::kTimerRuntimePoisoned);
  EXPECT_EQ(notices(), (Notices{{"t", "deleted"}}));
  EXPECT_EQ(direct.fetch_one<int64_t>("SELECT COUNT(*) FROM timers").value(), 0);
  // Listing needs the runtime too, so it fails even with an empty table.
  EXPECT_EQ(rejection(run(list_timers, "list_timers")), timer::kTimerRuntimePoisoned);
}

TEST_F(TimerCommands, ListKeepsCreationOrderWithinTheSameSecond) {
  EXPECT_EQ(*run(list_timers, "list_timers"), Json::array());
  // This order is neither ascending nor descending, so sorting by id would be noticed. Starting
  // "a" afterwards must not move it either.
  for (const char* id : {"c", "a", "b"}) ASSERT_TRUE(create(id).has_value());
  ASSERT_TRUE(by_id(start_timer, "start_timer", "a").has_value());
  auto listed = run(list_timers, "list_timers");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0]["id"], "c");
  EXPECT_EQ((*listed)[1]["id"], "a");
  EXPECT_EQ((*listed)[1]["status"], "running");
  EXPECT_EQ((*listed)[2]["id"], "b");
}

TEST_F(TimerCommands, AClockFailureRejectsTheRunCommands) {
  ASSERT_TRUE(create("t").has_value());
  clock->set_out_of_range(true);
  EXPECT_EQ(rejection(by_id(start_timer, "start_timer", "t")),
            "system time is out of supported range");
  // Resetting a ready timer succeeds even while the clock fails.
  EXPECT_TRUE(by_id(reset_timer, "reset_timer", "t").has_value());
}

}  // namespace
}  // namespace quillet::commands
