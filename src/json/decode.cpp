/*
 * Parses JSON with a depth limit and repeated-key detection, then decodes values into C++ types
 * with readable errors. Text passes a bracket scan first, then a SAX handler that builds the value
 * and records repeats. The strict parsers reject the first repeat, while parse_noting_repeats ties
 * repeats to objects in the result, so that RecordReader can refuse one when that field is read.
 * RecordReader takes a record as an object by key or as an array by position, which makes the
 * order of reads significant.
 */
#include "json/decode.h"

#include <limits>
#include <memory>
#include <unordered_set>

namespace quillet::json {
namespace {

// Integers as the parser classified them: nlohmann keeps "1.0" and "1e3" as floats, so a float
// is never an integer here.
std::optional<int64_t> as_signed(const Json& v) {
  // nlohmann's is_number_integer is also true for unsigned values, so those are excluded here and
  // range-checked below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // 9223372036854775807 passes; one more has no signed form and gives none.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(u);
    }
  }
  return std::nullopt;
}

// Narrows to T without wrapping: for uint8_t, 255 passes while 256 and -1 fail. The phrase in
// `what` completes the error message.
template <class T>
Decoded<T> integer_in_range(const Json& v, const char* what) {
  auto fail = [&] {
    return std::unexpected(std::string("expected ") + what + ", found " + describe(v));
  };
  // Must come before the is_number_integer test, which unsigned values would pass as well.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return fail();
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto s = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested first, because a negative value cast to uint64_t would become a huge
      // positive one.
      if (s < 0 || static_cast<uint64_t>(s) > std::numeric_limits<T>::max()) return fail();
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) return fail();
    }
    return static_cast<T>(s);
  }
  return fail();
}

}  // namespace

// Counts brackets without checking that they pair up; malformed text is left to the parser. With a
// limit of 2, "[[1]]" passes and "[[[1]]]" fails at the third bracket.
bool json_depth_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the unsigned depth below zero, where it would wrap
        // to a huge number.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::string too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {

// One step from a value to a member: an array position or an object key.
struct PathStep {
  // Selects which of the two fields below applies: index for an array, key for an object.
  bool in_array;
  size_t index;
  std::string key;
};

// A repeated key as the parser met it: the path of its object and the key.
struct Repeat {
  std::vector<PathStep> path;
  std::string key;
};

// Builds the value (nlohmann's own builder) while noting the keys an object repeats, with the
// path of the object. Paths are only spelt out for a repeat, which valid input never has.
template <class J>
class NotingSax {
 public:
  // The builder writes into `root` by reference, so `root` must outlive this handler. With
  // exceptions off, a syntax error ends the parse with false instead of a throw.
  explicit NotingSax(J& root) : m_dom(root, /*allow_exceptions=*/false) {}

  bool null() { return value_done(m_dom.null()); }
  bool boolean(bool v) { return value_done(m_dom.boolean(v)); }
  bool number_integer(typename J::number_integer_t v) {
    return value_done(m_dom.number_integer(v));
  }
  bool number_unsigned(typename J::number_unsigned_t v) {
    return value_done(m_dom.number_unsigned(v));
  }
  bool number_float(typename J::number_float_t v, const typename J::string_t& s) {
    return value_done(m_dom.number_float(v, s));
  }
  bool string(typename J::string_t& v) { return value_done(m_dom.string(v)); }
  bool binary(typename J::binary_t& v) { return value_done(m_dom.binary(v)); }

  bool start_object(std::size_t n) {
    // keys_begin marks where this object's keys will start in the shared m_keys, which works as a
    // stack across nested objects.
    m_frames.push_back(Frame{false, 0, {}, m_keys.size(), nullptr});
    return m_dom.start_object(n);
  }
  bool key(typename J::string_t& k) {
    Frame& frame = m_frames.back();
    if (seen(frame, k)) {
      Repeat repeat{{}, k};
      // The last frame is the object holding the repeat, so the path stops before it. In
      // {"a":[1,{"b":1,"b":2}]} the path is key "a", then index 1, and the repeated key is "b".
      for (size_t i = 0; i + 1 < m_frames.size(); ++i) {
        repeat.path.push_back(PathStep{m_frames[i].array, m_frames[i].index, m_frames[i].key});
      }
      repeats.push_back(std::move(repeat));
    }
    // Remembered because a repeat inside the coming value needs it as a step of its path.
    frame.key = k;
    return m_dom.key(k);
  }
  bool end_object() {
    // Removes this object's keys, so the enclosing object's range in m_keys again holds its own
    // keys and nothing else.
    m_keys.resize(m_frames.back().keys_begin);
    // Popped before value_done, which must advance the index of the enclosing array, not of the
    // container just closed.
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
    return false;
  }

  // In document order.
  std::vector<Repeat> repeats;

 private:
  // One open container. The index is the position of the array element being read, and the key is
  // the last one met in an object.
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
    // Small objects are searched linearly. The 33rd distinct key moves them all into a set, and
    // later keys go there and no longer into m_keys.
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

  // Called after each complete value, nested containers included, so the index of an enclosing
  // array points at the next element.
  bool value_done(bool ok) {
    if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().index;
    return ok;
  }

  nlohmann::detail::json_sax_dom_parser<J> m_dom;
  std::vector<Frame> m_frames;
  std::vector<std::string> m_keys;
};

template <class J>
std::expected<J, ParseError> parse_noting(std::string_view text, std::vector<Repeat>& repeats) {
  // Done before the parser builds anything, so text that is nested too deep costs one scan.
  if (!json_depth_within(text)) return std::unexpected(ParseError{too_deep_text(), {}});
  J value;
  NotingSax<J> sax(value);
  // Strict mode also refuses anything but whitespace after the value.
  if (!J::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                    /*strict=*/true)) {
    return std::unexpected(ParseError{"invalid JSON text", {}});
  }
  // Handed over on success only; after a failure the caller's list is unchanged.
  repeats = std::move(sax.repeats);
  return value;
}

