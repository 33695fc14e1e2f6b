#pragma once

// Decoding of command arguments and records from JSON, with the program's rules:
// - an integer is a JSON number without fraction or exponent that fits the target type
//   (1.0 and 1e3 are not integers; -1 is not unsigned; 256 is not a u8);
// - `std::optional<T>` is absent-or-null;
// - a record reads from an object by camelCase key or from an array in field order; unknown keys
//   are ignored; a record that declares its size (`kRecordName`, `kFieldCount`) takes an array of
//   exactly that many elements and is named "struct <name>" in error texts;
// - repeated keys are refused when the text is parsed (`parse_strict`), or, where only a record's
//   own keys may not repeat, noted then (`parse_noting_repeats`) and refused by the record reader;
// - so is a text nested deeper than kMaxJsonDepth, before anything is built from it (copying,
//   printing or comparing a value recurses once per level).
// Include only where arguments are decoded: this header pulls in nlohmann/json.

#include <concepts>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/result.h"

namespace quillet::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Why a value could not be decoded, e.g. "expected a signed 64-bit integer, found 1.5".
template <class T>
using Decoded = std::expected<T, std::string>;

// Far beyond any record of this program; deep enough that no stack of ours overflows on it.
inline constexpr size_t kMaxJsonDepth = 512;

// Whether no array or object in `text` opens more than `limit` levels deep. A scan of the text
// only (strings and escapes skipped), so it is safe on any input; invalid text is left to the
// parser.
bool json_depth_within(std::string_view text, size_t limit = kMaxJsonDepth);

// The refusal of a text nested too deep: "JSON nested deeper than 512 levels".
std::string too_deep_text();

struct ParseError {
  std::string message;
  // The repeated key when that was the failure, else empty.
  std::string repeated_key;
};

// Parses JSON text without exceptions, refusing invalid text, a text nested deeper than
// kMaxJsonDepth and any object with a repeated key.
std::expected<Json, ParseError> parse_strict(std::string_view text);
// The same, keeping the document's key order: for texts that are passed on as they came.
std::expected<OrderedJson, ParseError> parse_strict_ordered(std::string_view text);

// The keys that objects of a parsed text held more than once (the object keeps the last value).
// Marks the parsed objects themselves: a copy of the value carries none.
class RepeatedKeys {
 public:
  bool empty() const { return m_keys.empty(); }
  // Whether `object` held `key` more than once in the text.
  bool holds(const Json& object, std::string_view key) const;
  void add(const Json& object, std::string key);

 private:
  std::set<std::pair<const void*, std::string>> m_keys;
};

struct NotedText {
  Json value;
  RepeatedKeys repeated;
};

// Parses like parse_strict, but notes repeated keys instead of refusing them: for a record whose
// reader refuses a repeat of its own keys and skips any other key, whatever its value holds.
std::expected<NotedText, ParseError> parse_noting_repeats(std::string_view text);

// A short rendering of a value for error texts ("1.5", "a string", "null").
std::string describe(const Json& value);

template <class T>
struct Decode;

class RecordReader;

// A record type provides `static Decoded<T> decode(RecordReader&)` reading its fields in order.
template <class T>
concept Record = requires(RecordReader& reader) {
  { T::decode(reader) } -> std::same_as<Decoded<T>>;
};

namespace detail {
// Decode<T>::from, passing the repeated keys on where T holds records.
template <class T>
Decoded<T> decode_noting(const Json& value, const RepeatedKeys* repeated) {
  if constexpr (requires { Decode<T>::from(value, repeated); }) {
    return Decode<T>::from(value, repeated);
  } else {
    return Decode<T>::from(value);
  }
}
}  // namespace detail

// `repeated`: the keys the value's text repeated, where it came from parse_noting_repeats.
template <class T>
Decoded<T> decode(const Json& value, const RepeatedKeys* repeated = nullptr) {
  return detail::decode_noting<T>(value, repeated);
}

template <>
struct Decode<bool> {
  static Decoded<bool> from(const Json& v);
};
template <>
struct Decode<std::string> {
  static Decoded<std::string> from(const Json& v);
};
template <>
struct Decode<int64_t> {
  static Decoded<int64_t> from(const Json& v);
};
template <>
struct Decode<uint64_t> {
  static Decoded<uint64_t> from(const Json& v);
};
template <>
struct Decode<uint8_t> {
  static Decoded<uint8_t> from(const Json& v);
};
template <>
struct Decode<int32_t> {
  static Decoded<int32_t> from(const Json& v);
};
template <>
struct Decode<uint32_t> {
  static Decoded<uint32_t> from(const Json& v);
};
template <>
struct Decode<double> {
  static Decoded<double> from(const Json& v);
};
template <>
struct Decode<Json> {
  static Decoded<Json> from(const Json& v) { return v; }
};

