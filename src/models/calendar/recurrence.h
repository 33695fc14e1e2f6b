#pragma once

// Occurrences of stored events: the expansion of a series and its exceptions into the
// occurrences that touch a window of days seen in one zone, the check that a text names an
// occurrence of a series, and the fixed order of a query answer. Pure functions; callable from
// any thread.

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/calendar/codes.h"
#include "models/calendar/records.h"

namespace quillet::calendar {

struct Occurrence {
  std::string event_id;
  // The series occurrence's own start text, or the exception's original start for a replacement.
  std::string original_start;
  EventData data;
  std::optional<int64_t> start_ms;
  std::optional<int64_t> end_ms;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

void write_json(std::string& out, const Occurrence& occurrence);
nlohmann::json to_json_value(const Occurrence& occurrence);
nlohmann::json to_json_value(Occurrence&& occurrence);

// The occurrences of `event` that touch the days from `from` up to (not including) `to` as seen
// in `zone`: the series occurrences in date order, then the replacements in exception order.
// A series day whose times do not resolve is skipped; a replacement that does not resolve fails.
// A stored rule outside the saving limits gives no series occurrences.
Checked<std::vector<Occurrence>> expand_occurrences(const CalendarEvent& event, absl::CivilDay from,
                                                    absl::CivilDay to, const absl::TimeZone& zone);

enum class Series { kInclude, kLeaveOut };

// As `expand_occurrences`, appending to `out` (which may hold part of the list after a failure)
// and answering how many series occurrences came first. With kLeaveOut the series occurrences
// are not built (a query that filters them all out); the checks and replacements stay the same.
Checked<size_t> append_occurrences(const CalendarEvent& event, absl::CivilDay from, absl::CivilDay to,
                             const absl::TimeZone& zone, Series series, std::vector<Occurrence>& out);

// Whether `original_start` is the start text of an occurrence of the event's series, ignoring
// its exceptions. invalidRecurrence when the event does not repeat.
Checked<> validate_occurrence(const CalendarEvent& event, std::string_view original_start);

// Ascending by `data.start`, then by `event_id` (bytewise); stable.
void sort_calendar_events(std::vector<Occurrence>& occurrences);

}  // namespace quillet::calendar
