/*
 * Checks how a stored event is expanded into occurrences within a range of days, how a single
 * occurrence is validated, and how occurrences are sorted. The helpers build events from plain
 * strings, so malformed or out-of-range stored values can be tried as well. Expansion results are
 * reduced by starts to a list of strings, with an error shown as a single entry, so one table can
 * hold both outcomes. Hand-written cases cover the edge rules, and a fixture computed by an
 * independent implementation covers the broad range.
 */
#include "models/calendar/recurrence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "models/calendar/local_time.h"

namespace quillet::calendar {
namespace {

// The result is dereferenced without a check, so only valid dates belong here. Malformed stored
// dates are passed through event_of instead, which keeps them as text; the same goes for zone and
// unknown zone names.
absl::CivilDay day(const char* text) { return *parse_event_date(text); }
absl::TimeZone zone(const char* name) { return *lookup_zone(name); }

// Copies the values in without checking them, which lets cases hold states such as interval 0 or
// an unknown zone.
CalendarEvent event_of(std::string start, std::string end, bool all_day, std::string time_zone,
                       std::optional<Recurrence> rule, std::vector<Exception> exceptions = {}) {
  CalendarEvent e;
  e.id = "ev";
  e.revision = 1;
  e.data.calendar_id = "default";
  e.data.title = "t";
  e.data.start = std::move(start);
  e.data.end = std::move(end);
  e.data.all_day = all_day;
  e.data.time_zone = std::move(time_zone);
  e.data.recurrence = std::move(rule);
  e.exceptions = std::move(exceptions);
  return e;
}

// The optional arguments are weekdays, until and count, in that order, so a rule with only a count
// needs {} and std::nullopt before it.
Recurrence rule(Frequency f, uint32_t interval, std::vector<uint32_t> weekdays = {},
                std::optional<std::string> until = std::nullopt,
                std::optional<uint32_t> count = std::nullopt) {
  return Recurrence{f, interval, std::move(weekdays), std::move(until), count};
}

// Lists original_start and not data.start, so an occurrence that was moved appears under its place
// in the series. An error becomes one entry such as "error: invalidDate", which cannot be mistaken
// for an empty result.
std::vector<std::string> starts(const Checked<std::vector<Occurrence>>& occurrences) {
  std::vector<std::string> out;
  if (!occurrences) return {"error: " + std::string(code_text(occurrences.error()))};
  for (const auto& o : *occurrences) out.push_back(o.original_start);
  return out;
}

// The data of an exception that moves an occurrence. It is timed and has no rule of its own, since
// all_day and recurrence keep their defaults.
EventData replacement(std::string start, std::string end, std::string zone = "UTC") {
  EventData d;
  d.calendar_id = "default";
  d.title = "moved";
  d.start = std::move(start);
  d.end = std::move(end);
  d.time_zone = std::move(zone);
  return d;
}

// Count runs over days that exist: monthly from 31 January with count 3 gives January, March and
// May. The 02:30 that New York skips on 10 March is not counted either, so count 3 gives the 9th,
// 11th and 12th. A deleted occurrence does use up its place: count 5 with one deletion leaves
// four.
TEST(CalendarExpansion, SeriesCases) {
  using V = std::vector<std::string>;
  // Weekday 0 is Monday. With interval 2 and weekdays {0, 2}, a series from Wednesday 3 January
  // omits Monday the 1st, which lies before the start, skips the following week, and goes on with
  // the 15th and 17th.
  const struct {
    const char* name;
    // Stored rule values outside the limits, such as interval 0, count 0 or weekday 9, give an
    // empty result, not even the first occurrence. A malformed start or until is an error instead.
    CalendarEvent event;
    // An occurrence belongs to the window if it overlaps it, not only if it starts there. The
    // nine-day event repeated every 30 days falls on 1 January, 31 January and 1 March; the last
    // one runs up to 10 March and so is found by a query for 8 March.
    const char* from;
    // Exclusive: an all-day event on 5 January is found with to set to 6 January, but not in a
    // window that begins on the 6th.
    const char* to;
    // The zone of the query, which may differ from that of the event. 23:00 to midnight in Seoul
    // on 5 January is 14:00 to 15:00 UTC, so a UTC query for the 5th finds it.
    const char* zone;
    // A replacement is placed by its own times but listed under its original start, which is why a
    // query for 3 January can yield "2024-01-20T09:00". A replacement with an unknown zone or a
    // nonexistent time fails the whole expansion, even when the queried days in June are far from
    // it.
    V expected;
  } kCases[] = {
      {"monthly on the 31st skips short months",
       event_of("2024-01-31", "2024-02-01", true, "UTC", rule(Frequency::kMonthly, 1)),
       "2024-01-01", "2025-01-01", "UTC",
       V{"2024-01-31", "2024-03-31", "2024-05-31", "2024-07-31", "2024-08-31", "2024-10-31",
         "2024-12-31"}},
      {"monthly count uses only existing days",
       event_of("2024-01-31", "2024-02-01", true, "UTC",
                rule(Frequency::kMonthly, 1, {}, std::nullopt, 3)),
       "2024-01-01", "2025-01-01", "UTC", V{"2024-01-31", "2024-03-31", "2024-05-31"}},
      {"yearly from 29 February",
       event_of("2024-02-29", "2024-03-01", true, "UTC", rule(Frequency::kYearly, 1)), "2024-03-01",
       "2029-01-01", "UTC", V{"2028-02-29"}},
      {"weekly every other week",
       event_of("2024-01-03T09:00", "2024-01-03T10:00", false, "UTC",
                rule(Frequency::kWeekly, 2, {0, 2})),
       "2024-01-01", "2024-02-01", "UTC",
       V{"2024-01-03T09:00", "2024-01-15T09:00", "2024-01-17T09:00", "2024-01-29T09:00",
         "2024-01-31T09:00"}},
      {"count with a deleted occurrence",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 5),
                {{"2024-01-02T09:00", std::nullopt}}),
       "2024-01-01", "2024-02-01", "UTC",
       V{"2024-01-01T09:00", "2024-01-03T09:00", "2024-01-04T09:00", "2024-01-05T09:00"}},
      {"skipped wall-clock time is not counted",
       event_of("2024-03-09T02:30", "2024-03-09T03:00", false, "America/New_York",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 3)),
       "2024-03-01", "2024-04-01", "America/New_York",
       V{"2024-03-09T02:30", "2024-03-11T02:30", "2024-03-12T02:30"}},
      {"until is the last start date",
       event_of("2024-01-01T23:30", "2024-01-02T00:30", false, "UTC",
                rule(Frequency::kDaily, 1, {}, "2024-01-03")),
       "2023-12-01", "2024-02-01", "UTC",
       V{"2024-01-01T23:30", "2024-01-02T23:30", "2024-01-03T23:30"}},
      {"all-day window end is exclusive",
       event_of("2024-01-05", "2024-01-06", true, "UTC", std::nullopt), "2024-01-06", "2024-01-07",
       "UTC", V{}},
      {"all-day inside its window", event_of("2024-01-05", "2024-01-06", true, "UTC", std::nullopt),
       "2024-01-05", "2024-01-06", "UTC", V{"2024-01-05"}},
      {"ends at the midnight that begins the window",
       event_of("2024-01-05T23:00", "2024-01-06T00:00", false, "Asia/Seoul", std::nullopt),
       "2024-01-06", "2024-01-07", "Asia/Seoul", V{}},
      {"the query zone decides the day",
       event_of("2024-01-05T23:00", "2024-01-06T00:00", false, "Asia/Seoul", std::nullopt),
       "2024-01-05", "2024-01-06", "UTC", V{"2024-01-05T23:00"}},
      {"a long event reaches into a later window",
       event_of("2024-01-01", "2024-01-10", true, "UTC", std::nullopt), "2024-01-08", "2024-01-09",
       "UTC", V{"2024-01-01"}},
      {"a long daily series reaches into a later window",
       event_of("2024-01-01", "2024-01-10", true, "UTC", rule(Frequency::kDaily, 30)), "2024-03-08",
       "2024-03-09", "UTC", V{"2024-03-01"}},
      {"a finished count has nothing later",
       event_of("2020-01-01T09:00", "2020-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 10)),
       "2024-01-01", "2025-01-01", "UTC", V{}},
      {"a fold takes the earlier instant and still counts once",
       event_of("2024-11-02T01:30", "2024-11-02T01:45", false, "America/New_York",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 3)),
       "2024-11-01", "2024-11-10", "America/New_York",
       V{"2024-11-02T01:30", "2024-11-03T01:30", "2024-11-04T01:30"}},
      {"interval 0 stored outside the limits gives no series",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", rule(Frequency::kDaily, 0)),
       "2024-01-01", "2024-02-01", "UTC", V{}},
      {"count 0 stored outside the limits gives no series",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 0)),
       "2024-01-01", "2024-02-01", "UTC", V{}},
      {"weekday 9 stored outside the limits gives no series",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC",
                rule(Frequency::kWeekly, 1, {0, 9})),
       "2024-01-01", "2024-02-01", "UTC", V{}},
      {"an unknown stored zone skips every series day",
       event_of("2024-01-01", "2024-01-02", true, "Mars/Olympus", rule(Frequency::kDaily, 1)),
       "2024-01-01", "2024-01-05", "UTC", V{}},
      {"a malformed stored start fails",
       event_of("2024-01-01T9:00", "2024-01-01T10:00", false, "UTC", std::nullopt), "2024-01-01",
       "2024-01-05", "UTC", V{"error: invalidDate"}},
      {"a malformed stored until fails",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, "2024-02-30")),
       "2024-01-01", "2024-01-05", "UTC", V{"error: invalidDate"}},
      {"a replacement moves an occurrence into the window",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", rule(Frequency::kDaily, 1),
                {{"2024-01-20T09:00", replacement("2024-01-03T12:00", "2024-01-03T13:00")}}),
       "2024-01-03", "2024-01-04", "UTC", V{"2024-01-03T09:00", "2024-01-20T09:00"}},
      {"a replacement out of its window is left out, its original too",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", rule(Frequency::kDaily, 1),
                {{"2024-01-03T09:00", replacement("2024-02-03T12:00", "2024-02-03T13:00")}}),
       "2024-01-03", "2024-01-04", "UTC", V{}},
      {"a replacement with an unknown zone fails the expansion",
       event_of(
           "2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", rule(Frequency::kDaily, 1),
           {{"2024-01-03T09:00", replacement("2024-01-03T12:00", "2024-01-03T13:00", "Old/Gone")}}),
       "2024-06-01", "2024-06-02", "UTC", V{"error: invalidTimeZone"}},
      {"a replacement in a gap fails the expansion",
       event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", rule(Frequency::kDaily, 1),
                {{"2024-01-03T09:00",
                  replacement("2024-03-10T02:30", "2024-03-10T04:00", "America/New_York")}}),
       "2024-06-01", "2024-06-02", "UTC", V{"error: nonexistentTime"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(starts(expand_occurrences(c.event, day(c.from), day(c.to), zone(c.zone))), c.expected)
        << c.name;
  }
}

