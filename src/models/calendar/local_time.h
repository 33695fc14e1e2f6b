#pragma once

// Calendar time values: dates "%Y-%m-%d" and wall-clock date-times "%Y-%m-%dT%H:%M" with years
// 1900 to 2200, IANA zones looked up by their exact name, and the conversion of a wall-clock
// time to an instant (a skipped time is refused, a repeated one means the earlier instant).
// Pure functions over the system time-zone database; callable from any thread.

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/calendar/codes.h"

namespace quillet::calendar {

inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2200;

// A date text of exactly 10 bytes naming a real day of the allowed years; else invalidDate.
Checked<absl::CivilDay> parse_event_date(std::string_view text);

// A bare date (all-day: that day at 00:00) or a 16-byte date-time; else invalidDate.
Checked<absl::CivilMinute> parse_event_time(std::string_view text, bool all_day);

// The zone of this exact, case-sensitive IANA zone or link name, or nothing.
std::optional<absl::TimeZone> lookup_zone(std::string_view name);

// The wall-clock time as epoch milliseconds: the earlier instant of a repeated time;
// nonexistentTime for a skipped one.
Checked<int64_t> local_to_epoch_ms(absl::CivilMinute local, const absl::TimeZone& zone);

// The local calendar day of an instant in `zone`.
absl::CivilDay local_day_of(int64_t epoch_ms, const absl::TimeZone& zone);

// "%Y-%m-%d" and "%Y-%m-%dT%H:%M" (four-digit years within the allowed range).
std::string format_date(absl::CivilDay day);
std::string format_date_time(absl::CivilMinute minute);

// Monday 0 to Sunday 6.
int weekday_number(absl::CivilDay day);

}  // namespace quillet::calendar
