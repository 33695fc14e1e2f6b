#pragma once

// The part of a calendar query that needs no database: reading the stored bodies, expanding
// them into the window, filtering by visible calendar and search text, and the answer order.
// Pure; callable from any thread.

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <string>
#include <string_view>
#include <vector>

#include "models/calendar/codes.h"
#include "models/calendar/recurrence.h"

namespace quillet::calendar {

inline constexpr size_t kMaxSearchChars = 200;
inline constexpr size_t kMaxAnswerOccurrences = 10'000;
// `to` minus `from` must be below 366 days and a second.
inline constexpr int64_t kMaxWindowSeconds = 31'708'799;

struct QueryWindow {
  absl::CivilDay from;
  absl::CivilDay to;
  absl::TimeZone zone;
};

struct QueryFailure {
  Code code;
  // For kStorage: why a stored body did not read (for the storage diagnostic).
  std::string detail;
};

// `search` trimmed of White_Space and lowercased: empty means no text filter.
std::string search_needle(std::string_view search);

// The answer of a query: the occurrences point into the events read from the bodies, so the
// two travel together (moves keep the events in place; copies are refused).
struct QueryAnswer {
  QueryAnswer() = default;
  QueryAnswer(QueryAnswer&&) = default;
  QueryAnswer& operator=(QueryAnswer&&) = default;
  QueryAnswer(const QueryAnswer&) = delete;
  QueryAnswer& operator=(const QueryAnswer&) = delete;

  std::vector<CalendarEvent> events;
  // In the answer's order.
  std::vector<OccurrenceRef> occurrences;
};

// Every occurrence of the bodies (in their order) inside the window whose own calendar is
// visible and whose title, description or location holds the needle; sorted for the answer.
// kStorage for a body that does not read, tooMany past the answer limit, or the expansion's code.
std::expected<QueryAnswer, QueryFailure> collect_occurrences(
    const std::vector<std::string>& bodies, const std::vector<std::string>& visible_calendars,
    const QueryWindow& window, std::string_view needle);

}  // namespace quillet::calendar