TEST(CalendarExpansion, OccurrenceRecords) {
  // The clocks in New York go back on 3 November 2024, so 01:30 happens twice that day. The series
  // has two occurrences, and the window selects the second.
  auto event = event_of("2024-11-02T01:30", "2024-11-02T02:15", false, "America/New_York",
                        rule(Frequency::kDaily, 1, {}, std::nullopt, 2));
  auto occurrences =
      expand_occurrences(event, day("2024-11-03"), day("2024-11-04"), zone("America/New_York"));
  ASSERT_TRUE(occurrences);
  ASSERT_EQ(occurrences->size(), 1u);
  const Occurrence& o = occurrences->front();
  EXPECT_EQ(o.event_id, "ev");
  EXPECT_EQ(o.data.start, "2024-11-03T01:30");
  EXPECT_EQ(o.data.end, "2024-11-03T02:15");  // the length is added on the wall clock
  EXPECT_EQ(o.data.recurrence, event.data.recurrence);
  // From 05:30Z to 07:15Z is 105 minutes, although the wall clock shows only 45: the repeated hour
  // lies between the two instants.
  EXPECT_EQ(o.start_ms, 1730611800000);  // 05:30Z, the earlier instant
  EXPECT_EQ(o.end_ms, 1730618100000);    // 02:15 EST = 07:15Z

  const std::string text =
      to_json_value(Occurrence{"e", "2024-01-05", event.data, std::nullopt, std::nullopt}).dump();
  // rfind with position 0 can only match at the very beginning, so this tests a prefix: eventId,
  // originalStart and data must come first, in that order.
  EXPECT_EQ(text.rfind(R"({"eventId":"e","originalStart":"2024-01-05","data":{"calendarId":)", 0),
            0u);
  // The leading brace closes data, so the two instants belong to the occurrence itself. Unset
  // instants are written as null and not left out.
  EXPECT_NE(text.find(R"(},"startMs":null,"endMs":null})"), std::string::npos);
}

