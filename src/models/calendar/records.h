#pragma once

// The calendar's records and their JSON forms. The writer puts out compact JSON with every field
// in declaration order (null for none, no whitespace); the readers accept the object form (keys
// in any order, unknown keys skipped, a repeated or missing record key refused) or the array
// form (exactly one element per field, in declaration order).

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::calendar {

struct Calendar {
  std::string id;
  std::string name;
  std::string color;
  bool visible = true;
  friend bool operator==(const Calendar&, const Calendar&) = default;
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
};

// A change to one occurrence of a series: no data deletes it, data replaces it.
struct Exception {
  std::string original_start;
  std::optional<EventData> data;
  friend bool operator==(const Exception&, const Exception&) = default;
};

struct CalendarEvent {
  std::string id;
  int64_t revision = 0;
  EventData data;
  std::vector<Exception> exceptions;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

std::string_view frequency_text(Frequency frequency);

// Compact JSON writers (declaration order). Appending forms serve the occurrence writer.
void write_json(std::string& out, const Calendar& calendar);
void write_json(std::string& out, const EventData& data);
void write_json(std::string& out, const CalendarEvent& event);
void write_json_string(std::string& out, std::string_view text);
std::string serialize_calendar_event(const CalendarEvent& event);

// The same records as JSON values for command answers, keys in declaration order.
nlohmann::ordered_json to_json_value(const Calendar& calendar);
nlohmann::ordered_json to_json_value(const EventData& data);
nlohmann::ordered_json to_json_value(EventData&& data);
// The data with other start and end texts (an occurrence of a series).
nlohmann::ordered_json to_json_value(const EventData& data, std::string_view start,
                                     std::string_view end);
nlohmann::ordered_json to_json_value(const CalendarEvent& event);

// Reads a stored body: exactly one record (object or array form) and nothing but whitespace
// after it. The failure text says why; callers map it to "storage".
std::expected<CalendarEvent, std::string> parse_calendar_event(std::string_view text);

// Readers of command arguments from an already parsed JSON value (object or array form).
std::expected<Calendar, std::string> read_calendar(const nlohmann::json& value);
std::expected<EventData, std::string> read_event_data(const nlohmann::json& value);

}  // namespace quillet::calendar
