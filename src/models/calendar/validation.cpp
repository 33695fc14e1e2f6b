/*
 * Decides whether an event may be stored and turns its local start and end into instants.
 * Validation parses both times on the wall clock, then converts them through the event's zone, and
 * looks at the recurrence rule last because that check needs the parsed start day. Span resolution
 * repeats the parsing and conversion by itself, so it does not rely on validation having run.
 * Failures come back as codes, and nothing is kept between calls.
 */
#include "models/calendar/validation.h"

#include "models/calendar/local_time.h"
#include "models/calendar/text.h"

namespace quillet::calendar {
namespace {

Checked<> check_rule(const Recurrence& rule, absl::CivilDay start_day) {
  if (rule.interval < 1 || rule.interval > kMaxInterval)
    return std::unexpected(Code::kInvalidRecurrence);
  // A count and an until date exclude each other; a rule with neither passes.
  if (rule.count) {
    if (*rule.count < 1 || *rule.count > kMaxCount || rule.until) {
      return std::unexpected(Code::kInvalidRecurrence);
    }
  }
  for (uint32_t day : rule.weekdays) {
    if (day > 6) return std::unexpected(Code::kInvalidRecurrence);
  }
  // A weekly rule has to name the weekday the event starts on, so an empty list is refused, and so
  // is {1, 5} for a start on day 3.
  if (rule.frequency == Frequency::kWeekly) {
    const auto start_weekday = static_cast<uint32_t>(weekday_number(start_day));
    bool found = false;
    for (uint32_t day : rule.weekdays) found = found || day == start_weekday;
    if (!found) return std::unexpected(Code::kInvalidRecurrence);
  }
  if (rule.until) {
    auto until = parse_event_date(*rule.until);
    if (!until) return std::unexpected(until.error());
    // An until date equal to the start day is accepted.
    if (*until < start_day) return std::unexpected(Code::kInvalidRecurrence);
  }
  return {};
}

}  // namespace

// Repeats the limits of check_rule that need no start day, so a changed limit has to be changed in
// both. The until date is not parsed here.
bool rule_within_limits(const Recurrence& rule) {
  if (rule.interval < 1 || rule.interval > kMaxInterval) return false;
  if (rule.count && (*rule.count < 1 || *rule.count > kMaxCount || rule.until)) return false;
  for (uint32_t day : rule.weekdays) {
    if (day > 6) return false;
  }
  return true;
}

Checked<> validate_event_data(const EventData& data) {
  // Only the emptiness test trims; surrounding blanks still count towards the length limit.
  if (trim_white_space(data.title).empty() || code_point_count(data.title) > kMaxTitleChars) {
    return std::unexpected(Code::kInvalidText);
  }
  if (code_point_count(data.description) > kMaxDescriptionChars)
    return std::unexpected(Code::kInvalidText);
  if (code_point_count(data.location) > kMaxLocationChars)
    return std::unexpected(Code::kInvalidText);

  auto start = parse_event_time(data.start, data.all_day);
  if (!start) return std::unexpected(start.error());
  auto end = parse_event_time(data.end, data.all_day);
  if (!end) return std::unexpected(end.error());
  if (*end <= *start) return std::unexpected(Code::kInvalidRange);
  // The difference is in minutes: 366 days are 527,040 minutes or 31,622,400 seconds and just
  // pass, while one minute more is refused.
  if ((*end - *start) * 60 > kMaxEventSeconds) return std::unexpected(Code::kInvalidRange);

  auto zone = lookup_zone(data.time_zone);
  if (!zone) return std::unexpected(Code::kInvalidTimeZone);
  if (!data.all_day) {
    auto end_ms = local_to_epoch_ms(*end, *zone);
    if (!end_ms) return std::unexpected(end_ms.error());
    auto start_ms = local_to_epoch_ms(*start, *zone);
    if (!start_ms) return std::unexpected(start_ms.error());
    // The zone's offset can change between the two times, so the order seen on the wall clock is
    // checked again on the instants.
    if (*end_ms <= *start_ms) return std::unexpected(Code::kInvalidRange);
  }

  if (!data.recurrence) return {};
  return check_rule(*data.recurrence, absl::CivilDay(*start));
}

Checked<Span> resolve_event_span(const EventData& data) {
  auto zone = lookup_zone(data.time_zone);
  if (!zone) return std::unexpected(Code::kInvalidTimeZone);
  // The zone is looked up before this return, so an unknown zone fails for all-day data as well.
  if (data.all_day) return Span{};
  auto start = parse_event_time(data.start, false);
  if (!start) return std::unexpected(start.error());
  auto start_ms = local_to_epoch_ms(*start, *zone);
  if (!start_ms) return std::unexpected(start_ms.error());
  auto end = parse_event_time(data.end, false);
  if (!end) return std::unexpected(end.error());
  auto end_ms = local_to_epoch_ms(*end, *zone);
  if (!end_ms) return std::unexpected(end_ms.error());
  if (*end_ms <= *start_ms) return std::unexpected(Code::kInvalidRange);
  return Span{*start_ms, *end_ms};
}

}  // namespace quillet::calendar
