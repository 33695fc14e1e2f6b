/*
 * Checks how calendar records are written to JSON and read back, both as stored event text and as
 * already parsed argument values. Stored text goes through serialize_calendar_event and
 * parse_calendar_event; argument values go through json::decode by way of the two small helpers.
 * sample_data and kDataJson describe the same event data, one as a struct and one as text, so a
 * change to one needs the same change in the other. The tables then vary that text piece by piece
 * to fix which shapes are accepted.
 */
#include "models/calendar/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/decode.h"

namespace quillet::calendar {
namespace {

// The records as command arguments read them.
Read<Calendar> read_calendar(const nlohmann::json& value) { return json::decode<Calendar>(value); }
Read<EventData> read_event_data(const nlohmann::json& value) {
  return json::decode<EventData>(value);
}

// Description, location, all_day and recurrence are left at their defaults, which kDataJson spells
// out as "", "", false and null. A different default in EventData would break the comparisons.
EventData sample_data() {
  EventData d;
  d.calendar_id = "default";
  d.title = "Standup";
  d.start = "2024-01-05T09:00";
  d.end = "2024-01-05T09:15";
  d.time_zone = "Asia/Seoul";
  return d;
}

// The exact bytes the writer must produce for sample_data, keys in order and without spaces. It
// also has to begin with its brace directly, because StoredBodyReadingRules cuts off the first
// character to splice in another key.
constexpr const char* kDataJson =
    R"({"calendarId":"default","title":"Standup","description":"","location":"",)"
    R"("start":"2024-01-05T09:00","end":"2024-01-05T09:15","allDay":false,"timeZone":"Asia/Seoul",)"
    R"("recurrence":null})";

TEST(CalendarRecords, WriterUsesDeclarationOrderAndNulls) {
  CalendarEvent event{"e1", 1, sample_data(), {}};
  EXPECT_EQ(serialize_calendar_event(event),
            std::string(R"({"id":"e1","revision":1,"data":)") + kDataJson + R"(,"exceptions":[]})");

  // A negative revision is written as it is; the writer does not check ranges.
  event.revision = -7;
  // The weekdays are deliberately out of order: the expected text has [4,0], so the writer must
  // keep the given order and not sort. The unset until becomes an explicit null instead of being
  // dropped.
  event.data.recurrence = Recurrence{Frequency::kWeekly, 2, {4, 0}, std::nullopt, 3};
  // An exception without data is written with "data":null.
  event.exceptions = {{"2024-01-12T09:00", std::nullopt}};
  const std::string text = serialize_calendar_event(event);
  EXPECT_NE(text.find(R"("revision":-7,)"), std::string::npos);
  EXPECT_NE(
      text.find(
          R"("recurrence":{"frequency":"weekly","interval":2,"weekdays":[4,0],"until":null,"count":3}})"),
      std::string::npos);
  EXPECT_NE(text.find(R"("exceptions":[{"originalStart":"2024-01-12T09:00","data":null}]})"),
            std::string::npos);

  EXPECT_EQ(to_json_value(Calendar{"default", "", "orange", true}).dump(),
            R"({"id":"default","name":"","color":"orange","visible":true})");
}

TEST(CalendarRecords, TextEscapesAndRoundTrip) {
  CalendarEvent event{"e1", INT64_MAX, sample_data(), {}};
  event.data.title = "a\"b\\c\nd\x01/é한\t\b\f\r";
  const std::string text = serialize_calendar_event(event);
  EXPECT_NE(text.find(R"("title":"a\"b\\c\nd\u0001/é한\t\b\f\r")"), std::string::npos);
  // The largest int64_t must keep its last digits, which a detour through a double would lose.
  EXPECT_NE(text.find(R"("revision":9223372036854775807,)"), std::string::npos);
  auto back = parse_calendar_event(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, event);

  // The second round trip covers what the first left empty: a rule with until but no count, one
  // exception that carries full data and one that carries none.
  event.data.recurrence = Recurrence{Frequency::kMonthly, 3, {}, "2025-01-01", std::nullopt};
  event.exceptions = {{"2024-02-05T09:00", sample_data()}, {"2024-03-05T09:00", std::nullopt}};
  back = parse_calendar_event(serialize_calendar_event(event));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, event);
}

TEST(CalendarRecords, StoredBodyReadingRules) {
  // A std::string, so that the rows can join it with + and use data.substr(1). The latter drops
  // the opening brace: {"title":"x", followed by the rest gives an object with title twice, which
  // must be refused.
  const std::string data = kDataJson;
  // The rows show that a record may be an object in free key order or an array of exact length.
  // Unknown keys are skipped along with repeats inside them, while a repeated record key, a
  // missing or null exceptions list, a revision such as 2.0 or 2e0, and text after the end are
  // refused.
  const struct {
    std::string text;
    bool reads;
  } kCases[] = {
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[]})", true},
      {R"(  {"exceptions":[],"data":)" + data +
           R"(,"revision":2,"id":"e","extra":{"a":1,"a":2}}  )",
       true},
      {R"(["e",2,)" + data + R"(,[]])", true},
      {R"({"id":"e","revision":-3,"data":)" + data + R"(,"exceptions":[]})", true},
      {R"({"id":"e","revision":2,"data":)" + data + R"(})", false},  // exceptions missing
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":null})",
       false},  // exceptions null
      {R"({"id":"e","id":"f","revision":2,"data":)" + data + R"(,"exceptions":[]})",
       false},  // repeated
      {R"({"id":"e","revision":2.0,"data":)" + data + R"(,"exceptions":[]})", false},
      {R"({"id":"e","revision":2e0,"data":)" + data + R"(,"exceptions":[]})", false},
      {R"({"id":"e","revision":"2","data":)" + data + R"(,"exceptions":[]})", false},
      {R"({"id":"e","revision":9223372036854775808,"data":)" + data + R"(,"exceptions":[]})",
       false},
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[]} x)", false},
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[]}{})", false},
      {R"(["e",2,)" + data + R"(])", false},
      {R"(["e",2,)" + data + R"(,[],1])", false},
      {R"({"id":"e","revision":2,"data":null,"exceptions":[]})", false},
      // A repeated key inside a nested record is refused too; inside a skipped value it is not.
      {R"({"id":"e","revision":2,"data":{"title":"x",)" + data.substr(1) + R"(,"exceptions":[]})",
       false},
      {R"({"id":"e","revision":2,"data":)" + data +
           R"(,"exceptions":[{"originalStart":"a","originalStart":"b"}]})",
       false},
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[{"originalStart":"a"}]})",
       true},
      {R"(["e",2,{"title":"x",)" + data.substr(1) + R"(,[]])", false},
      {R"({"id":"e","revision":2,"data":)" + data +
           R"(,"exceptions":[],"x":{"id":1,"id":2},"x":{"id":3}})",
       true},
      {R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[{"data":null}]})", false},
      {"", false},
  };
  // A large object: many unknown keys before a repeated record key.
  std::string many = R"({"id":"e","revision":2,"data":)" + data + R"(,"exceptions":[])";
  // Appends k0 to k49 and leaves the object open, so each check below can add its own ending.
  for (int i = 0; i < 50; ++i) many += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  EXPECT_TRUE(parse_calendar_event(many + "}"));
  // A second revision is still noticed after fifty unknown keys, while a second k7 is tolerated
  // because no field reads it.
  EXPECT_FALSE(parse_calendar_event(many + R"(,"revision":3})"));
  EXPECT_TRUE(parse_calendar_event(many + R"(,"k7":3})"));

  for (const auto& c : kCases) {
    auto read = parse_calendar_event(c.text);
    // The error is only evaluated when the expectation fails, and only if the read itself failed.
    EXPECT_EQ(read.has_value(), c.reads) << c.text << " -> " << (read ? "read" : read.error());
  }
}

