#pragma once

// Occurrences of stored events: the expansion of a series and its exceptions into the
// occurrences that touch a window of days seen in one zone, the check that a text names an
// occurrence of a series, and the fixed order of a query answer. Pure functions; callable from
// any thread.

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <algorithm>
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

// An occurrence as a query collects it, without copies of its event's texts: the series
// occurrence's own start and end (short texts kept inline), or the replacing exception. Valid
// while its event lives.
struct OccurrenceRef {
  const CalendarEvent* event = nullptr;
  // The exception whose data replaces the occurrence; none for an occurrence of the series.
  const Exception* replacement = nullptr;
  std::optional<int64_t> start_ms;
  std::optional<int64_t> end_ms;

  const EventData& data() const {
    return replacement != nullptr ? *replacement->data : event->data;
  }
  std::string_view start() const {
    return replacement != nullptr ? std::string_view(data().start) : m_start.view();
  }
  std::string_view end() const {
    return replacement != nullptr ? std::string_view(data().end) : m_end.view();
  }
  std::string_view original_start() const {
    return replacement != nullptr ? std::string_view(replacement->original_start) : m_start.view();
  }
  void set_span(std::string_view start, std::string_view end) {
    m_start.assign(start);
    m_end.assign(end);
  }

 private:
  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M".
  struct Text {
    char bytes[16] = {};
    uint8_t size = 0;
    std::string_view view() const { return {bytes, size}; }
    void assign(std::string_view text) {
      size = static_cast<uint8_t>(std::min(text.size(), sizeof bytes));
      text.copy(bytes, size);
    }
  };
  Text m_start;
  Text m_end;
};

Occurrence to_occurrence(const OccurrenceRef& ref);

nlohmann::ordered_json to_json_value(const Occurrence& occurrence);
nlohmann::ordered_json to_json_value(Occurrence&& occurrence);
nlohmann::ordered_json to_json_value(const OccurrenceRef& occurrence);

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
Checked<size_t> append_occurrences(const CalendarEvent& event, absl::CivilDay from,
                                   absl::CivilDay to, const absl::TimeZone& zone, Series series,
                                   std::vector<Occurrence>& out);

// As `append_occurrences`, with references into `event` (which must outlive them). `own_zone`,
// when given, is the lookup of the event's own zone already made.
Checked<size_t> append_occurrence_refs(const CalendarEvent& event, absl::CivilDay from,
                                       absl::CivilDay to, const absl::TimeZone& zone, Series series,
                                       std::vector<OccurrenceRef>& out,
                                       const std::optional<absl::TimeZone>* own_zone = nullptr);

// Whether `original_start` is the start text of an occurrence of the event's series, ignoring
// its exceptions. invalidRecurrence when the event does not repeat.
Checked<> validate_occurrence(const CalendarEvent& event, std::string_view original_start);

// Ascending by `data.start`, then by `event_id` (bytewise); stable.
void sort_calendar_events(std::vector<Occurrence>& occurrences);
void sort_calendar_events(std::vector<OccurrenceRef>& occurrences);

}  // namespace quillet::calendar
