/*
 * Checks the plain records of a focus stage and what is announced from them, with no database
 * involved. Titles go through validation, start and continue input is decoded from JSON, and state
 * and summary are turned back into JSON text. The event test builds states by hand and reads what
 * the fake app's event log and toast list collected.
 */
#include "focus/focus_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "focus/focus_events.h"
#include "json/decode.h"
#include "shell/fake/fake_app.h"

namespace quillet::focus {
namespace {

using Json = nlohmann::json;

// Gives multi-byte titles a known character count: the three-byte unit repeated 120 times is 360
// bytes but 120 characters.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The limit counts characters, not bytes, so 360 and 480 bytes of UTF-8 pass at 120 characters
// while 121 ASCII letters are refused. Blank titles come back as nullopt, just like a missing one.
// Among control characters NUL and carriage return are refused and a tab is kept.
TEST(FocusRecords, TitleIsTrimmedAndCountedInCharacters) {
  // The explicit length 6 keeps the NUL inside the string; built from a bare literal it would stop
  // before the NUL and be an ordinary title.
  const struct {
    std::optional<std::string> title;
    std::optional<std::string> expected;
    // Null means the title is accepted and expected is compared; otherwise expected is not looked
    // at.
    const char* refusal;
  } kCases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {"   ", std::nullopt, nullptr},
      {"  Essay draft ", "Essay draft", nullptr},
      {repeat("\xED\x95\x9C", 120), repeat("\xED\x95\x9C", 120), nullptr},
      {repeat("\xF0\x9F\x93\x9A", 120), repeat("\xF0\x9F\x93\x9A", 120), nullptr},
      {repeat("a", 121), std::nullopt, "title must be 120 characters or fewer"},
      {std::string("Essay\0", 6) + "x", std::nullopt, "title must not contain control characters"},
      {"Essay\rdraft", std::nullopt, "title must not contain control characters"},
      {"Essay\tdraft", "Essay\tdraft", nullptr},
  };
  for (const auto& c : kCases) {
    auto result = validate_focus_title(c.title);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.refusal);
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// In object form the unknown key "x" is ignored and absent optional fields become nullopt. In
// array form the position decides: title first, duration fourth.
TEST(FocusRecords, StartInputDecodesFromObjectOrArray) {
  auto object = json::decode<StartFocusInput>(
      Json::parse(R"({"mode":"short_break","durationSeconds":300,"x":1})"));
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(object->mode, FocusMode::kShortBreak);
  EXPECT_EQ(object->title, std::nullopt);
  EXPECT_EQ(object->target_focus_seconds, std::nullopt);
  auto array = json::decode<StartFocusInput>(Json::parse(R"(["Essay", 3600, "focus", 1500])"));
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->title, "Essay");
  EXPECT_EQ(array->duration_seconds, 1500);
  // A wrong type is refused even in an optional field: "targetFocusSeconds":"x" is an error, not a
  // missing value. A fraction such as 1500.5 is not rounded.
  for (const char* bad : {R"({"durationSeconds":300})", R"({"mode":"nap","durationSeconds":300})",
                          R"({"mode":"focus","durationSeconds":1500.5})", R"({"mode":"focus"})",
                          R"({"mode":"focus","durationSeconds":1,"targetFocusSeconds":"x"})"}) {
    EXPECT_FALSE(json::decode<StartFocusInput>(Json::parse(bad)).has_value()) << bad;
  }
  EXPECT_FALSE(
      json::decode<ContinueFocusGoalInput>(Json::parse(R"({"additionalFocusSeconds":"60"})"))
          .has_value());
  // Decoding checks the type and not the range, so a negative amount reaches the caller unchanged.
  EXPECT_EQ(json::decode<ContinueFocusGoalInput>(Json::parse(R"({"additionalFocusSeconds":-5})"))
                ->additional_focus_seconds,
            -5);
}

// Empty optionals are written as null and their keys stay in place, so a reader can count on the
// same keys in each state.
TEST(FocusRecords, StateJsonCarriesEveryFieldAndNulls) {
  // Compared as text: the keys stand in the records' order.
  EXPECT_EQ(serialize_focus_state({}).dump(), R"({"goal":null,"runtime":null})");
  const FocusState state{
      FocusGoal{std::nullopt, 3600, 1500, "active", "2026-01-01 10:00:00", std::nullopt},
      FocusRuntime{"focus", "paused", 1500, 42, std::nullopt, "2026-01-01 10:25:00", std::nullopt}};
  EXPECT_EQ(
      serialize_focus_state(state).dump(),
      R"({"goal":{"title":null,"targetFocusSeconds":3600,"focusedSeconds":1500,"status":"active",)"
      R"("startedAt":"2026-01-01 10:00:00","completedAt":null},)"
      R"("runtime":{"mode":"focus","status":"paused","durationSeconds":1500,"remainingSeconds":42,)"
      R"("deadlineEpochMs":null,"startedAt":"2026-01-01 10:25:00","completedAt":null}})");
  EXPECT_EQ(serialize_focus_today_summary({3, 4500}).dump(),
            R"({"completedFocusCount":3,"completedFocusSeconds":4500})");
}

TEST(FocusEvents, StageEventsNeedGoalAndStageAndACompletionStillToasts) {
  shell::fake::FakeApp app;
  const FocusGoal goal{std::nullopt, 600, 600, "completed", "t", std::string("t")};
  const FocusRuntime stage{"focus", "completed", 600, 0, std::nullopt, "t", std::string("t")};
  // One half of the state is missing in each of these calls, and either gap is enough to send
  // nothing.
  emit_focus_event(app, "focus:paused", FocusState{std::nullopt, stage}, std::nullopt);
  emit_focus_event(app, "focus:paused", FocusState{goal, std::nullopt}, std::nullopt);
  EXPECT_TRUE(app.event_log.sent().empty());

  announce_focus_completion(app, FocusStageCompletion{7, FocusState{goal, stage}});
  auto sent = app.event_log.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload["completedFocusCount"], 7);
  EXPECT_EQ(sent[0].payload["goalCompleted"], true);

  // Without a goal only the toast remains; without a stage nothing at all.
  app.event_log.clear();
  announce_focus_completion(app,
                            FocusStageCompletion{std::nullopt, FocusState{std::nullopt, stage}});
  EXPECT_TRUE(app.event_log.sent().empty());
  // Clearing the event log leaves the toasts, so this counts one from the first announcement and
  // one from the call without a goal.
  EXPECT_EQ(app.toasts.shown().size(), 2u);
  announce_focus_completion(app,
                            FocusStageCompletion{std::nullopt, FocusState{goal, std::nullopt}});
  EXPECT_EQ(app.toasts.shown().size(), 2u);
}

}  // namespace
}  // namespace quillet::focus