TEST(CalendarRecords, EventDataReadingRules) {
  using nlohmann::json;
  const json base = json::parse(kDataJson);
  // Works on a copy of base. Assigning through v[key] replaces an existing field such as title and
  // adds a missing one such as color.
  auto with = [&](const char* key, json value) {
    json v = base;
    v[key] = std::move(value);
    return v;
  };
  auto without = [&](const char* key) {
    json v = base;
    v.erase(key);
    return v;
  };
  // In an object recurrence may be left out, but the array form needs all nine elements, the last
  // one null if there is no rule. The interval must fit 32 unsigned bits: 4294967295 reads, while
  // 4294967296 and -1 do not. Frequency names are case-sensitive.
  const struct {
    json value;
    bool reads;
  } kCases[] = {
      {base, true},
      {without("recurrence"), true},
      {with("color", "blue"), true},
      {without("location"), false},
      {without("calendarId"), false},
      {with("allDay", 1), false},
      {with("allDay", "false"), false},
      {with("title", 5), false},
      {with("title", nullptr), false},
      {with("title", ""), true},
      {with("recurrence", json::parse(R"({"frequency":"daily","interval":1,"weekdays":[]})")),
       true},
      {with("recurrence", json::parse(R"(["weekly",1,[0],null,null])")), true},
      {with("recurrence", json::parse(R"({"frequency":"Daily","interval":1,"weekdays":[]})")),
       false},
      {with("recurrence", json::parse(R"({"frequency":"daily","interval":-1,"weekdays":[]})")),
       false},
      {with("recurrence",
            json::parse(R"({"frequency":"daily","interval":4294967296,"weekdays":[]})")),
       false},
      {with("recurrence",
            json::parse(R"({"frequency":"daily","interval":4294967295,"weekdays":[]})")),
       true},
      {with("recurrence", json::parse(R"({"frequency":"daily","interval":1})")), false},
      {with("recurrence", json::parse(R"({"frequency":"daily","interval":1,"weekdays":["1"]})")),
       false},
      {with("recurrence",
            json::parse(R"({"frequency":"daily","interval":1,"weekdays":[],"count":1.5})")),
       false},
      {json::parse(R"(["default","t","","","2024-01-05","2024-01-06",true,"UTC",null])"), true},
      {json::parse(R"(["default","t","","","2024-01-05","2024-01-06",true,"UTC"])"), false},
      {json::parse(R"(["default","t","","","2024-01-05","2024-01-06",true,"UTC",null,1])"), false},
      {json(nullptr), false},
      {json("x"), false},
  };
  for (const auto& c : kCases) {
    auto read = read_event_data(c.value);
    EXPECT_EQ(read.has_value(), c.reads)
        << c.value.dump() << " -> " << (read ? "read" : read.error());
  }
  // A key spelt in another case is unknown, so the record lacks calendarId.
  json lower = without("calendarId");
  lower["calendarid"] = "default";
  auto read = read_event_data(lower);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("calendarId"), std::string::npos);

  // Leaving recurrence out must give the same record as an explicit null.
  auto no_rule = read_event_data(without("recurrence"));
  ASSERT_TRUE(no_rule);
  EXPECT_EQ(*no_rule, sample_data());
}

