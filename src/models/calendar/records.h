#pragma once

// The calendar's records and their JSON forms. The writer puts out compact JSON with every field
// in declaration order (null for none, no whitespace); the reader (json::decode, or
// parse_calendar_event for a stored body) accepts the object form (keys in any order, unknown
// keys skipped, a repeated or missing record key refused) or the array form (exactly one element
// per field, in declaration order).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::json {
class RecordReader;
}  // namespace quillet::json

namespace quillet::calendar {

template <class T>
using Read = std::expected<T, std::string>;

struct Calendar {
  std::string id;
  std::string name;
  std::string color;
  bool visible = true;
  friend bool operator==(const Calendar&, const Calendar&) = default;

  static constexpr std::string_view kRecordName = "Calendar";
  static constexpr size_t kFieldCount = 4;
  static Read<Calendar> decode(json::RecordReader& reader);
};

enum class Frequency { kDaily, kWeekly, kMonthly, kYearly };

struct Recurrence {
  Frequency frequency = Frequency::kDaily;
  uint32_t interval = 1;
  // Weekday numbers, Monday 0 to Sunday 6; only a weekly rule uses them.
  std::vector<uint32_t> weekdays;
  // The last date on which an occurrence may start, inclusive.
  std::optional<std::string> until;
  std::optional<uint32_t> count;
  friend bool operator==(const Recurrence&, const Recurrence&) = default;

  static constexpr std::string_view kRecordName = "Recurrence";
  static constexpr size_t kFieldCount = 5;
  static Read<Recurrence> decode(json::RecordReader& reader);
};

struct EventData {
  std::string calendar_id;
  std::string title;
  std::string description;
  std::string location;
  std::string start;
  std::string end;
  bool all_day = false;
  std::string time_zone;
  std::optional<Recurrence> recurrence;
  friend bool operator==(const EventData&, const EventData&) = default;

  static constexpr std::string_view kRecordName = "EventData";
  static constexpr size_t kFieldCount = 9;
  static Read<EventData> decode(json::RecordReader& reader);
};

// A change to one occurrence of a series: no data deletes it, data replaces it.
struct Exception {
  std::string original_start;
  std::optional<EventData> data;
  friend bool operator==(const Exception&, const Exception&) = default;

  static constexpr std::string_view kRecordName = "Exception";
  static constexpr size_t kFieldCount = 2;
  static Read<Exception> decode(json::RecordReader& reader);
};

struct CalendarEvent {
  std::string id;
  int64_t revision = 0;
  EventData data;
  std::vector<Exception> exceptions;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;

  static constexpr std::string_view kRecordName = "CalendarEvent";
  static constexpr size_t kFieldCount = 4;
  static Read<CalendarEvent> decode(json::RecordReader& reader);
};

std::string_view frequency_text(Frequency frequency);

// The records as JSON values, keys in declaration order: command answers, and written out
// compact, the stored body.
nlohmann::ordered_json to_json_value(const Calendar& calendar);
nlohmann::ordered_json to_json_value(const EventData& data);
nlohmann::ordered_json to_json_value(EventData&& data);
// The data with other start and end texts (an occurrence of a series).
nlohmann::ordered_json to_json_value(const EventData& data, std::string_view start,
                                     std::string_view end);
nlohmann::ordered_json to_json_value(const CalendarEvent& event);
std::string serialize_calendar_event(const CalendarEvent& event);

// Reads a stored body: exactly one record (object or array form) and nothing but whitespace
// after it. The failure text says why; callers map it to "storage".
Read<CalendarEvent> parse_calendar_event(std::string_view text);

}  // namespace quillet::calendar
