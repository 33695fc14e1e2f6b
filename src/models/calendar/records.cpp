/*
 * Turns calendar records into JSON and back. Reading starts in parse_calendar_event, which parses
 * the text and hands the value to json::decode; each record's decode then pulls its fields by key,
 * and nested records are read through the same field calls. Writing goes the other way: the
 * to_json_value overloads build ordered objects, the event's one nests its data and exceptions,
 * and serialize_calendar_event prints the result compactly. The two halves must name the same keys
 * in the same order, so a new field has to be added to the struct, its kFieldCount, its decode and
 * its writer together.
 */
#include "models/calendar/records.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "json/build.h"
#include "json/decode.h"
#include "runtime/result.h"

namespace quillet::json {

// Lets fields.field<Frequency> read the enum by its word. The words must stay the same as those of
// frequency_text, or a written body would not read back.
template <>
struct Decode<calendar::Frequency> {
  static Decoded<calendar::Frequency> from(const Json& v) {
    using calendar::Frequency;
    // get_ref throws on a value that is not a string, so the type is tested first. An unknown word
    // falls through to the same error as a wrong type.
    if (v.is_string()) {
      const auto& word = v.get_ref<const std::string&>();
      if (word == "daily") return Frequency::kDaily;
      if (word == "weekly") return Frequency::kWeekly;
      if (word == "monthly") return Frequency::kMonthly;
      if (word == "yearly") return Frequency::kYearly;
    }
    // A string is shown as quoted JSON, so the word hourly appears in the message with its quotes;
    // a value of another type is described instead.
    const std::string found = v.is_string() ? v.dump() : describe(v);
    return std::unexpected("expected one of `daily`, `weekly`, `monthly`, `yearly`, found " +
                           found);
  }
};

}  // namespace quillet::json

