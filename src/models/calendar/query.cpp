#include "models/calendar/query.h"

#include <algorithm>
#include <array>
#include <optional>

#include "models/calendar/text.h"

namespace quillet::calendar {
namespace {

// The lowercased searchable fields of one `EventData`, made on first use: every series
// occurrence shares its event's texts, so they are lowercased once per event.
class SearchFields {
 public:
  explicit SearchFields(const EventData& data) : m_data(data) {}

  bool contains(std::string_view needle) {
    if (!m_lowered) m_lowered = {to_lower(m_data.title), to_lower(m_data.description), to_lower(m_data.location)};
    for (const std::string& field : *m_lowered) {
      if (field.find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  const EventData& m_data;
  std::optional<std::array<std::string, 3>> m_lowered;
};

}  // namespace

std::string search_needle(std::string_view search) { return to_lower(trim_white_space(search)); }

std::expected<std::vector<Occurrence>, QueryFailure> collect_occurrences(
    const std::vector<std::string>& bodies, const std::vector<std::string>& visible_calendars,
    const QueryWindow& window, std::string_view needle) {
  std::vector<Occurrence> result;
  auto visible = [&](const std::string& id) {
    return std::find(visible_calendars.begin(), visible_calendars.end(), id) != visible_calendars.end();
  };
  for (const std::string& body : bodies) {
    auto event = parse_calendar_event(body);
    if (!event) return std::unexpected(QueryFailure{Code::kStorage, event.error()});
    auto occurrences = expand_occurrences(*event, window.from, window.to, window.zone);
    if (!occurrences) return std::unexpected(QueryFailure{occurrences.error(), {}});
    SearchFields series_fields(event->data);
    for (Occurrence& o : *occurrences) {
      if (!visible(o.data.calendar_id)) continue;
      if (!needle.empty()) {
        // A series occurrence carries the event's own texts; a replacement its exception's.
        const bool own_texts = o.data.title == event->data.title &&
                               o.data.description == event->data.description &&
                               o.data.location == event->data.location;
        if (own_texts ? !series_fields.contains(needle) : !SearchFields(o.data).contains(needle)) continue;
      }
      result.push_back(std::move(o));
    }
    if (result.size() > kMaxAnswerOccurrences) return std::unexpected(QueryFailure{Code::kTooMany, {}});
  }
  sort_calendar_events(result);
  return result;
}

}  // namespace quillet::calendar
