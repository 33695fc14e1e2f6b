/*
 * Expands a stored event into the occurrences that touch a window of days, and sorts and
 * serializes them. append_occurrence_refs does the main work: it parses the event's times, lets
 * for_each_rule_day propose days, resolves each day in the event's own zone, drops the days an
 * exception names, and then appends the replacements. The other expansion functions wrap it and
 * copy its references into full records. Those references point into the event, so the event must
 * stay in place, unchanged, while they are used. Day and minute arithmetic is done on civil time,
 * and instants are computed only to test the window and to report the times.
 */
#include "models/calendar/recurrence.h"

#include <algorithm>
#include <array>

#include "json/build.h"
#include "models/calendar/local_time.h"
#include "models/calendar/validation.h"

namespace quillet::calendar {
namespace {

using absl::CivilDay;
using absl::CivilMinute;

// Both limits are allowed years.
bool year_allowed(absl::civil_year_t year) { return year >= kFirstYear && year <= kLastYear; }

// Rounds up to the next multiple: 5 with step 3 gives 7 / 3 * 3 = 6, and 6 stays 6. The step must
// be positive, and the callers pass no negative value because `first` is never before the start.
int64_t ceil_to_multiple(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

// Calls `visit(day)` for every occurrence day of the rule from `first` to `last` inclusive, in
// date order, until it answers false. The same days as a walk of every calendar day with the
// rule's tests, without the steps that cannot match. `first` is never before the start.
template <class Visit>
void for_each_rule_day(const Recurrence* rule, CivilDay start, CivilDay first, CivilDay last,
                       Visit&& visit) {
  if (first > last) return;
  if (rule == nullptr) {
    // Without a rule the only candidate is the start day itself.
    if (start >= first && start <= last) visit(start);
    return;
  }
  const int64_t interval = rule->interval;
  switch (rule->frequency) {
    case Frequency::kDaily: {
      // The steps count from the start, not from `first`, to keep the rhythm of the rule. With
      // start 1 January, interval 3 and first 6 January, the offset 5 rounds up to 6 and the walk
      // begins on 7 January.
      for (CivilDay d = start + ceil_to_multiple(first - start, interval); d <= last;
           d += interval) {
        if (!visit(d)) return;
      }
      return;
    }
    case Frequency::kWeekly: {
      std::array<bool, 7> on{};
      // The index needs weekday numbers from 0 to 6. The expansion asks rule_within_limits before
      // it walks a rule.
      for (uint32_t day : rule->weekdays) on[day] = true;
      // Intervals count whole weeks from the Monday of the start's week. For a start on Wednesday
      // 3 January 2024 that is 1 January; with interval 2 and first 10 January, 9 / 7 gives week
      // 1, rounded up to 2, so the walk begins on Monday 15 January.
      const CivilDay week0 = start - weekday_number(start);
      for (int64_t week = ceil_to_multiple((first - week0) / 7, interval);; week += interval) {
        const CivilDay monday = week0 + week * 7;
        if (monday > last) return;
        for (int i = 0; i < 7; ++i) {
          const CivilDay d = monday + i;
          if (d > last) return;
          // The first week visited may begin before `first`, so its early days are passed over.
          if (d < first || !on[static_cast<size_t>(i)]) continue;
          if (!visit(d)) return;
        }
      }
    }
    case Frequency::kMonthly: {
      const absl::CivilMonth start_month(start);
      const absl::CivilMonth last_month(last);
      // Counting in months keeps the interval independent of month lengths. The day is always
      // taken from the start, so a short month does not shift the later ones.
      for (int64_t k = ceil_to_multiple(absl::CivilMonth(first) - start_month, interval);;
           k += interval) {
        const absl::CivilMonth month = start_month + k;
        if (month > last_month) return;
        const CivilDay d(month.year(), month.month(), start.day());
        // CivilDay normalizes an impossible date: 31 February 2023 becomes 3 March. The changed
        // month gives this away, and a series from 31 January goes straight to 31 March.
        if (d.month() != month.month()) continue;  // the month lacks that day
        if (d < first) continue;
        if (d > last) return;
        if (!visit(d)) return;
      }
    }
    case Frequency::kYearly: {
      for (int64_t k = ceil_to_multiple(first.year() - start.year(), interval);; k += interval) {
        const absl::civil_year_t year = start.year() + k;
        if (year > last.year()) return;
        const CivilDay d(year, start.month(), start.day());
        // In a common year 29 February normalizes to 1 March and is skipped. A yearly series from
        // 29 February 2024 therefore next falls on that day in 2028.
        if (d.month() != start.month() || d.day() != start.day()) continue;  // 29 February
        if (d < first) continue;
        if (d > last) return;
        if (!visit(d)) return;
      }
    }
  }
}

// A date or date-time text written in place: "%Y-%m-%d" or "%Y-%m-%dT%H:%M".
class TimeText {
 public:
  // Rewrites the same buffer on each call, so a view taken earlier shows the new text afterwards.
  // The year has to fit four digits.
  void set(CivilMinute t, bool date_only) {
    put(0, static_cast<int>(t.year()), 4);
    m_bytes[4] = '-';
    put(5, t.month(), 2);
    m_bytes[7] = '-';
    put(8, t.day(), 2);
    m_size = 10;
    if (date_only) return;
    m_bytes[10] = 'T';
    put(11, t.hour(), 2);
    m_bytes[13] = ':';
    put(14, t.minute(), 2);
    m_size = 16;
  }
  std::string_view view() const { return {m_bytes, m_size}; }

 private:
  // Fills the digits from the right and pads with zeros: value 3 with width 2 gives 03. Higher
  // digits that do not fit the width are dropped.
  void put(size_t at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      m_bytes[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  }
  char m_bytes[16] = {};
  size_t m_size = 0;
};

// Tests whether a replacement touches the window, where `to` and the event's end are both
// exclusive.
bool in_window(const EventData& data, const std::optional<int64_t>& start_ms,
               const std::optional<int64_t>& end_ms, CivilDay from, CivilDay to,
               const std::string& from_text, const std::string& to_text,
               const absl::TimeZone& zone) {
  // Dates of equal width sort as text just as they do in the calendar. An event from 10 to 11
  // March is outside a window that begins on 11 March, since its end is not after `from`.
  if (data.all_day) return data.start < to_text && data.end > from_text;
  if (!start_ms || !end_ms) return false;
  // One millisecond is taken off the end so that an event ending exactly at midnight does not
  // count for the day that begins then.
  return local_day_of(*start_ms, zone) < to && local_day_of(*end_ms - 1, zone) >= from;
}

template <class O>
json::Ordered occurrence_value(O&& o) {
  json::Ordered value = json::object_of(5);
  // Moves the texts only when the caller gave up the record; an lvalue is copied and stays whole.
  if constexpr (std::is_rvalue_reference_v<O&&>) {
    json::put(value, "eventId", std::move(o.event_id));
    json::put(value, "originalStart", std::move(o.original_start));
    json::put(value, "data", to_json_value(std::move(o.data)));
  } else {
    json::put(value, "eventId", o.event_id);
    json::put(value, "originalStart", o.original_start);
    json::put(value, "data", to_json_value(o.data));
  }
  json::put(value, "startMs", json::or_null(o.start_ms));
  json::put(value, "endMs", json::or_null(o.end_ms));
  return value;
}

}  // namespace

json::Ordered to_json_value(const Occurrence& o) { return occurrence_value(o); }
json::Ordered to_json_value(Occurrence&& o) { return occurrence_value(std::move(o)); }

json::Ordered to_json_value(const OccurrenceRef& ref) {
  json::Ordered value = json::object_of(5);
  json::put(value, "eventId", ref.event->id);
  json::put(value, "originalStart", ref.original_start());
  // The event's data holds the times of the first occurrence, so the reference's own start and end
  // are passed along. For a replacement they are the same texts its data already holds.
  json::put(value, "data", to_json_value(ref.data(), ref.start(), ref.end()));
  json::put(value, "startMs", json::or_null(ref.start_ms));
  json::put(value, "endMs", json::or_null(ref.end_ms));
  return value;
}

Checked<std::vector<Occurrence>> expand_occurrences(const CalendarEvent& event, CivilDay from,
                                                    CivilDay to, const absl::TimeZone& zone) {
  std::vector<Occurrence> result;
  auto appended = append_occurrences(event, from, to, zone, Series::kInclude, result);
  if (!appended) return std::unexpected(appended.error());
  return result;
}

Checked<size_t> append_occurrences(const CalendarEvent& event, CivilDay from, CivilDay to,
                                   const absl::TimeZone& zone, Series series,
                                   std::vector<Occurrence>& result) {
  // The references are collected apart, so `result` grows only once the whole event has expanded.
  std::vector<OccurrenceRef> refs;
  auto series_count = append_occurrence_refs(event, from, to, zone, series, refs);
  // On failure `result` keeps nothing of this event.
  if (!series_count) return std::unexpected(series_count.error());
  result.reserve(result.size() + refs.size());
  for (const OccurrenceRef& ref : refs) result.push_back(to_occurrence(ref));
  return series_count;
}

Checked<size_t> append_occurrence_refs(const CalendarEvent& event, CivilDay from, CivilDay to,
                                       const absl::TimeZone& zone, Series series,
                                       std::vector<OccurrenceRef>& result,
                                       const std::optional<absl::TimeZone>* known_zone) {
  const EventData& data = event.data;
  // The event's own times, the until date and the replacements are checked even when the series is
  // left out, so a filter cannot hide a failure.
  auto start = parse_event_time(data.start, data.all_day);
  if (!start) return std::unexpected(start.error());
  auto end = parse_event_time(data.end, data.all_day);
  if (!end) return std::unexpected(end.error());
  // The length is civil time, not elapsed time; each occurrence gets the same span on the clock,
  // even across a change of the zone's offset.
  const int64_t length_minutes = *end - *start;
  const int64_t length_days = length_minutes / (24 * 60);
  const CivilDay start_day(*start);
  const Recurrence* rule = data.recurrence ? &*data.recurrence : nullptr;

  // A rule with a count must be walked from its start, because earlier occurrences use up the
  // count. Without one the walk can begin near the window: for a 90-minute event and `from` on 10
  // March it begins on 8 March, or on the start day if that is later.
  CivilDay first = start_day;
  if (rule != nullptr && !rule->count) first = std::max(start_day, from - length_days - 2);
  // No occurrence that starts before this day can touch the window, even seen from a zone more
  // than a day away from the event's own.
  const CivilDay reach = from - length_days - 3;
  // Runs past the window because the days are those of the event's own zone, while the window is
  // seen in another.
  CivilDay last = to + 2;
  if (rule != nullptr && rule->until) {
    auto until = parse_event_date(*rule->until);
    if (!until) return std::unexpected(until.error());
    last = std::min(last, *until);
  }

  const std::string from_text = format_date(from);
  const std::string to_text = format_date(to);
  // `result` may already hold the occurrences of other events; this marks where this event's
  // begin, both for the returned count and for undoing a failure.
  const size_t begin = result.size();

  if (series == Series::kInclude && (rule == nullptr || rule_within_limits(*rule))) {
    std::optional<absl::TimeZone> looked_up;
    // The caller's lookup is used even when it found no zone; the name is looked up here only when
    // no lookup was passed.
    if (known_zone == nullptr) looked_up = lookup_zone(data.time_zone);
    const std::optional<absl::TimeZone>& own_zone = known_zone != nullptr ? *known_zone : looked_up;
    uint32_t counted = 0;
    TimeText start_text;
    TimeText end_text;
    auto visit = [&](CivilDay d) {
      const CivilMinute occurrence_start(d.year(), d.month(), d.day(), start->hour(),
                                         start->minute());
      const CivilMinute occurrence_end = occurrence_start + length_minutes;
      // The span resolves in the event's own zone; a day where it does not is skipped uncounted.
      if (!own_zone) return true;
      std::optional<int64_t> start_ms;
      std::optional<int64_t> end_ms;
      if (!data.all_day) {
        // Both ends are tested because an occurrence starting on 31 December may end in the next
        // year.
        if (!year_allowed(occurrence_start.year()) || !year_allowed(occurrence_end.year()))
          return true;
        auto s = local_to_epoch_ms(occurrence_start, *own_zone);
        auto e = local_to_epoch_ms(occurrence_end, *own_zone);
        // An end at or before the start can come from an offset change between the two, and such a
        // day yields no occurrence.
        if (!s || !e || *e <= *s) return true;
        start_ms = *s;
        end_ms = *e;
      }
      // Counted before the exceptions are looked at, so a deleted or replaced occurrence still
      // uses up the count: a count of 3 with one deletion leaves two.
      ++counted;
      // False after the last counted day, which is itself still handled below before the walk
      // stops.
      const bool more = !(rule != nullptr && rule->count && counted >= *rule->count);
      // Days of a counted series before the window only use up the count.
      if (d < reach) return more;
      start_text.set(occurrence_start, data.all_day);
      const std::string_view start_view = start_text.view();
      // Exceptions are matched by exact text, so their original start must have the form TimeText
      // writes. A match drops the day whether it was deleted or replaced; a replacement is added
      // in the loop further down.
      const bool changed =
          std::any_of(event.exceptions.begin(), event.exceptions.end(),
                      [&](const Exception& e) { return e.original_start == start_view; });
      if (!changed) {
        end_text.set(occurrence_end, data.all_day);
        const std::string_view end_view = end_text.view();
        // The same test as in_window, made on the texts and instants just computed.
        const bool keep = data.all_day ? (start_view < to_text && end_view > from_text)
                                       : (local_day_of(*start_ms, zone) < to &&
                                          local_day_of(*end_ms - 1, zone) >= from);
        if (keep) {
          OccurrenceRef& o = result.emplace_back();
          o.event = &event;
          o.set_span(start_view, end_view);
          o.start_ms = start_ms;
          o.end_ms = end_ms;
        }
      }
      return more;
    };
    for_each_rule_day(rule, start_day, first, last, visit);
  }
  // Taken before the replacements are appended. collect_occurrences uses it as the border between
  // entries already filtered and those it must still test.
  const size_t series_count = result.size() - begin;

  // Replacements are placed by their own times, so an occurrence moved into the window appears
  // although its original day lies outside. They are added even when the series is left out or its
  // rule is beyond the limits.
  for (const Exception& exception : event.exceptions) {
    if (!exception.data) continue;
    auto span = resolve_event_span(*exception.data);
    if (!span) {
      // Takes back the series occurrences of this event too, leaving `result` as it was on entry.
      result.resize(begin);
      return std::unexpected(span.error());
    }
    if (!in_window(*exception.data, span->start_ms, span->end_ms, from, to, from_text, to_text,
                   zone)) {
      continue;
    }
    OccurrenceRef& o = result.emplace_back();
    o.event = &event;
    // No span is set: with a replacement present, the accessors read the texts from the exception.
    o.replacement = &exception;
    o.start_ms = span->start_ms;
    o.end_ms = span->end_ms;
  }
  return series_count;
}

Occurrence to_occurrence(const OccurrenceRef& ref) {
  Occurrence o;
  o.event_id = ref.event->id;
  o.original_start = std::string(ref.original_start());
  o.data = ref.data();
  // A series occurrence copied the event's data, whose times are those of the first occurrence, so
  // they are overwritten. A replacement's data already has its own.
  if (ref.replacement == nullptr) {
    o.data.start = std::string(ref.start());
    o.data.end = std::string(ref.end());
  }
  o.start_ms = ref.start_ms;
  o.end_ms = ref.end_ms;
  return o;
}

Checked<> validate_occurrence(const CalendarEvent& event, std::string_view original_start) {
  if (!event.data.recurrence) return std::unexpected(Code::kInvalidRecurrence);
  auto original = parse_event_time(original_start, event.data.all_day);
  if (!original) return std::unexpected(original.error());
  const CivilDay day(*original);
  auto zone = lookup_zone(event.data.time_zone);
  if (!zone) return std::unexpected(Code::kInvalidTimeZone);
  // The copy leaves the exceptions out, so an occurrence that was deleted or replaced before is
  // still found.
  CalendarEvent series;
  series.id = event.id;
  series.revision = event.revision;
  series.data = event.data;
  // One day in the event's own zone is enough, since the wanted occurrence starts on it. A longer
  // occurrence from an earlier day may come back as well, so the start text decides: 09:30 does
  // not match a series at 09:00.
  auto occurrences = expand_occurrences(series, day, day + 1, *zone);
  if (!occurrences) return std::unexpected(occurrences.error());
  for (const Occurrence& o : *occurrences) {
    if (o.original_start == original_start) return {};
  }
  return std::unexpected(Code::kInvalidOccurrence);
}

void sort_calendar_events(std::vector<OccurrenceRef>& occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const OccurrenceRef& a, const OccurrenceRef& b) {
                     // The texts are compared as bytes, so the order follows the local times as
                     // written, not the instants. A bare date is a prefix of the date-times of its
                     // day and sorts before them.
                     if (const int c = a.start().compare(b.start()); c != 0) return c < 0;
                     return a.event->id < b.event->id;
                   });
}

void sort_calendar_events(std::vector<Occurrence>& occurrences) {
  // Sorting positions and moving each record once is much cheaper than moving the records
  // themselves through the merge passes.
  std::vector<uint32_t> order(occurrences.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const Occurrence& a = occurrences[x];
    const Occurrence& b = occurrences[y];
    if (const int c = a.data.start.compare(b.data.start); c != 0) return c < 0;
    return a.event_id < b.event_id;
  });
  std::vector<Occurrence> sorted;
  sorted.reserve(occurrences.size());
  // Each position occurs once in `order`, so no record is read after it was moved out.
  for (uint32_t i : order) sorted.push_back(std::move(occurrences[i]));
  occurrences = std::move(sorted);
}

}  // namespace quillet::calendar
