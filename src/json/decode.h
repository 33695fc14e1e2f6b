#pragma once

// Decoding of command arguments and records from JSON, with the program's rules:
// - an integer is a JSON number without fraction or exponent that fits the target type
//   (1.0 and 1e3 are not integers; -1 is not unsigned; 256 is not a u8);
// - `std::optional<T>` is absent-or-null;
// - a record reads from an object by camelCase key or from an array in field order; unknown keys
//   are ignored;
// - repeated keys are refused when the text is parsed (`parse_strict`).
// Include only where arguments are decoded: this header pulls in nlohmann/json.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/result.h"

namespace quillet::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Why a value could not be decoded, e.g. "expected a signed 64-bit integer, found 1.5".
template <class T>
using Decoded = std::expected<T, std::string>;

struct ParseError {
  std::string message;
  // The repeated key when that was the failure, else empty.
  std::string repeated_key;
};

// Parses JSON text without exceptions, refusing invalid text and any object with a repeated key.
std::expected<Json, ParseError> parse_strict(std::string_view text);
// The same, keeping the document's key order: for texts that are passed on as they came.
std::expected<OrderedJson, ParseError> parse_strict_ordered(std::string_view text);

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

template <class T>
Decoded<T> decode(const Json& value) {
  return Decode<T>::from(value);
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
  static Decoded<std::optional<T>> from(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Decode<T>::from(v);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static Decoded<std::vector<T>> from(const Json& v) {
    if (!v.is_array()) return std::unexpected("expected a sequence, found " + describe(v));
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      auto item = Decode<T>::from(v[i]);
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

// Reads one record's fields in declared order from an object (by key) or an array (by position).
class RecordReader {
 public:
  // `type_name` names the record in error texts.
  static Decoded<RecordReader> open(const Json& value, std::string_view type_name);

  template <class T>
  Decoded<T> field(std::string_view key) {
    const Json* slot = next_slot(key);
    if (slot == nullptr) {
      if constexpr (kIsOptional<T>) {
        return T{};
      } else {
        return std::unexpected("missing field `" + std::string(key) + "`");
      }
    }
    auto value = Decode<T>::from(*slot);
    if (!value) return std::unexpected("field `" + std::string(key) + "`: " + value.error());
    return value;
  }

  // For the array form: refuses elements beyond the fields read.
  Decoded<void> finish() const;

 private:
  RecordReader(const Json& value, std::string_view type_name) : m_value(&value), m_type_name(type_name) {}
  const Json* next_slot(std::string_view key);

  const Json* m_value;
  // Static text (a literal or a type's name); kept unowned, a record is read per element.
  std::string_view m_type_name;
  size_t m_position = 0;
};

template <Record T>
struct Decode<T> {
  static Decoded<T> from(const Json& v) {
    auto reader = RecordReader::open(v, typeid(T).name());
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