template <class J>
std::expected<J, ParseError> parse_strict_as(std::string_view text) {
  std::vector<Repeat> repeats;
  auto value = parse_noting<J>(text, repeats);
  if (value && !repeats.empty()) {
    // Repeats are in document order, so the error names the first one met.
    const std::string& key = repeats.front().key;
    return std::unexpected(ParseError{"duplicate field `" + key + "`", key});
  }
  return value;
}

// The object a path leads to in the finished value; null where it leads nowhere (a repeated key
// of an outer object kept a later value).
const Json* object_at(const Json& root, const std::vector<PathStep>& path) {
  // Follows the path in the finished value, where a later duplicate may have replaced what was
  // there. In {"a":{"b":1,"b":2},"a":5} the path to the object with "b" now ends at 5, so the
  // answer is null.
  const Json* at = &root;
  for (const PathStep& step : path) {
    if (step.in_array) {
      if (!at->is_array() || step.index >= at->size()) return nullptr;
      at = &(*at)[step.index];
    } else {
      if (!at->is_object()) return nullptr;
      auto it = at->find(step.key);
      if (it == at->end()) return nullptr;
      at = &*it;
    }
  }
  return at->is_object() ? at : nullptr;
}

}  // namespace

std::expected<Json, ParseError> parse_strict(std::string_view text) {
  return parse_strict_as<Json>(text);
}

std::expected<OrderedJson, ParseError> parse_strict_ordered(std::string_view text) {
  return parse_strict_as<OrderedJson>(text);
}

std::expected<NotedText, ParseError> parse_noting_repeats(std::string_view text) {
  std::vector<Repeat> repeats;
  auto value = parse_noting<Json>(text, repeats);
  if (!value) return std::unexpected(std::move(value).error());
  // The value is moved to its place before repeats are attached, since they refer to objects
  // inside it.
  NotedText noted{std::move(*value), {}};
  for (Repeat& repeat : repeats) {
    if (const Json* object = object_at(noted.value, repeat.path)) {
      noted.repeated.add(*object, std::move(repeat.key));
    }
  }
  return noted;
}

bool RepeatedKeys::holds(const Json& object, std::string_view key) const {
  if (m_keys.empty() || !object.is_object()) return false;
  // Identity is the address of the object's inner map, which nlohmann keeps on the heap. It
  // therefore survives a move of the Json value, but a copy has other addresses and none of its
  // repeats are found.
  return m_keys.count({&object.get_ref<const Json::object_t&>(), std::string(key)}) > 0;
}

void RepeatedKeys::add(const Json& object, std::string key) {
  if (object.is_object()) {
    m_keys.emplace(&object.get_ref<const Json::object_t&>(), std::move(key));
  }
}

// Numbers and booleans are shown by value, but a string, array or object only by kind, which keeps
// messages short and free of its contents.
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
  // Accepts a non-negative value held as signed, for example one built in code from an int.
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint64_t>(v.get<int64_t>());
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

// Integers are accepted too, but those beyond 2^53 may be rounded.
Decoded<double> Decode<double>::from(const Json& v) {
  if (!v.is_number()) return std::unexpected("expected a number, found " + describe(v));
  return v.get<double>();
}

// The reader refers to `value` rather than owning it, so `value` must outlive the reader and the
// slots it gives out.
Decoded<RecordReader> RecordReader::open(const Json& value, const RepeatedKeys* repeated) {
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected("expected an object or a sequence, found " + describe(value));
  }
  return RecordReader(value, repeated);
}

Decoded<RecordReader> RecordReader::open(const Json& value, RecordSize size,
                                         const RepeatedKeys* repeated) {
  const std::string record = "struct " + std::string(size.name);
  if (value.is_array()) {
    // Only the array form is counted: a record of 3 fields refuses 2 or 4 elements. An object's
    // missing or extra keys are not looked at here.
    if (value.size() != size.fields) {
      return std::unexpected("expected " + record + " with " + std::to_string(size.fields) +
                             " elements, found " + std::to_string(value.size()));
    }
  } else if (!value.is_object()) {
    return std::unexpected("expected " + record + ", found " + describe(value));
  }
  return RecordReader(value, repeated);
}

// Answers null for an absent field and an error for a repeated one. For an array the key is
// ignored and the next element is taken, so fields must be asked for in the record's order.
Decoded<const Json*> RecordReader::next_slot(std::string_view key) {
  if (m_value->is_object()) {
    if (m_repeated != nullptr && m_repeated->holds(*m_value, key)) {
      return std::unexpected("duplicate field `" + std::string(key) + "`");
    }
    auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
  }
  if (m_position >= m_value->size()) {
    // Still advances, so m_position remains the number of fields asked for.
    ++m_position;
    return nullptr;
  }
  return &(*m_value)[m_position++];
}

// Refuses array elements nobody read: with 3 fields asked for and 5 present, it reports "expected
// 3 elements, found 5". Unread keys of an object pass.
Decoded<void> RecordReader::finish() const {
  if (m_value->is_array() && m_value->size() > m_position) {
    return std::unexpected("expected " + std::to_string(m_position) + " elements, found " +
                           std::to_string(m_value->size()));
  }
  return {};
}

// Names the command and the argument in front of the reason, so a decoding error can be traced to
// its call.
std::string Args::failure(std::string_view key, std::string_view reason) const {
  return "command `" + m_command + "`: argument `" + std::string(key) + "`: " + std::string(reason);
}

}  // namespace quillet::json
