/*
 * Runs the calendar commands' handlers directly on a fake app with a test database and checks both
 * the answers and the stored rows. Writes pass the update guard, raise the event's revision and
 * send "calendar:changed"; the tests count those events to prove that refusals stay silent.
 * Callers must send the revision they last saw, so the numbers in a test form a chain in which
 * each accepted write adds one. Rows are also inserted or altered by SQL where a command could not
 * produce the state, such as damaged bodies or an aged undo entry.
 */
#include "commands/calendar.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "models/calendar/records.h"
#include "models/calendar/recurrence.h"
#include "runtime/diagnostics.h"
#include "shell/fake/fake_app.h"
#include "support/test_database.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {
namespace {

using nlohmann::json;

// A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// A valid one-hour event that does not repeat; tests change single keys so that a refusal has one
// cause.
json timed_data(std::string start = "2024-01-05T09:00", std::string end = "2024-01-05T10:00") {
  return json{{"calendarId", "default"}, {"title", "Standup"}, {"description", ""},
              {"location", ""},          {"start", start},     {"end", end},
              {"allDay", false},         {"timeZone", "UTC"},  {"recurrence", nullptr}};
}

// Keys in rule_extra are added to the rule or replace its defaults, so {"count", 3} gives a daily
// rule that ends after three occurrences.
json daily(json data, json rule_extra = json::object()) {
  json rule = {{"frequency", "daily"}, {"interval", 1}, {"weekdays", json::array()}};
  rule.update(rule_extra);
  data["recurrence"] = rule;
  return data;
}

class CalendarCommands : public ::testing::Test {
 protected:
  CalendarCommands() {
    db.register_in(app.state());
    app.state().manage(guard);
  }

  // Calls the handler without the dispatcher and waits for its task; the name is passed because
  // argument errors quote it.
  Answer run(AsyncHandler handler, const char* name, json args) {
    Call call{&app, name, "calendar", std::make_shared<const json>(std::move(args))};
    return app.runtime().block_on(handler(std::move(call)));
  }

  // An unexpected success comes back as "answered ..." with the JSON, so a failed comparison shows
  // what was accepted instead of reading a missing error.
  std::string rejection(AsyncHandler handler, const char* name, json args) {
    auto answer = run(handler, name, std::move(args));
    return answer ? "answered " + answer->dump() : std::string(answer.error());
  }