// The given start must have the form of the series, so a bare date for a timed event is
// invalidDate, while a well-formed time that the rule does not produce is invalidOccurrence. An
// event without a rule has no occurrences to name, not even its own start, and gives
// invalidRecurrence.
TEST(CalendarExpansion, ValidateOccurrence) {
  const auto series = event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC",
                               rule(Frequency::kDaily, 1), {{"2024-01-03T09:00", std::nullopt}});
  // Count is exact at a long distance too: day 1 is 1900-01-01, so the 10,000th is 9,999 days
  // later, 1927-05-19, and the day after is refused. For the weekly rule on Mondays, 8 January
  // 2024 fits and the 9th does not.
  const struct {
    CalendarEvent event;
    const char* original;
    const char* expected;
  } kCases[] = {
      {series, "2024-01-02T09:00", "ok"},
      {series, "2024-01-02T10:00", "invalidOccurrence"},
      {series, "2024-01-02", "invalidDate"},
      {series, "2024-01-03T09:00", "ok"},  // already deleted: still an occurrence of the series
      {series, "2023-12-31T09:00", "invalidOccurrence"},
      {event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "UTC", std::nullopt),
       "2024-01-01T09:00", "invalidRecurrence"},
      {event_of("2024-01-01T09:00", "2024-01-01T10:00", false, "Gone/Zone",
                rule(Frequency::kDaily, 1)),
       "2024-01-02T09:00", "invalidTimeZone"},
      {event_of("2024-01-01", "2024-01-02", true, "UTC", rule(Frequency::kWeekly, 1, {0})),
       "2024-01-08", "ok"},
      {event_of("2024-01-01", "2024-01-02", true, "UTC", rule(Frequency::kWeekly, 1, {0})),
       "2024-01-09", "invalidOccurrence"},
      {event_of("1900-01-01T09:00", "1900-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 10000)),
       "1927-05-19T09:00", "ok"},  // the 10,000th day
      {event_of("1900-01-01T09:00", "1900-01-01T10:00", false, "UTC",
                rule(Frequency::kDaily, 1, {}, std::nullopt, 10000)),
       "1927-05-20T09:00", "invalidOccurrence"},
  };
  for (const auto& c : kCases) {
    auto r = validate_occurrence(c.event, c.original);
    // Folds success and error into one string, so the table needs a single column for both.
    EXPECT_EQ(r ? std::string("ok") : std::string(code_text(r.error())), c.expected) << c.original;
  }
}

