#include "models/calendar/records.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>
#include <utility>

#include "json/build.h"
#include "runtime/result.h"

namespace quillet::calendar {
namespace {

using Json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

// ---------------------------------------------------------------------------------------------
// Writing

void write_key(std::string& out, std::string_view key, bool first) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void write_recurrence(std::string& out, const Recurrence& r) {
  out.push_back('{');
  write_key(out, "frequency", true);
  write_json_string(out, frequency_text(r.frequency));
  write_key(out, "interval", false);
  out.append(std::to_string(r.interval));
  write_key(out, "weekdays", false);
  out.push_back('[');
  for (size_t i = 0; i < r.weekdays.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(std::to_string(r.weekdays[i]));
  }
  out.push_back(']');
  write_key(out, "until", false);
  if (r.until) {
    write_json_string(out, *r.until);
  } else {
    out.append("null");
  }
  write_key(out, "count", false);
  out.append(r.count ? std::to_string(*r.count) : std::string("null"));
  out.push_back('}');
}

json::Ordered recurrence_value(const Recurrence& r) {
  json::Ordered value = json::object_of(5);
  json::put(value, "frequency", std::string(frequency_text(r.frequency)));
  json::put(value, "interval", r.interval);
  json::Ordered weekdays = json::array_of(r.weekdays.size());
  for (uint32_t day : r.weekdays) json::push(weekdays, day);
  json::put(value, "weekdays", std::move(weekdays));
  json::put(value, "until", json::or_null(r.until));
  json::put(value, "count", json::or_null(r.count));
  return value;
}

// ---------------------------------------------------------------------------------------------
// Reading

// Repeated keys of the raw text, as (path of the object, key). A parsed value keeps one value
// per key, so only the text reader can see them; it records them and the record readers refuse
// the ones that are record keys.
using RepeatedKeys = std::set<std::pair<std::string, std::string>>;

void append_segment(std::string& path, std::string_view segment) {
  path.push_back('/');
  for (char c : segment) {
    if (c == '~') {
      path.append("~0");
    } else if (c == '/') {
      path.append("~1");
    } else {
      path.push_back(c);
    }
  }
}

// Builds the value while noting repeated keys with the path of their object.
class TrackingSax {
 public:
  explicit TrackingSax(Json& root) : m_dom(root, /*allow_exceptions=*/false) {}

