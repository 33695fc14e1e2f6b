#include "models/calendar/query.h"

#include <algorithm>
#include <optional>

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

std::expected<std::vector<Occurrence>, QueryFailure> collect_occurrences(
    const std::vector<std::string>& bodies, const std::vector<std::string>& visible_calendars,
    const QueryWindow& window, std::string_view needle) {
  std::vector<Occurrence> result;
  auto visible = [&](const std::string& id) {
    return std::find(visible_calendars.begin(), visible_calendars.end(), id) != visible_calendars.end();
  };
  auto matches = [&](const EventData& data) { return needle.empty() || contains_needle(data, needle); };
  for (const std::string& body : bodies) {
    auto event = parse_calendar_event(body);
    if (!event) return std::unexpected(QueryFailure{Code::kStorage, event.error()});
    // Every series occurrence carries the event's own calendar and texts, so the filters decide
    // for all of them at once; replacements carry their own and are tested one by one.
    const bool series_pass = visible(event->data.calendar_id) && matches(event->data);
    const size_t begin = result.size();
    auto series_count = append_occurrences(*event, window.from, window.to, window.zone,
                                           series_pass ? Series::kInclude : Series::kLeaveOut, result);
    if (!series_count) return std::unexpected(QueryFailure{series_count.error(), {}});
    size_t kept = begin + *series_count;
    for (size_t i = kept; i < result.size(); ++i) {
      if (!visible(result[i].data.calendar_id) || !matches(result[i].data)) continue;
      if (i != kept) result[kept] = std::move(result[i]);
      ++kept;
    }
    result.resize(kept);
    if (result.size() > kMaxAnswerOccurrences) return std::unexpected(QueryFailure{Code::kTooMany, {}});
  }
  sort_calendar_events(result);
  return result;
}

}  // namespace quillet::calendar