TEST(CalendarExpansion, SortOrder) {
  // The tag goes into original_start only so that the resulting order can be read off as a string
  // of digits.
  auto make = [](const char* id, const char* start, const char* tag) {
    Occurrence o;
    o.event_id = id;
    o.data.start = start;
    o.original_start = tag;
    return o;
  };
  std::vector<Occurrence> list = {
      make("b", "2024-01-05T09:00", "1"),  make("a", "2024-01-05T09:00", "2"),
      make("a", "2024-01-05", "3"),        make("a", "2024-01-05T09:00", "4"),
      make("ab", "2024-01-05T09:00", "5"), make("a", "2024-01-04T23:00", "6")};
  sort_calendar_events(list);
  std::string order;
  for (const auto& o : list) order += o.original_start;
  // Start comes first, then event id. 6 is the earliest; 3 has a bare date, which precedes a time
  // on the same day; 2 and 4 tie on both and keep their input order; then "ab" follows "a", and
  // "b" comes last.
  EXPECT_EQ(order, "632451");
}

// Starts checked against python-dateutil's rrule (oracle/generate_expansion_fixture.py).
TEST(CalendarExpansion, AgreesWithIndependentOracle) {
  // The path starts from the source directory, so the test does not depend on where it is run.
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) +
                   "/tests/native/models/calendar/oracle/expansion_fixture.json");
  ASSERT_TRUE(in) << "fixture missing";
  std::stringstream text;
  text << in.rdbuf();
  const auto cases = nlohmann::json::parse(text.str());
  // Without this an empty fixture would let the loop run zero times and the test pass.
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    // The event is turned back into text so that it enters through the same reader as a stored
    // body.
    auto event = parse_calendar_event(c["event"].dump());
    ASSERT_TRUE(event) << event.error();
    // Held in a local because both the text from the fixture and the c_str() taken from it last
    // only until the end of this statement.
    const auto query_zone = zone(c["zone"].get<std::string>().c_str());
    auto occurrences = expand_occurrences(*event, day(c["from"].get<std::string>().c_str()),
                                          day(c["to"].get<std::string>().c_str()), query_zone);
    ASSERT_TRUE(occurrences) << c.dump();
    std::vector<std::string> got_starts;
    std::vector<nlohmann::json> got_ms;
    for (const auto& o : *occurrences) {
      got_starts.push_back(o.original_start);
      // An occurrence without an instant is recorded as null, which keeps this list in step with
      // got_starts.
      got_ms.push_back(o.start_ms ? nlohmann::json(*o.start_ms) : nlohmann::json(nullptr));
    }
    EXPECT_EQ(got_starts, c["starts"].get<std::vector<std::string>>())
        << c["event"].dump() << " " << c["from"] << " " << c["to"];
    // Compared as JSON, so numbers and nulls are checked together, position by position.
    EXPECT_EQ(nlohmann::json(got_ms), c["startMs"]) << event->id;
  }
}

}  // namespace
}  // namespace quillet::calendar