  bool null() { return value_done(m_dom.null()); }
  bool boolean(bool v) { return value_done(m_dom.boolean(v)); }
  bool number_integer(Json::number_integer_t v) { return value_done(m_dom.number_integer(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return value_done(m_dom.number_unsigned(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return value_done(m_dom.number_float(v, s));
  }
  bool string(Json::string_t& v) { return value_done(m_dom.string(v)); }
  bool binary(Json::binary_t& v) { return value_done(m_dom.binary(v)); }

  bool start_object(std::size_t n) {
    m_frames.push_back(Frame{false, 0, {}, m_keys.size(), nullptr});
    return m_dom.start_object(n);
  }
  bool key(Json::string_t& k) {
    Frame& frame = m_frames.back();
    if (seen(frame, k)) {
      std::string path;
      for (size_t i = 0; i + 1 < m_frames.size(); ++i) {
        append_segment(path,
                       m_frames[i].array ? std::to_string(m_frames[i].index) : m_frames[i].key);
      }
      repeated.emplace(std::move(path), k);
    }
    frame.key = k;
    return m_dom.key(k);
  }
  bool end_object() {
    m_keys.resize(m_frames.back().keys_begin);
    m_frames.pop_back();
    return value_done(m_dom.end_object());
  }
  bool start_array(std::size_t n) {
    m_frames.push_back(Frame{true, 0, {}, m_keys.size(), nullptr});
    return m_dom.start_array(n);
  }
  bool end_array() {
    m_frames.pop_back();
    return value_done(m_dom.end_array());
  }
  template <class E>
  bool parse_error(std::size_t position, const std::string& token, const E& error) {
    m_dom.parse_error(position, token, error);
    message = error.what();
    return false;
  }

  RepeatedKeys repeated;
  std::string message;

 private:
  struct Frame {
    bool array;
    size_t index;
    std::string key;
    // The object's keys so far are m_keys[keys_begin..]; a large object also gets a set.
    size_t keys_begin;
    std::unique_ptr<std::unordered_set<std::string>> many;
  };

  // Notes `k` in the frame's keys; answers whether it was there already.
  bool seen(Frame& frame, const std::string& k) {
    constexpr size_t kLinearKeys = 32;
    if (frame.many) return !frame.many->insert(k).second;
    for (size_t i = frame.keys_begin; i < m_keys.size(); ++i) {
      if (m_keys[i] == k) return true;
    }
    m_keys.push_back(k);
    if (m_keys.size() - frame.keys_begin > kLinearKeys) {
      frame.many = std::make_unique<std::unordered_set<std::string>>(
          m_keys.begin() + static_cast<ptrdiff_t>(frame.keys_begin), m_keys.end());
    }
    return false;
  }

  bool value_done(bool ok) {
    if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().index;
    return ok;
  }

  nlohmann::detail::json_sax_dom_parser<Json> m_dom;
  std::vector<Frame> m_frames;
  std::vector<std::string> m_keys;
};

// Where a value sits in the text, for the repeated-key check; no tracking for values that did
// not come from text or whose text repeated no key.
struct Place {
  const RepeatedKeys* repeated = nullptr;
  std::string path;

  Place child(std::string_view segment) const {
    Place next{repeated, {}};
    if (repeated != nullptr) {
      next.path = path;
      append_segment(next.path, segment);
    }
    return next;
  }
};

std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + kind_of(v) + ", expected " + std::string(expected);
}

// The fields of one record in object or array form.
class Fields {
 public:
  static Read<Fields> open(const Json& value, std::string_view name, size_t count,
                           const Place& place) {
    const std::string record = "struct " + std::string(name);
    if (value.is_array()) {
      if (value.size() != count) {
        return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                               record + " with " + std::to_string(count) + " elements");
      }
    } else if (!value.is_object()) {
      return std::unexpected(invalid_type(value, record));
    }
    return Fields(value, place);
  }

  // The value of the next field in declaration order: null when the object lacks the key.
  Read<const Json*> next(std::string_view key) {
    if (m_value.is_array()) return &m_value[m_index++];
    if (m_place.repeated != nullptr &&
        m_place.repeated->count({m_place.path, std::string(key)}) > 0) {
      return std::unexpected("duplicate field `" + std::string(key) + "`");
    }
    auto it = m_value.find(key);
    return it == m_value.end() ? nullptr : &*it;
  }

  Place place_of(std::string_view key) const {
    if (m_place.repeated == nullptr) return Place{};
    return m_value.is_array() ? m_place.child(std::to_string(m_index - 1)) : m_place.child(key);
  }

 private:
  Fields(const Json& value, const Place& place) : m_value(value), m_place(place) {}

  const Json& m_value;
  const Place& m_place;
  size_t m_index = 0;
};

template <class T>
using FieldReader = Read<T> (*)(const Json&, const Place&);

// A required field (absent fails) or an optional one (absent or null is none).
template <class T>
Read<T> required(Fields& fields, std::string_view key, FieldReader<T> reader) {
  auto slot = fields.next(key);
  if (!slot) return std::unexpected(slot.error());
  if (*slot == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
  auto value = reader(**slot, fields.place_of(key));
  if (!value) return std::unexpected("field `" + std::string(key) + "`: " + value.error());
  return value;
}

template <class T>
Read<std::optional<T>> optional(Fields& fields, std::string_view key, FieldReader<T> reader) {
  auto slot = fields.next(key);
  if (!slot) return std::unexpected(slot.error());
  if (*slot == nullptr || (*slot)->is_null()) return std::optional<T>{};
  auto value = reader(**slot, fields.place_of(key));
  if (!value) return std::unexpected("field `" + std::string(key) + "`: " + value.error());
  return std::optional<T>(std::move(*value));
}

Read<std::string> read_text(const Json& v, const Place&) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const Json& v, const Place&) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<int64_t> read_i64(const Json& v, const Place&) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    return v.get<int64_t>();
  }
  return std::unexpected(invalid_type(v, "i64"));
}

Read<uint32_t> read_u32(const Json& v, const Place&) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(u);
  } else if (v.is_number_integer()) {
    const auto s = v.get<int64_t>();
    if (s >= 0 && s <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(s);
  }
  return std::unexpected(invalid_type(v, "u32"));
}

Read<Frequency> read_frequency(const Json& v, const Place&) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a frequency"));
  const auto& word = v.get_ref<const std::string&>();
  if (word == "daily") return Frequency::kDaily;
  if (word == "weekly") return Frequency::kWeekly;
  if (word == "monthly") return Frequency::kMonthly;
  if (word == "yearly") return Frequency::kYearly;
  return std::unexpected("unknown variant " + v.dump() +
                         ", expected one of `daily`, `weekly`, `monthly`, `yearly`");
}

