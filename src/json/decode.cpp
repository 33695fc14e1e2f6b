#include "json/decode.h"

#include <limits>
#include <set>

namespace quillet::json {
namespace {

// Integers as the parser classified them: nlohmann keeps "1.0" and "1e3" as floats, so a float
// is never an integer here.
std::optional<int64_t> as_signed(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(u);
    }
  }
  return std::nullopt;
}

template <class T>
Decoded<T> integer_in_range(const Json& v, const char* what) {
  auto fail = [&] { return std::unexpected(std::string("expected ") + what + ", found " + describe(v)); };
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return fail();
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto s = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (s < 0 || static_cast<uint64_t>(s) > std::numeric_limits<T>::max()) return fail();
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) return fail();
    }
    return static_cast<T>(s);
  }
  return fail();
}

}  // namespace

namespace {

template <class J>
std::expected<J, ParseError> parse_strict_as(std::string_view text) {
  // One set of seen keys per open object; the parser callback sees keys in document order.
  std::vector<std::set<std::string>> open_objects;
  std::string repeated;
  auto callback = [&](int /*depth*/, typename J::parse_event_t event, J& parsed) {
    switch (event) {
      case J::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case J::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case J::parse_event_t::key:
        if (!open_objects.empty() && repeated.empty()) {
          auto key = parsed.template get<std::string>();
          if (!open_objects.back().insert(key).second) repeated = std::move(key);
        }
        break;
      default:
        break;
    }
    return true;
  };
  J value = J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(ParseError{"invalid JSON text", {}});
  if (!repeated.empty()) {
    return std::unexpected(ParseError{"duplicate field `" + repeated + "`", repeated});
  }
  return value;
}

}  // namespace

std::expected<Json, ParseError> parse_strict(std::string_view text) { return parse_strict_as<Json>(text); }

std::expected<OrderedJson, ParseError> parse_strict_ordered(std::string_view text) {
  return parse_strict_as<OrderedJson>(text);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return value.dump();
    default:
      return "an unknown value";
  }
}

Decoded<bool> Decode<bool>::from(const Json& v) {
  if (!v.is_boolean()) return std::unexpected("expected a boolean, found " + describe(v));
  return v.get<bool>();
}

Decoded<std::string> Decode<std::string>::from(const Json& v) {
  if (!v.is_string()) return std::unexpected("expected a string, found " + describe(v));
  return v.get<std::string>();
}

Decoded<int64_t> Decode<int64_t>::from(const Json& v) {
  if (auto s = as_signed(v)) return *s;
  return std::unexpected("expected a signed 64-bit integer, found " + describe(v));
}

Decoded<uint64_t> Decode<uint64_t>::from(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::unexpected("expected an unsigned 64-bit integer, found " + describe(v));
}

Decoded<uint8_t> Decode<uint8_t>::from(const Json& v) {
  return integer_in_range<uint8_t>(v, "an integer from 0 to 255");
}

Decoded<int32_t> Decode<int32_t>::from(const Json& v) {
  return integer_in_range<int32_t>(v, "a signed 32-bit integer");
}

Decoded<uint32_t> Decode<uint32_t>::from(const Json& v) {
  return integer_in_range<uint32_t>(v, "an unsigned 32-bit integer");
}

Decoded<double> Decode<double>::from(const Json& v) {
  if (!v.is_number()) return std::unexpected("expected a number, found " + describe(v));
  return v.get<double>();
}

Decoded<RecordReader> RecordReader::open(const Json& value, std::string_view type_name) {
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected("expected an object or a sequence, found " + describe(value));
  }
  return RecordReader(value, type_name);
}

const Json* RecordReader::next_slot(std::string_view key) {
  if (m_value->is_object()) {
    auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
  }
  if (m_position >= m_value->size()) {
    ++m_position;
    return nullptr;
  }
  return &(*m_value)[m_position++];
}

Decoded<void> RecordReader::finish() const {
  if (m_value->is_array() && m_value->size() > m_position) {
    return std::unexpected("expected " + std::to_string(m_position) + " elements, found " +
                           std::to_string(m_value->size()));
  }
  return {};
}

std::string Args::failure(std::string_view key, std::string_view reason) const {
  return "command `" + m_command + "`: argument `" + std::string(key) + "`: " + std::string(reason);
}

}  // namespace quillet::json
