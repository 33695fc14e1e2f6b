#include "models/calendar/query.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "models/calendar/local_time.h"
#include "models/calendar/text.h"

namespace quillet::calendar {
namespace {

// Whether the title, description or location, lowercased, holds the needle; the fields are
// tried in that order and the first match decides.
bool contains_needle(const EventData& data, std::string_view needle) {
  for (const std::string* field : {&data.title, &data.description, &data.location}) {
    if (to_lower(*field).find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string search_needle(std::string_view search) { return to_lower(trim_white_space(search)); }

std::expected<QueryAnswer, QueryFailure> collect_occurrences(
    const std::vector<std::string>& bodies, const std::vector<std::string>& visible_calendars,
    const QueryWindow& window, std::string_view needle) {
  QueryAnswer answer;
  // Reserved whole: the occurrences point into this list.
  answer.events.reserve(bodies.size());
  std::vector<OccurrenceRef>& result = answer.occurrences;
  result.reserve(std::min(kMaxAnswerOccurrences + 1, bodies.size() * 8));
  auto visible = [&](const std::string& id) {
    return std::find(visible_calendars.begin(), visible_calendars.end(), id) !=
           visible_calendars.end();
  };
  auto matches = [&](const EventData& data) {
    return needle.empty() || contains_needle(data, needle);
  };
  // Events share a handful of zones: each name is looked up once per query.
  std::vector<std::pair<std::string, std::optional<absl::TimeZone>>> zones;
  auto own_zone = [&](const std::string& name) -> const std::optional<absl::TimeZone>& {
    for (const auto& [known, zone] : zones) {
      if (known == name) return zone;
    }
    return zones.emplace_back(name, lookup_zone(name)).second;
  };
  for (const std::string& body : bodies) {
    auto parsed = parse_calendar_event(body);
    if (!parsed) return std::unexpected(QueryFailure{Code::kStorage, parsed.error()});
    const CalendarEvent& event = answer.events.emplace_back(std::move(*parsed));
    // Every series occurrence carries the event's own calendar and texts, so the filters decide
    // for all of them at once; replacements carry their own and are tested one by one.
    const bool series_pass = visible(event.data.calendar_id) && matches(event.data);
    const size_t begin = result.size();
    const auto& zone = own_zone(event.data.time_zone);
    auto series_count =
        append_occurrence_refs(event, window.from, window.to, window.zone,
                               series_pass ? Series::kInclude : Series::kLeaveOut, result, &zone);
    if (!series_count) return std::unexpected(QueryFailure{series_count.error(), {}});
    size_t kept = begin + *series_count;
    for (size_t i = kept; i < result.size(); ++i) {
      if (!visible(result[i].data().calendar_id) || !matches(result[i].data())) continue;
      if (i != kept) result[kept] = result[i];
      ++kept;
    }
    result.resize(kept);
    if (result.size() > kMaxAnswerOccurrences)
      return std::unexpected(QueryFailure{Code::kTooMany, {}});
  }
  sort_calendar_events(result);
  return answer;
}

}  // namespace quillet::calendar