TEST(CalendarRecords, CalendarReadingAndRecordNames) {
  using nlohmann::json;
  auto array = read_calendar(json::parse(R"(["", "Work", "orange", true])"));
  ASSERT_TRUE(array);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(*array, (Calendar{"", "Work", "orange", true}));
  auto object =
      read_calendar(json::parse(R"({"visible":false,"color":"blue","name":"n","id":"x","z":[1]})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, (Calendar{"x", "n", "blue", false}));

  // Arrays that are too short and too long give the same message, which names the record and its
  // expected length. For an object the message names the missing key.
  const struct {
    const char* text;
    const char* message_part;
  } kFailures[] = {
      {R"(["", "Work", "orange"])", "struct Calendar with 4 elements"},
      {R"(["", "Work", "orange", true, 1])", "struct Calendar with 4 elements"},
      {"null", "struct Calendar"},
      {"3", "struct Calendar"},
      {R"({"id":"","name":"n","color":"c"})", "visible"},
  };
  for (const auto& c : kFailures) {
    auto read = read_calendar(json::parse(c.text));
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.message_part), std::string::npos) << read.error();
  }
  auto short_data = read_event_data(json::parse(R"(["default"])"));
  ASSERT_FALSE(short_data);
  EXPECT_NE(short_data.error().find("struct EventData with 9 elements"), std::string::npos);
  auto null_data = read_event_data(json(nullptr));
  ASSERT_FALSE(null_data);
  EXPECT_NE(null_data.error().find("struct EventData"), std::string::npos);
}

}  // namespace
}  // namespace quillet::calendar