  // Turns the ordered answer into plain json, which sorts its keys, so comparisons through this
  // helper ignore key order. A failure is recorded but the test goes on with null.
  json save_event(json args) {
    auto answer = run(save_calendar_event, "save_calendar_event", std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json(*answer) : json();
  }

  json query(const char* from, const char* to, const char* zone = "UTC", const char* search = "") {
    auto answer = run(query_calendar, "query_calendar",
                      {{"from", from}, {"to", to}, {"timeZone", zone}, {"search", search}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json(*answer) : json();
  }

  // Lists the slots the occurrences come from, in answer order; a moved occurrence still appears
  // under its original start and not its new time.
  std::vector<std::string> query_starts(const char* from, const char* to, const char* search = "") {
    std::vector<std::string> out;
    for (const auto& o : query(from, to, "UTC", search)) out.push_back(o["originalStart"]);
    return out;
  }

  // Writes the row past the commands: nothing validates the body, no change event is sent, and the
  // revision column can be made to differ from the body's.
  void insert_body(const std::string& id, const std::string& body, int64_t revision = 1,
                   const char* calendar = "default") {
    auto conn = db.connect();
    ASSERT_TRUE(conn.execute(
        "INSERT INTO calendar_items(id, calendar_id, body, revision) VALUES (?, ?, ?, ?)", id,
        calendar, body, revision));
  }

  // Takes the columns from the event itself, so row and body agree as they do after a command's
  // own write.
  void insert_event(calendar::CalendarEvent event) {
    insert_body(event.id, calendar::serialize_calendar_event(event), event.revision,
                event.data.calendar_id.c_str());
  }

  // Reads the row whether or not it is marked deleted, which is the point: get_calendar_event
  // answers notFound for such rows.
  std::tuple<std::string, int64_t, bool> item_row(const std::string& id) {
    auto conn = db.connect();
    return *conn.fetch_one<std::string, int64_t, bool>(
        "SELECT body, revision, deleted FROM calendar_items WHERE id = ?", id);
  }

  size_t changes() { return app.event_log.named("calendar:changed").size(); }

  shell::fake::FakeApp app;
  testing::TestDatabase db;
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
};

// The id doubles as the title, so a search for the id finds exactly this event.
calendar::CalendarEvent stored_event(const char* id, const char* start, const char* end,
                                     bool all_day = false) {
  calendar::CalendarEvent e;
  e.id = id;
  e.revision = 1;
  e.data.calendar_id = "default";
  e.data.title = id;
  e.data.start = start;
  e.data.end = end;
  e.data.all_day = all_day;
  e.data.time_zone = "UTC";
  return e;
}

TEST_F(CalendarCommands, CalendarsListAndSave) {
  // Ordered comparisons: the answers keep the records' key order.
  EXPECT_EQ(*run(list_calendars, "list_calendars", json::object()),
            nlohmann::ordered_json::parse(
                R"([{"id":"default","name":"","color":"orange","visible":true}])"));

  // The default calendar may have a blank name, which is trimmed and stored as empty; the cases
  // below show that a new calendar may not.
  auto renamed = run(
      save_calendar, "save_calendar",
      {{"calendar", {{"id", "default"}, {"name", "   "}, {"color", "blue"}, {"visible", false}}}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, nlohmann::ordered_json::parse(
                          R"({"id":"default","name":"","color":"blue","visible":false})"));

  // The record is also accepted as an array in field order (id, name, color, visible). An empty id
  // asks for a new calendar.
  auto created = run(save_calendar, "save_calendar",
                     {{"calendar", json::array({"", "  Work  ", "green", true})}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::regex_match((*created)["id"].get<std::string>(), kUuid));
  EXPECT_EQ((*created)["name"], "Work");
  auto listed = *run(list_calendars, "list_calendars", json::object());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "default");
  EXPECT_EQ(listed[1], *created);
  EXPECT_EQ(changes(), 2u);

  // Eighty Hangul syllables take 240 bytes in UTF-8, so accepting this name shows that the limit
  // of 80 counts characters, not bytes; one more letter is refused.
  const std::string name_80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "가";
    return s;
  }();
  const struct {
    json calendar;
    const char* expected;
  } kCases[] = {
      {{{"id", ""}, {"name", "  "}, {"color", "orange"}, {"visible", true}}, "invalidCalendar"},
      {{{"id", ""}, {"name", name_80 + "a"}, {"color", "orange"}, {"visible", true}},
       "invalidCalendar"},
      {{{"id", ""}, {"name", "x"}, {"color", "Orange"}, {"visible", true}}, "invalidCalendar"},
      {{{"id", ""}, {"name", "x"}, {"color", "red"}, {"visible", true}}, "invalidCalendar"},
      {{{"id", "no-such"}, {"name", "x"}, {"color", "rose"}, {"visible", true}}, "notFound"},
      {{{"id", ""}, {"name", name_80}, {"color", "purple"}, {"visible", true}}, nullptr},
  };
  for (const auto& c : kCases) {
    auto answer = run(save_calendar, "save_calendar", {{"calendar", c.calendar}});
    if (c.expected == nullptr) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      EXPECT_EQ(answer ? "answered" : answer.error(), c.expected) << c.calendar.dump();
    }
  }
  // Two saves before the table and its single accepted row make three.
  EXPECT_EQ(changes(), 3u);  // refusals send nothing

  auto short_array =
      run(save_calendar, "save_calendar", {{"calendar", json::array({"", "x", "blue"})}});
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().find("struct Calendar with 4 elements"), std::string::npos);
  EXPECT_NE(short_array.error().find("save_calendar"), std::string::npos);
}

TEST_F(CalendarCommands, WritesAreRefusedWhileAnUpdateIsPrepared) {
  // Saved before the preparation starts, so there is something to read later and the change count
  // stands at one.
  auto created = save_event({{"revision", 0}, {"data", daily(timed_data())}});
  ASSERT_TRUE(guard->begin_update_preparation(1, {"main", "calendar"}));
  // "red" is not an accepted color, so this answer also shows that the guard is asked before the
  // calendar is validated.
  EXPECT_EQ(
      rejection(save_calendar, "save_calendar",
                {{"calendar", {{"id", ""}, {"name", "x"}, {"color", "red"}, {"visible", true}}}}),
      "updatePreparing");
  json invalid = timed_data();
  invalid["title"] = "";
  EXPECT_EQ(
      rejection(save_calendar_event, "save_calendar_event", {{"revision", 0}, {"data", invalid}}),
      "updatePreparing");
  // The id does not exist, and neither does the token below; without the guard going first both
  // would answer notFound.
  EXPECT_EQ(
      rejection(delete_calendar_event, "delete_calendar_event", {{"id", "none"}, {"revision", 1}}),
      "updatePreparing");
  EXPECT_EQ(rejection(undo_calendar_delete, "undo_calendar_delete", {{"token", "none"}}),
            "updatePreparing");
  // Argument decoding comes first of all.
  EXPECT_NE(
      rejection(save_calendar_event, "save_calendar_event", {{"revision", 1.5}, {"data", invalid}})
          .find("revision"),
      std::string::npos);
  // Reads go on.
  EXPECT_TRUE(run(list_calendars, "list_calendars", json::object()));
  // One occurrence of the daily series falls in this one-day window, so reads see real data and do
  // not merely succeed.
  EXPECT_EQ(query("2024-01-05", "2024-01-06").size(), 1u);
  EXPECT_TRUE(run(get_calendar_event, "get_calendar_event", {{"id", created["id"]}}));
  EXPECT_EQ(changes(), 1u);
}

TEST_F(CalendarCommands, CreateAndEditEvents) {
  json data = timed_data();
  // The title ends in an ideographic space, U+3000: trimming must cover Unicode white space, not
  // just the ASCII blank.
  data["title"] = "  Standup \u3000";
  // A new event has no earlier revision to compare, so the 41 sent here is ignored and the event
  // starts at 1.
  auto created = save_event({{"revision", 41}, {"data", data}});
  EXPECT_EQ(created["revision"], 1);
  EXPECT_TRUE(std::regex_match(created["id"].get<std::string>(), kUuid));
  EXPECT_EQ(created["exceptions"], json::array());
  EXPECT_EQ(created["data"]["title"], "Standup");
  auto [body, revision, deleted] = item_row(created["id"]);
  EXPECT_EQ(revision, 1);
  EXPECT_FALSE(deleted);
  // The stored body is the answer itself, id and revision included, so the revision lives both in
  // the column and in the JSON and the two must move together.
  EXPECT_EQ(json::parse(body), created);
  EXPECT_EQ(json(*run(get_calendar_event, "get_calendar_event", {{"id", created["id"]}})), created);

  // The length limit applies to the trimmed title.
  json long_title = timed_data();
  // 201 characters as sent and 200 once trimmed, so a length check before trimming would refuse
  // it.
  long_title["title"] = " " + std::string(200, 'a');
  EXPECT_EQ(save_event({{"revision", 0}, {"data", long_title}})["data"]["title"],
            std::string(200, 'a'));

  // Order of refusals for a new event: data, then calendar, then the occurrence.
  json bad = timed_data();
  // The data now has three faults at once (unknown calendar, an end before its start, and an
  // occurrence of a new event); each step below removes one and uncovers the next refusal.
  bad["calendarId"] = "nowhere";
  bad["end"] = "2024-01-05T08:00";
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"revision", 0}, {"data", bad}, {"original", "x"}}),
            "invalidRange");
  bad["end"] = "2024-01-05T10:00";
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"revision", 0}, {"data", bad}, {"original", "x"}}),
            "invalidCalendar");
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"revision", 0}, {"data", timed_data()}, {"original", "x"}}),
            "invalidOccurrence");

  json edited = timed_data();
  edited["title"] = "Renamed";
  auto saved = save_event({{"id", created["id"]}, {"revision", 1}, {"data", edited}});
  EXPECT_EQ(saved["revision"], 2);
  // Sends revision 1 again although the save above raised it to 2: a writer with an old copy must
  // not overwrite the newer event.
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", created["id"]}, {"revision", 1}, {"data", edited}}),
            "conflict");
  EXPECT_EQ(std::get<1>(item_row(created["id"])), 2);
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", "missing"}, {"revision", 1}, {"data", edited}}),
            "notFound");
  // The revision is right this time; the refusal comes from naming an occurrence of an event that
  // does not repeat.
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", created["id"]},
                       {"revision", 2},
                       {"data", edited},
                       {"original", "2024-01-05T09:00"}}),
            "invalidRecurrence");
  // Two creations and one edit; the refusals in between sent no event.
  EXPECT_EQ(changes(), 3u);
}