template <class T, FieldReader<T> Item>
Read<std::vector<T>> read_list(const Json& v, const Place& place) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto item = Item(v[i], place.repeated != nullptr ? place.child(std::to_string(i)) : Place{});
    if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

Read<Recurrence> read_recurrence(const Json& v, const Place& place) {
  auto fields = TRY(Fields::open(v, "Recurrence", 5, place));
  Recurrence r;
  r.frequency = TRY(required<Frequency>(fields, "frequency", read_frequency));
  r.interval = TRY(required<uint32_t>(fields, "interval", read_u32));
  r.weekdays =
      TRY((required<std::vector<uint32_t>>(fields, "weekdays", read_list<uint32_t, read_u32>)));
  r.until = TRY(optional<std::string>(fields, "until", read_text));
  r.count = TRY(optional<uint32_t>(fields, "count", read_u32));
  return r;
}

Read<EventData> read_event_data_at(const Json& v, const Place& place) {
  auto fields = TRY(Fields::open(v, "EventData", 9, place));
  EventData d;
  d.calendar_id = TRY(required<std::string>(fields, "calendarId", read_text));
  d.title = TRY(required<std::string>(fields, "title", read_text));
  d.description = TRY(required<std::string>(fields, "description", read_text));
  d.location = TRY(required<std::string>(fields, "location", read_text));
  d.start = TRY(required<std::string>(fields, "start", read_text));
  d.end = TRY(required<std::string>(fields, "end", read_text));
  d.all_day = TRY(required<bool>(fields, "allDay", read_bool));
  d.time_zone = TRY(required<std::string>(fields, "timeZone", read_text));
  d.recurrence = TRY(optional<Recurrence>(fields, "recurrence", read_recurrence));
  return d;
}

Read<Exception> read_exception(const Json& v, const Place& place) {
  auto fields = TRY(Fields::open(v, "Exception", 2, place));
  Exception e;
  e.original_start = TRY(required<std::string>(fields, "originalStart", read_text));
  e.data = TRY(optional<EventData>(fields, "data", read_event_data_at));
  return e;
}

Read<CalendarEvent> read_calendar_event(const Json& v, const Place& place) {
  auto fields = TRY(Fields::open(v, "CalendarEvent", 4, place));
  CalendarEvent event;
  event.id = TRY(required<std::string>(fields, "id", read_text));
  event.revision = TRY(required<int64_t>(fields, "revision", read_i64));
  event.data = TRY(required<EventData>(fields, "data", read_event_data_at));
  event.exceptions = TRY((required<std::vector<Exception>>(fields, "exceptions",
                                                           read_list<Exception, read_exception>)));
  return event;
}

Read<Calendar> read_calendar_at(const Json& v, const Place& place) {
  auto fields = TRY(Fields::open(v, "Calendar", 4, place));
  Calendar c;
  c.id = TRY(required<std::string>(fields, "id", read_text));
  c.name = TRY(required<std::string>(fields, "name", read_text));
  c.color = TRY(required<std::string>(fields, "color", read_text));
  c.visible = TRY(required<bool>(fields, "visible", read_bool));
  return c;
}

}  // namespace