template <class T>
struct Decode<std::optional<T>> {
  static Decoded<std::optional<T>> from(const Json& v, const RepeatedKeys* repeated = nullptr) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = detail::decode_noting<T>(v, repeated);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static Decoded<std::vector<T>> from(const Json& v, const RepeatedKeys* repeated = nullptr) {
    if (!v.is_array()) return std::unexpected("expected a sequence, found " + describe(v));
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      auto item = detail::decode_noting<T>(v[i], repeated);
      if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// A record that declares how many fields it has and what error texts call it.
template <class T>
concept SizedRecord = Record<T> && requires {
  { T::kRecordName } -> std::convertible_to<std::string_view>;
  { T::kFieldCount } -> std::convertible_to<size_t>;
};

// What a sized record says of itself: its array form holds exactly `fields` elements.
struct RecordSize {
  std::string_view name;
  size_t fields = 0;
};

// Reads one record's fields in declared order from an object (by key) or an array (by position).
class RecordReader {
 public:
  // `repeated`: the keys the value's text repeated; a record key among them is refused.
  static Decoded<RecordReader> open(const Json& value, const RepeatedKeys* repeated = nullptr);
  static Decoded<RecordReader> open(const Json& value, RecordSize size,
                                    const RepeatedKeys* repeated = nullptr);

  template <class T>
  Decoded<T> field(std::string_view key) {
    auto slot = next_slot(key);
    if (!slot) return std::unexpected(std::move(slot).error());
    if (*slot == nullptr) {
      if constexpr (kIsOptional<T>) {
        return T{};
      } else {
        return std::unexpected("missing field `" + std::string(key) + "`");
      }
    }
    auto value = detail::decode_noting<T>(**slot, m_repeated);
    if (!value) return std::unexpected("field `" + std::string(key) + "`: " + value.error());
    return value;
  }

  // For the array form: refuses elements beyond the fields read.
  Decoded<void> finish() const;

 private:
  RecordReader(const Json& value, const RepeatedKeys* repeated)
      : m_value(&value),
        m_repeated(repeated != nullptr && !repeated->empty() ? repeated : nullptr) {}
  // The field's value; null when the record lacks it.
  Decoded<const Json*> next_slot(std::string_view key);

  const Json* m_value;
  const RepeatedKeys* m_repeated;
  size_t m_position = 0;
};

template <Record T>
struct Decode<T> {
  static Decoded<T> from(const Json& v, const RepeatedKeys* repeated = nullptr) {
    auto reader = [&] {
      if constexpr (SizedRecord<T>) {
        return RecordReader::open(v, RecordSize{T::kRecordName, T::kFieldCount}, repeated);
      } else {
        return RecordReader::open(v, repeated);
      }
    }();
    if (!reader) return std::unexpected(std::move(reader).error());
    auto record = T::decode(*reader);
    if (!record) return record;
    if (auto done = reader->finish(); !done) return std::unexpected(done.error());
    return record;
  }
};

// The arguments of one call: a JSON object, or nothing when the call carried raw bytes.
class Args {
 public:
  Args(const Json* object, std::string_view command) : m_object(object), m_command(command) {}

  // Decodes the argument under `key`. The failure text names the key and the command.
  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    if (m_object == nullptr || !m_object->is_object()) {
      return std::unexpected(failure(key, "the call carries no JSON object of arguments"));
    }
    auto it = m_object->find(key);
    if (it == m_object->end()) {
      if constexpr (kIsOptional<T>) {
        return T{};
      } else {
        return std::unexpected(failure(key, "missing required key"));
      }
    }
    auto value = Decode<T>::from(*it);
    if (!value) return std::unexpected(failure(key, value.error()));
    return value;
  }

  std::string_view command() const { return m_command; }

  // "command `<name>`: argument `<key>`: <reason>"
  std::string failure(std::string_view key, std::string_view reason) const;

 private:
  const Json* m_object;
  std::string m_command;
};

}  // namespace quillet::json