// An answer reaches the page as the records' writer puts them: keys in declaration order.
TEST_F(CalendarCommands, AnswersAreTheWritersText) {
  json data = daily(timed_data(), {{"count", 3}});
  // Quote, backslash, newline and Hangul each test the writer's escaping, where two writers could
  // give equal JSON but different text.
  data["title"] = "Quote \" slash \\ line\n 회의";
  auto created = run(save_calendar_event, "save_calendar_event", {{"revision", 0}, {"data", data}});
  ASSERT_TRUE(created) << created.error();
  const std::string id = (*created)["id"];
  // Read before the occurrence is moved, since it is parsed again below as the event at revision
  // 1.
  const std::string body = std::get<0>(item_row(id));
  // Compares text, not parsed values, so a change in key order or escaping between answer and row
  // fails.
  EXPECT_EQ(created->dump(), body);
  EXPECT_EQ(run(get_calendar_event, "get_calendar_event", {{"id", id}})->dump(), body);
  auto moved = run(save_calendar_event, "save_calendar_event",
                   {{"id", id},
                    {"revision", 1},
                    {"data", timed_data("2024-01-06T11:00", "2024-01-06T12:00")},
                    {"original", "2024-01-06T09:00"}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->dump(), std::get<0>(item_row(id)));

  // The window ends before January 6, so the moved occurrence stays out and one plain occurrence
  // remains.
  auto occurrences =
      run(query_calendar, "query_calendar",
          {{"from", "2024-01-05"}, {"to", "2024-01-06"}, {"timeZone", "UTC"}, {"search", ""}});
  ASSERT_TRUE(occurrences) << occurrences.error();
  auto event = calendar::parse_calendar_event(body);
  ASSERT_TRUE(event) << event.error();
  // The last two numbers are UTC milliseconds: 1704445200000 is 2024-01-05 09:00, and one hour
  // more, 3,600,000, gives 1704448800000 for 10:00.
  calendar::Occurrence expected{id, "2024-01-05T09:00", event->data, 1704445200000, 1704448800000};
  const std::string text = "[" + calendar::to_json_value(expected).dump() + "]";
  EXPECT_EQ(occurrences->dump(), text);
  // Position 1 is right after the opening bracket, so the occurrence must begin with eventId,
  // originalStart and data in that order.
  EXPECT_EQ(text.find("{\"eventId\":\"" + id +
                      "\",\"originalStart\":\"2024-01-05T09:00\",\"data\":{\"calendarId\""),
            1u)
      << text;

  EXPECT_EQ(run(list_calendars, "list_calendars", json::object())->dump(),
            R"([{"id":"default","name":"","color":"orange","visible":true}])");
}

TEST_F(CalendarCommands, SeriesEditsKeepOrDropExceptions) {
  const struct {
    const char* name;
    const char* key;
    json value;
    bool keeps;
  } kCases[] = {
      {"end", "end", "2024-01-05T11:00", true},
      {"title", "title", "Other", true},
      {"calendar", "calendarId", "default", true},
      {"start by a minute", "start", "2024-01-05T09:01", false},
      {"all day", "allDay", true, false},
      {"zone", "timeZone", "Asia/Seoul", false},
      {"rule", "recurrence",
       json{{"frequency", "daily"}, {"interval", 2}, {"weekdays", json::array()}}, false},
  };
  // An exception is tied to the series by its original start. Changing the start, the all-day
  // flag, the zone or the rule shifts those slots, so the exceptions are dropped; a new end or
  // title leaves the slots in place and keeps them.
  for (const auto& c : kCases) {
    // Each case starts a new series at revision 1; the exception raises it to 2 and the edit under
    // test to 3.
    auto series = save_event({{"revision", 0}, {"data", daily(timed_data())}});
    json moved = timed_data("2024-01-07T15:00", "2024-01-07T16:00");
    auto with_exception = save_event(
        {{"id", series["id"]}, {"revision", 1}, {"data", moved}, {"original", "2024-01-06T09:00"}});
    ASSERT_EQ(with_exception["exceptions"].size(), 1u);
    json changed = daily(timed_data());
    changed[c.key] = c.value;
    // An all-day event takes plain dates, so both ends change along with the flag; otherwise the
    // data would not be valid.
    if (std::string(c.key) == "allDay") {
      changed["start"] = "2024-01-05";
      changed["end"] = "2024-01-06";
    }
    auto saved = run(save_calendar_event, "save_calendar_event",
                     {{"id", series["id"]}, {"revision", 2}, {"data", changed}});
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    EXPECT_EQ((*saved)["exceptions"].size(), c.keeps ? 1u : 0u) << c.name;
    EXPECT_EQ((*saved)["revision"], 3);
  }
}

TEST_F(CalendarCommands, OccurrenceEdits) {
  auto series = save_event({{"revision", 0}, {"data", daily(timed_data())}});
  const json id = series["id"];
  // The data carries the rule and is validated with it, then stored without it.
  auto first = save_event({{"id", id},
                           {"revision", 1},
                           {"data", daily(timed_data("2024-01-06T12:00", "2024-01-06T13:00"))},
                           {"original", "2024-01-06T09:00"}});
  // Deleting with an original start cancels that one occurrence: it is kept as an exception, and
  // the series goes from revision 2 to 3.
  auto cancelled = run(delete_calendar_event, "delete_calendar_event",
                       {{"id", id}, {"revision", 2}, {"original", "2024-01-07T09:00"}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  auto second = save_event({{"id", id},
                            {"revision", 3},
                            {"data", timed_data("2024-01-06T14:00", "2024-01-06T15:00")},
                            {"original", "2024-01-06T09:00"}});
  // Still two exceptions: the second edit of January 6 replaces the first. The replacement goes to
  // the end of the list, which puts the cancelled January 7 in front.
  ASSERT_EQ(second["exceptions"].size(), 2u);
  EXPECT_EQ(second["exceptions"][0]["originalStart"], "2024-01-07T09:00");
  EXPECT_EQ(second["exceptions"][1]["originalStart"], "2024-01-06T09:00");
  EXPECT_EQ(second["exceptions"][1]["data"]["start"], "2024-01-06T14:00");
  EXPECT_EQ(second["exceptions"][1]["data"]["recurrence"], nullptr);
  EXPECT_EQ(second["data"]["start"], "2024-01-05T09:00");  // the series stays as it was

  // Editing the cancelled occurrence brings it back with the new data.
  save_event({{"id", id},
              {"revision", 4},
              {"data", timed_data("2024-01-07T09:30", "2024-01-07T10:00")},
              {"original", "2024-01-07T09:00"}});
  // January 7 is back in the list, and the end date is exclusive, so January 9 gives no
  // occurrence.
  EXPECT_EQ(query_starts("2024-01-05", "2024-01-09"),
            (std::vector<std::string>{"2024-01-05T09:00", "2024-01-06T09:00", "2024-01-07T09:00",
                                      "2024-01-08T09:00"}));
  // Both come with their new times, January 6 at 14:00 and January 7 at 09:30, although the slots
  // are still 09:00.
  auto occurrences = query("2024-01-06", "2024-01-08");
  EXPECT_EQ(occurrences[0]["data"]["start"], "2024-01-06T14:00");
  EXPECT_EQ(occurrences[1]["data"]["start"], "2024-01-07T09:30");

  // The series has a slot at 09:00 but none at 09:01; an original start must name a slot exactly,
  // to the minute.
  EXPECT_EQ(
      rejection(
          save_calendar_event, "save_calendar_event",
          {{"id", id}, {"revision", 5}, {"data", timed_data()}, {"original", "2024-01-06T09:01"}}),
      "invalidOccurrence");
  json weekly = timed_data("2024-01-10T09:00", "2024-01-10T10:00");  // a Wednesday
  // The one listed weekday does not cover the Wednesday start. The rule would not be stored with
  // an occurrence, yet it is validated, so the edit is refused.
  weekly["recurrence"] = {{"frequency", "weekly"}, {"interval", 1}, {"weekdays", {0}}};
  EXPECT_EQ(
      rejection(save_calendar_event, "save_calendar_event",
                {{"id", id}, {"revision", 5}, {"data", weekly}, {"original", "2024-01-08T09:00"}}),
      "invalidRecurrence");
}

TEST_F(CalendarCommands, DeleteAndUndo) {
  auto event = save_event({{"revision", 0}, {"data", daily(timed_data())}});
  const json id = event["id"];
  // Two edits that change nothing still count as writes and take the event from revision 1 to 3.
  save_event({{"id", id}, {"revision", 1}, {"data", daily(timed_data())}});
  save_event({{"id", id}, {"revision", 2}, {"data", daily(timed_data())}});

  EXPECT_EQ(
      rejection(delete_calendar_event, "delete_calendar_event", {{"id", id}, {"revision", 2}}),
      "conflict");
  // The refused delete must not leave an undo entry behind, since nothing was deleted that could
  // be restored.
  EXPECT_EQ(*db.connect().fetch_one<int64_t>("SELECT COUNT(*) FROM calendar_undo"), 0);

  auto token = run(delete_calendar_event, "delete_calendar_event", {{"id", id}, {"revision", 3}});
  ASSERT_TRUE(token) << token.error();
  EXPECT_TRUE(std::regex_match(token->get<std::string>(), kUuid));
  // Deletion marks the row and keeps it, with the revision raised from 3 to 4 in both the column
  // and the body.
  auto [body, revision, deleted] = item_row(id);
  EXPECT_EQ(revision, 4);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(json::parse(body)["revision"], 4);
  // The undo entry pairs the body from before the deletion, still at revision 3, with the revision
  // the deletion produced, 4. The second number tells a later undo whether the event has changed
  // since.
  auto undo_row = *db.connect().fetch_one<std::string, int64_t>(
      "SELECT body, revision FROM calendar_undo WHERE token = ?", token->get<std::string>());
  EXPECT_EQ(json::parse(std::get<0>(undo_row))["revision"], 3);
  EXPECT_EQ(std::get<1>(undo_row), 4);
  EXPECT_EQ(query("2024-01-05", "2024-01-06").size(), 0u);
  EXPECT_EQ(rejection(get_calendar_event, "get_calendar_event", {{"id", id}}), "notFound");
  // Revision 4 is the current one, so this is no conflict: a deleted event counts as missing for
  // edits and further deletes.
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", id}, {"revision", 4}, {"data", timed_data()}}),
            "notFound");
  EXPECT_EQ(
      rejection(delete_calendar_event, "delete_calendar_event", {{"id", id}, {"revision", 4}}),
      "notFound");

  // Undo restores the old content but not the old revision: it writes 5, so a client still holding
  // 3 or 4 gets a conflict and not a silent overwrite.
  EXPECT_EQ(*run(undo_calendar_delete, "undo_calendar_delete", {{"token", *token}}), json(nullptr));
  auto restored = *run(get_calendar_event, "get_calendar_event", {{"id", id}});
  EXPECT_EQ(restored["revision"], 5);
  EXPECT_EQ(std::get<1>(item_row(id)), 5);
  EXPECT_FALSE(std::get<2>(item_row(id)));
  // A token works once; a successful undo uses up its entry.
  EXPECT_EQ(rejection(undo_calendar_delete, "undo_calendar_delete", {{"token", *token}}),
            "notFound");

  // One occurrence: cancelled, then taken back.
  auto cancel = *run(delete_calendar_event, "delete_calendar_event",
                     {{"id", id}, {"revision", 5}, {"original", "2024-01-06T09:00"}});
  // Cancelling one occurrence leaves the row itself undeleted; the series stays and just lacks
  // January 6.
  EXPECT_FALSE(std::get<2>(item_row(id)));
  EXPECT_EQ(query_starts("2024-01-05", "2024-01-08"),
            (std::vector<std::string>{"2024-01-05T09:00", "2024-01-07T09:00"}));
  // The cancellation made revision 6 and this undo makes 7, which is what the next delete has to
  // send.
  ASSERT_TRUE(run(undo_calendar_delete, "undo_calendar_delete", {{"token", cancel}}));
  EXPECT_EQ(query_starts("2024-01-05", "2024-01-08").size(), 3u);

  // Cancel, then edit the series: the undo no longer fits and its row stays.
  auto stale = *run(delete_calendar_event, "delete_calendar_event",
                    {{"id", id}, {"revision", 7}, {"original", "2024-01-06T09:00"}});
  save_event({{"id", id},
              {"revision", 8},
              {"data", daily(timed_data("2024-01-05T09:00", "2024-01-05T11:00"))}});
  // The cancellation left the event at revision 8 and the series edit raised it to 9. Restoring
  // the saved body now would wipe out that edit, so the undo is refused.
  EXPECT_EQ(rejection(undo_calendar_delete, "undo_calendar_delete", {{"token", stale}}),
            "conflict");
  EXPECT_EQ(*db.connect().fetch_one<int64_t>("SELECT COUNT(*) FROM calendar_undo WHERE token = ?",
                                             stale.get<std::string>()),
            1);

  // Checked with the current revision 9, so the refusal is about 09:30 not being a slot of the
  // series.
  EXPECT_EQ(rejection(delete_calendar_event, "delete_calendar_event",
                      {{"id", id}, {"revision", 9}, {"original", "2024-01-06T09:30"}}),
            "invalidOccurrence");
}

TEST_F(CalendarCommands, UndoExpiresAfterOneDay) {
  auto event = save_event({{"revision", 0}, {"data", timed_data()}});
  auto token =
      *run(delete_calendar_event, "delete_calendar_event", {{"id", event["id"]}, {"revision", 1}});
  auto conn = db.connect();
  // Moves the entry one second past the limit of a day instead of waiting; SQLite applies the two
  // modifiers one after the other.
  ASSERT_TRUE(
      conn.execute("UPDATE calendar_undo SET created_at = datetime('now', '-1 day', '-1 second')"));
  EXPECT_EQ(rejection(undo_calendar_delete, "undo_calendar_delete", {{"token", token}}),
            "notFound");
  // The next deletion purges it.
  auto other = save_event({{"revision", 0}, {"data", timed_data()}});
  ASSERT_TRUE(
      run(delete_calendar_event, "delete_calendar_event", {{"id", other["id"]}, {"revision", 1}}));
  // The one row left belongs to the second deletion; the expired entry was removed along with that
  // write.
  EXPECT_EQ(*conn.fetch_one<int64_t>("SELECT COUNT(*) FROM calendar_undo"), 1);
}

TEST_F(CalendarCommands, QueryArgumentsAndLimits) {
  // 200 characters but 600 bytes in UTF-8: the search limit counts characters, and one more letter
  // is refused.
  const std::string hangul_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "가";
    return s;
  }();
  // Blank text would mean no filter once trimmed, yet it is refused: here the length is checked
  // before trimming, unlike an event's title.
  const std::string blanks_201(201, ' ');
  const struct {
    const char* from;
    const char* to;
    const char* zone;
    std::string search;
    const char* expected;  // null: answered
  } kCases[] = {
      {"2024-01-05", "2024-01-05", "UTC", "", "invalidRange"},
      {"2024-01-05", "2024-01-06", "UTC", "", nullptr},
      {"2024-01-01", "2025-01-01", "UTC", "", nullptr},         // 366 days
      {"2023-01-01", "2024-01-03", "UTC", "", "invalidRange"},  // 367 days
      {"2024-01-06", "2024-01-05", "UTC", "", "invalidRange"},
      {"2024-02-30", "2024-03-01", "Nowhere/City", "", "invalidDate"},
      {"2024-01-05", "2024-1-6", "UTC", "", "invalidDate"},
      {"2024-01-05", "2024-01-06", "Nowhere/City", "", "invalidTimeZone"},
      {"2024-01-05", "2024-01-06", "UTC", hangul_200, nullptr},
      {"2024-01-05", "2024-01-06", "UTC", hangul_200 + "a", "invalidText"},
      {"2024-01-05", "2024-01-06", "UTC", blanks_201, "invalidText"},
  };
  // The end date is exclusive, so equal dates make an empty range and are refused. 2024 is a leap
  // year, which makes its 366 days the longest range accepted. In the February 30 row the zone is
  // wrong as well, so its answer shows that dates are checked before zones.
  for (const auto& c : kCases) {
    auto answer = run(query_calendar, "query_calendar",
                      {{"from", c.from}, {"to", c.to}, {"timeZone", c.zone}, {"search", c.search}});
    EXPECT_EQ(answer ? std::string("answered") : answer.error(),
              c.expected ? c.expected : "answered")
        << c.from << " " << c.to;
  }
  // The search text has no default: leaving it out is an argument error that names it, while an
  // empty string is accepted.
  EXPECT_NE(rejection(query_calendar, "query_calendar",
                      {{"from", "2024-01-05"}, {"to", "2024-01-06"}, {"timeZone", "UTC"}})
                .find("search"),
            std::string::npos);
}

TEST_F(CalendarCommands, QuerySearchAndCalendarFilters) {
  // Created invisible, so events in it must stay out of the answers however well they match a
  // search.
  auto work =
      *run(save_calendar, "save_calendar",
           {{"calendar", {{"id", ""}, {"name", "Work"}, {"color", "blue"}, {"visible", false}}}});
  auto make = [&](const char* title, const char* location, const char* calendar_id) {
    json data = timed_data();
    data["title"] = title;
    data["location"] = location;
    data["calendarId"] = calendar_id;
    return save_event({{"revision", 0}, {"data", data}});
  };
  make("Team LUNCH", "", "default");
  make("Review", "Lunch room", "default");
  make("lunch", "room", "default");
  make("Straße", "", "default");
  auto hidden = make("Hidden lunch", "", work["id"].get<std::string>().c_str());
  json hidden_series = daily(timed_data());
  hidden_series["calendarId"] = work["id"];
  auto series = save_event({{"revision", 0}, {"data", hidden_series}});
  // The exception's data names the default calendar while the series stays in the hidden one, so
  // visibility has to be judged by each occurrence's own data.
  save_event({{"id", series["id"]},
              {"revision", 1},
              {"data", timed_data("2024-01-05T12:00", "2024-01-05T13:00")},
              {"original", "2024-01-05T09:00"}});  // moved into the visible calendar

  auto titles = [&](const char* search) {
    std::vector<std::string> out;
    for (const auto& o : query("2024-01-05", "2024-01-06", "UTC", search))
      out.push_back(o["data"]["title"]);
    // The events share one start time, so their answer order depends on generated ids; sorting by
    // title makes the comparison stable. Capitals sort before small letters.
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // The search is trimmed and ignores case, and it looks at the location as well as the title:
  // "Review" matches through "Lunch room".
  EXPECT_EQ(titles("  lunch "), (V{"Review", "Team LUNCH", "lunch"}));
  // The event titled "lunch" in "room" must not match, so the fields are searched one by one and
  // not as joined text.
  EXPECT_EQ(titles("lunch room"), (V{"Review"}));
  // Case is ignored by lowering letters, not by full case folding: ß does not become ss, so
  // neither "ss" nor "STRASSE" finds the street.
  EXPECT_EQ(titles("ss"), V{});
  EXPECT_EQ(titles("STRASSE"), V{});
  EXPECT_EQ(titles("straße"), (V{"Straße"}));
  EXPECT_EQ(titles("   ").size(),
            5u);  // blanks apply no filter: four events and the moved occurrence
  EXPECT_EQ(titles("").size(), 5u);

  auto hide_default = run(
      save_calendar, "save_calendar",
      {{"calendar", {{"id", "default"}, {"name", ""}, {"color", "orange"}, {"visible", false}}}});
  ASSERT_TRUE(hide_default);
  // With both calendars hidden nothing is left, and the moved occurrence disappears too because it
  // now belongs to the default one.
  EXPECT_EQ(titles(""), V{});
  EXPECT_EQ(titles("lunch"), V{});
  (void)hidden;
}

TEST_F(CalendarCommands, QueryAnswerOrderAndLimit) {
  // 27 daily series over 2024 (366 days each) and one of 118: exactly 10,000 occurrences.
  for (int i = 0; i < 28; ++i) {
    // Counting from 100 keeps the ids at three digits, so their text order is also their numeric
    // order.
    auto e = stored_event(("s" + std::to_string(100 + i)).c_str(), "2024-01-01T09:00",
                          "2024-01-01T09:30");
    // The last field is the count: 118 for the final series, none for the others, which then run
    // through the whole window. 27 times 366 is 9,882, and 118 more make 10,000.
    e.data.recurrence = calendar::Recurrence{calendar::Frequency::kDaily,
                                             1,
                                             {},
                                             std::nullopt,
                                             i == 27 ? std::optional<uint32_t>(118) : std::nullopt};
    insert_event(e);
  }
  auto all = query("2024-01-01", "2025-01-01");
  // Exactly 10,000 is still answered, so the limit is inclusive; the event added below makes
  // 10,001 and tips it over.
  ASSERT_EQ(all.size(), 10'000u);
  // All 28 series start at the same moment on January 1, so the event id decides their order.
  EXPECT_EQ(all[0]["eventId"], "s100");
  EXPECT_EQ(all[1]["eventId"], "s101");
  EXPECT_EQ(all[0]["data"]["start"], "2024-01-01T09:00");
  EXPECT_EQ(all[0]["startMs"], 1704099600000);
  // A narrow search still answers where the whole window would be too many.
  insert_event(stored_event("zz", "2024-06-01", "2024-06-02", true));
  EXPECT_EQ(
      rejection(
          query_calendar, "query_calendar",
          {{"from", "2024-01-01"}, {"to", "2025-01-01"}, {"timeZone", "UTC"}, {"search", ""}}),
      "tooMany");
  // The search applies before the limit: one match passes although the window holds 10,001
  // occurrences.
  EXPECT_EQ(query("2024-01-01", "2025-01-01", "UTC", "zz").size(), 1u);
  // The all-day occurrence of a date sorts before its timed ones.
  auto day = query("2024-06-01", "2024-06-02");
  // By id "zz" would come last, so being first shows that the all-day rule outranks it. An all-day
  // occurrence has no instant, hence the null startMs.
  EXPECT_EQ(day[0]["eventId"], "zz");
  EXPECT_EQ(day[0]["startMs"], nullptr);
}

TEST_F(CalendarCommands, DamagedBodiesAnswerStorage) {
  RecordedDiagnostics diagnostics;
  // The JSON itself is well formed, but the data has no title, start or end, so reading it as an
  // event fails.
  insert_body("bad",
              R"({"id":"bad","revision":1,"data":{"calendarId":"default"},"exceptions":[]})");
  // No date can be read from the damaged body, so even a far-off window fails as a whole instead
  // of leaving the event out silently.
  EXPECT_EQ(
      rejection(
          query_calendar, "query_calendar",
          {{"from", "2030-01-01"}, {"to", "2030-01-02"}, {"timeZone", "UTC"}, {"search", ""}}),
      "storage");
  EXPECT_EQ(rejection(get_calendar_event, "get_calendar_event", {{"id", "bad"}}), "storage");
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", "bad"}, {"revision", 1}, {"data", timed_data()}}),
            "storage");
  EXPECT_EQ(
      rejection(delete_calendar_event, "delete_calendar_event", {{"id", "bad"}, {"revision", 1}}),
      "storage");
  // The caller gets just the word "storage"; the cause goes to the diagnostics.
  EXPECT_TRUE(diagnostics.contains("캘린더 저장소 오류: "));
  // Neither the edit nor the delete touched the row, though both sent its current revision.
  EXPECT_EQ(std::get<1>(item_row("bad")), 1);
  EXPECT_EQ(changes(), 0u);
}

TEST_F(CalendarCommands, StoredRevisionsAreCheckedArithmetic) {
  // A body whose revision cannot be raised is refused without a write.
  RecordedDiagnostics diagnostics;
  auto top = stored_event("top", "2024-01-05T09:00", "2024-01-05T10:00");
  // The largest int64_t: adding one would overflow, which is undefined for signed numbers, so the
  // commands must check before they add.
  top.revision = INT64_MAX;
  insert_event(top);
  EXPECT_EQ(rejection(save_calendar_event, "save_calendar_event",
                      {{"id", "top"}, {"revision", INT64_MAX}, {"data", timed_data()}}),
            "storage");
  EXPECT_EQ(rejection(delete_calendar_event, "delete_calendar_event",
                      {{"id", "top"}, {"revision", INT64_MAX}}),
            "storage");
  // Both writes sent the matching revision, so they were stopped at the increment, before the row
  // changed.
  EXPECT_EQ(std::get<1>(item_row("top")), INT64_MAX);

  // An edit that reaches revision 1 updates its row; it is no new event.
  auto zero = stored_event("zero", "2024-01-05T09:00", "2024-01-05T10:00");
  // From 0 the edit produces revision 1, the same number a new event gets. Code that took 1 to
  // mean "insert" would collide with the existing id.
  zero.revision = 0;
  insert_event(zero);
  auto saved = save_event({{"id", "zero"}, {"revision", 0}, {"data", timed_data()}});
  EXPECT_EQ(saved["revision"], 1);
  EXPECT_EQ(std::get<1>(item_row("zero")), 1);
}

}  // namespace
}  // namespace quillet::commands
