#pragma once

// The checks every event passes before it is stored, and the resolution of an event's start and
// end to instants. Pure functions; callable from any thread.

#include <cstdint>
#include <optional>

#include "models/calendar/codes.h"
#include "models/calendar/records.h"

namespace quillet::calendar {

inline constexpr size_t kMaxTitleChars = 200;
inline constexpr size_t kMaxDescriptionChars = 20'000;
inline constexpr size_t kMaxLocationChars = 1'000;
inline constexpr int64_t kMaxEventSeconds = 31'622'400;  // 366 days
inline constexpr uint32_t kMaxInterval = 999;
inline constexpr uint32_t kMaxCount = 10'000;

// Both present for a timed event, both absent for an all-day one.
struct Span {
  std::optional<int64_t> start_ms;
  std::optional<int64_t> end_ms;
  friend bool operator==(const Span&, const Span&) = default;
};

// Checks texts, times, range, zone and rule in that order; the first failure is the answer.
// The title is checked as given (callers trim it first).
Checked<> validate_event_data(const EventData& data);

// The event's instants in its own zone (absent for all-day data).
Checked<Span> resolve_event_span(const EventData& data);

// Whether a stored rule keeps the limits that saving enforces; the expansion gives a rule
// outside them no series occurrences.
bool rule_within_limits(const Recurrence& rule);

}  // namespace quillet::calendar