std::string_view frequency_text(Frequency frequency) {
  switch (frequency) {
    case Frequency::kDaily:
      return "daily";
    case Frequency::kWeekly:
      return "weekly";
    case Frequency::kMonthly:
      return "monthly";
    case Frequency::kYearly:
      return "yearly";
  }
  return "daily";
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write_json(std::string& out, const Calendar& calendar) {
  out.push_back('{');
  write_key(out, "id", true);
  write_json_string(out, calendar.id);
  write_key(out, "name", false);
  write_json_string(out, calendar.name);
  write_key(out, "color", false);
  write_json_string(out, calendar.color);
  write_key(out, "visible", false);
  out.append(calendar.visible ? "true" : "false");
  out.push_back('}');
}

void write_json(std::string& out, const EventData& data) {
  out.push_back('{');
  write_key(out, "calendarId", true);
  write_json_string(out, data.calendar_id);
  write_key(out, "title", false);
  write_json_string(out, data.title);
  write_key(out, "description", false);
  write_json_string(out, data.description);
  write_key(out, "location", false);
  write_json_string(out, data.location);
  write_key(out, "start", false);
  write_json_string(out, data.start);
  write_key(out, "end", false);
  write_json_string(out, data.end);
  write_key(out, "allDay", false);
  out.append(data.all_day ? "true" : "false");
  write_key(out, "timeZone", false);
  write_json_string(out, data.time_zone);
  write_key(out, "recurrence", false);
  if (data.recurrence) {
    write_recurrence(out, *data.recurrence);
  } else {
    out.append("null");
  }
  out.push_back('}');
}

void write_json(std::string& out, const CalendarEvent& event) {
  out.push_back('{');
  write_key(out, "id", true);
  write_json_string(out, event.id);
  write_key(out, "revision", false);
  out.append(std::to_string(event.revision));
  write_key(out, "data", false);
  write_json(out, event.data);
  write_key(out, "exceptions", false);
  out.push_back('[');
  for (size_t i = 0; i < event.exceptions.size(); ++i) {
    const Exception& e = event.exceptions[i];
    if (i > 0) out.push_back(',');
    out.push_back('{');
    write_key(out, "originalStart", true);
    write_json_string(out, e.original_start);
    write_key(out, "data", false);
    if (e.data) {
      write_json(out, *e.data);
    } else {
      out.append("null");
    }
    out.push_back('}');
  }
  out.push_back(']');
  out.push_back('}');
}

std::string serialize_calendar_event(const CalendarEvent& event) {
  std::string out;
  out.reserve(256 + event.data.description.size());
  write_json(out, event);
  return out;
}

json::Ordered to_json_value(const Calendar& calendar) {
  json::Ordered value = json::object_of(4);
  json::put(value, "id", calendar.id);
  json::put(value, "name", calendar.name);
  json::put(value, "color", calendar.color);
  json::put(value, "visible", calendar.visible);
  return value;
}

namespace {

// Copies from an lvalue record, moves the texts out of an rvalue one (query answers).
template <class D>
json::Ordered event_data_value(D&& data, const std::string_view* start = nullptr,
                               const std::string_view* end = nullptr) {
  auto text = [](auto&& field) -> json::Ordered {
    if constexpr (std::is_rvalue_reference_v<D&&>) {
      return json::Ordered(std::move(field));
    } else {
      return json::Ordered(field);
    }
  };
  json::Ordered value = json::object_of(9);
  json::put(value, "calendarId", text(data.calendar_id));
  json::put(value, "title", text(data.title));
  json::put(value, "description", text(data.description));
  json::put(value, "location", text(data.location));
  json::put(value, "start", start != nullptr ? json::Ordered(*start) : text(data.start));
  json::put(value, "end", end != nullptr ? json::Ordered(*end) : text(data.end));
  json::put(value, "allDay", data.all_day);
  json::put(value, "timeZone", text(data.time_zone));
  json::put(value, "recurrence",
            data.recurrence ? recurrence_value(*data.recurrence) : json::Ordered(nullptr));
  return value;
}

}  // namespace

json::Ordered to_json_value(const EventData& data) { return event_data_value(data); }
json::Ordered to_json_value(EventData&& data) { return event_data_value(std::move(data)); }
json::Ordered to_json_value(const EventData& data, std::string_view start, std::string_view end) {
  return event_data_value(data, &start, &end);
}

json::Ordered to_json_value(const CalendarEvent& event) {
  json::Ordered value = json::object_of(4);
  json::put(value, "id", event.id);
  json::put(value, "revision", event.revision);
  json::put(value, "data", to_json_value(event.data));
  json::Ordered exceptions = json::array_of(event.exceptions.size());
  for (const Exception& e : event.exceptions) {
    json::Ordered item = json::object_of(2);
    json::put(item, "originalStart", e.original_start);
    json::put(item, "data", e.data ? to_json_value(*e.data) : json::Ordered(nullptr));
    json::push(exceptions, std::move(item));
  }
  json::put(value, "exceptions", std::move(exceptions));
  return value;
}

std::expected<CalendarEvent, std::string> parse_calendar_event(std::string_view text) {
  Json root;
  TrackingSax sax(root);
  if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                       /*strict=*/true)) {
    return std::unexpected(sax.message.empty() ? std::string("invalid JSON text") : sax.message);
  }
  Place place{sax.repeated.empty() ? nullptr : &sax.repeated, {}};
  return read_calendar_event(root, place);
}

std::expected<Calendar, std::string> read_calendar(const nlohmann::json& value) {
  return read_calendar_at(value, Place{});
}

std::expected<EventData, std::string> read_event_data(const nlohmann::json& value) {
  return read_event_data_at(value, Place{});
}

}  // namespace quillet::calendar
