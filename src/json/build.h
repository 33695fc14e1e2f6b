#pragma once

// Building answers as ordered JSON, the keys in the order a record declares them. A record's
// keys are distinct and each is written once, so fields go straight onto the object's list
// without the look-up `operator[]` and `emplace` make, and arrays are sized up front.
// Include from .cpp files only (it brings in the whole JSON library).

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace quillet::json {

using Ordered = nlohmann::ordered_json;

inline Ordered object_of(size_t fields) {
  Ordered j(Ordered::value_t::object);
  j.get_ref<Ordered::object_t&>().reserve(fields);
  return j;
}

inline Ordered array_of(size_t size) {
  Ordered j(Ordered::value_t::array);
  j.get_ref<Ordered::array_t&>().reserve(size);
  return j;
}

// Appends a field the object does not hold yet.
inline void put(Ordered& object, const char* key, Ordered value) {
  object.get_ref<Ordered::object_t&>().emplace_back(key, std::move(value));
}

inline void push(Ordered& array, Ordered value) {
  array.get_ref<Ordered::array_t&>().push_back(std::move(value));
}

// Written out compact, without whitespace. Bytes that are not UTF-8 (never in a text that came
// through the JSON reader) are replaced rather than thrown on.
inline std::string compact_text(const Ordered& value) {
  return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

template <class T>
Ordered or_null(const std::optional<T>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

}  // namespace quillet::json