namespace quillet::calendar {

using json::RecordReader;

std::string_view frequency_text(Frequency frequency) {
  switch (frequency) {
    case Frequency::kDaily:
      return "daily";
    case Frequency::kWeekly:
      return "weekly";
    case Frequency::kMonthly:
      return "monthly";
    case Frequency::kYearly:
      return "yearly";
  }
  // Reached only by a value outside the four enumerators. The switch has no default, so a compiler
  // can warn when a new frequency is left out.
  return "daily";
}

// ---------------------------------------------------------------------------------------------
// Reading

Read<Calendar> Calendar::decode(RecordReader& fields) {
  // The fields are read in declaration order because the array form is matched by position;
  // swapping two calls of the same type would silently swap their values. The same holds for every
  // decode below.
  Calendar c;
  c.id = TRY(fields.field<std::string>("id"));
  c.name = TRY(fields.field<std::string>("name"));
  c.color = TRY(fields.field<std::string>("color"));
  c.visible = TRY(fields.field<bool>("visible"));
  return c;
}

Read<Recurrence> Recurrence::decode(RecordReader& fields) {
  Recurrence r;
  r.frequency = TRY(fields.field<Frequency>("frequency"));
  r.interval = TRY(fields.field<uint32_t>("interval"));
  // Only the JSON type is checked here. Whether the numbers make a usable rule is asked later,
  // when the expansion calls rule_within_limits.
  r.weekdays = TRY(fields.field<std::vector<uint32_t>>("weekdays"));
  r.until = TRY(fields.field<std::optional<std::string>>("until"));
  r.count = TRY(fields.field<std::optional<uint32_t>>("count"));
  return r;
}

Read<EventData> EventData::decode(RecordReader& fields) {
  EventData d;
  d.calendar_id = TRY(fields.field<std::string>("calendarId"));
  d.title = TRY(fields.field<std::string>("title"));
  d.description = TRY(fields.field<std::string>("description"));
  d.location = TRY(fields.field<std::string>("location"));
  d.start = TRY(fields.field<std::string>("start"));
  d.end = TRY(fields.field<std::string>("end"));
  d.all_day = TRY(fields.field<bool>("allDay"));
  d.time_zone = TRY(fields.field<std::string>("timeZone"));
  // A null gives an empty optional, which means an event that does not repeat.
  d.recurrence = TRY(fields.field<std::optional<Recurrence>>("recurrence"));
  return d;
}

Read<Exception> Exception::decode(RecordReader& fields) {
  Exception e;
  e.original_start = TRY(fields.field<std::string>("originalStart"));
  // Null and an object mean different things: null gives no data and so deletes the occurrence, an
  // object replaces it.
  e.data = TRY(fields.field<std::optional<EventData>>("data"));
  return e;
}

Read<CalendarEvent> CalendarEvent::decode(RecordReader& fields) {
  CalendarEvent event;
  event.id = TRY(fields.field<std::string>("id"));
  event.revision = TRY(fields.field<int64_t>("revision"));
  event.data = TRY(fields.field<EventData>("data"));
  event.exceptions = TRY(fields.field<std::vector<Exception>>("exceptions"));
  return event;
}

Read<CalendarEvent> parse_calendar_event(std::string_view text) {
  // A stored body may carry keys of no record, repeated or not, and they are skipped like any
  // unknown key; only a record's own key may not repeat.
  auto parsed = json::parse_noting_repeats(text);
  // The failure keeps only the parser's message, since the caller expects plain text.
  if (!parsed) return std::unexpected(std::move(parsed).error().message);
  // The parser only notes the repeated keys; the decoder gets the list because only it knows which
  // keys belong to a record.
  return json::decode<CalendarEvent>(parsed->value, &parsed->repeated);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

json::Ordered recurrence_value(const Recurrence& r) {
  // The size passed here is the number of puts that follow, and equals kFieldCount.
  json::Ordered value = json::object_of(5);
  json::put(value, "frequency", std::string(frequency_text(r.frequency)));
  json::put(value, "interval", r.interval);
  json::Ordered weekdays = json::array_of(r.weekdays.size());
  for (uint32_t day : r.weekdays) json::push(weekdays, day);
  json::put(value, "weekdays", std::move(weekdays));
  // A missing limit is written as null rather than left out, because the reader refuses a missing
  // key.
  json::put(value, "until", json::or_null(r.until));
  json::put(value, "count", json::or_null(r.count));
  return value;
}

// Copies from an lvalue record, moves the texts out of an rvalue one (query answers).
template <class D>
json::Ordered event_data_value(D&& data, const std::string_view* start = nullptr,
                               const std::string_view* end = nullptr) {
  // Inside the lambda `field` is a named variable, so its own type cannot tell whether moving is
  // allowed; the outer D decides. For an rvalue record D&& is an rvalue reference and the text is
  // moved, otherwise it is copied.
  auto text = [](auto&& field) -> json::Ordered {
    if constexpr (std::is_rvalue_reference_v<D&&>) {
      return json::Ordered(std::move(field));
    } else {
      return json::Ordered(field);
    }
  };
  json::Ordered value = json::object_of(9);
  json::put(value, "calendarId", text(data.calendar_id));
  json::put(value, "title", text(data.title));
  json::put(value, "description", text(data.description));
  json::put(value, "location", text(data.location));
  // A given start or end stands in for the record's own text, which is then neither copied nor
  // moved. This gives each occurrence of a series its own times on top of the shared event data.
  json::put(value, "start", start != nullptr ? json::Ordered(*start) : text(data.start));
  json::put(value, "end", end != nullptr ? json::Ordered(*end) : text(data.end));
  json::put(value, "allDay", data.all_day);
  json::put(value, "timeZone", text(data.time_zone));
  // The rule is built from a const reference, so it is copied even when the texts around it are
  // moved.
  json::put(value, "recurrence",
            data.recurrence ? recurrence_value(*data.recurrence) : json::Ordered(nullptr));
  return value;
}

}  // namespace

json::Ordered to_json_value(const Calendar& calendar) {
  json::Ordered value = json::object_of(4);
  json::put(value, "id", calendar.id);
  json::put(value, "name", calendar.name);
  json::put(value, "color", calendar.color);
  json::put(value, "visible", calendar.visible);
  return value;
}

json::Ordered to_json_value(const EventData& data) { return event_data_value(data); }
// Leaves the texts of `data` moved out, so the caller must not read them afterwards. The std::move
// is needed because a named rvalue reference is itself an lvalue.
json::Ordered to_json_value(EventData&& data) { return event_data_value(std::move(data)); }
json::Ordered to_json_value(const EventData& data, std::string_view start, std::string_view end) {
  return event_data_value(data, &start, &end);
}

json::Ordered to_json_value(const CalendarEvent& event) {
  json::Ordered value = json::object_of(4);
  json::put(value, "id", event.id);
  json::put(value, "revision", event.revision);
  json::put(value, "data", to_json_value(event.data));
  // The exceptions keep their stored order, which is also the order in which the expansion appends
  // the replacements.
  json::Ordered exceptions = json::array_of(event.exceptions.size());
  for (const Exception& e : event.exceptions) {
    json::Ordered item = json::object_of(2);
    json::put(item, "originalStart", e.original_start);
    // A deleted occurrence is written with an explicit null, which decode reads back as no data.
    json::put(item, "data", e.data ? to_json_value(*e.data) : json::Ordered(nullptr));
    json::push(exceptions, std::move(item));
  }
  json::put(value, "exceptions", std::move(exceptions));
  return value;
}

// The keys come out in a fixed order without whitespace, so equal events give the same text.
std::string serialize_calendar_event(const CalendarEvent& event) {
  return json::compact_text(to_json_value(event));
}

}  // namespace quillet::calendar
