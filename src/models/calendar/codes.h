/*
 * Gives calendar functions one way to fail: they return a `Checked` value holding either the
 * result or a `Code`, and `code_text` turns that code into the word sent out. The words are string
 * literals, so the returned views stay valid for the whole run.
 */
#pragma once

// The calendar's rejection codes. Commands send `code_text(code)` unchanged to the window, which
// maps each word to its catalogue text.

#include <expected>
#include <string_view>

namespace quillet::calendar {

enum class Code {
  kInvalidText,
  kInvalidDate,
  kInvalidRange,
  kInvalidTimeZone,
  kNonexistentTime,
  kInvalidRecurrence,
  kInvalidOccurrence,
  kInvalidCalendar,
  kConflict,
  kNotFound,
  kTooMany,
  kStorage,
};

constexpr std::string_view code_text(Code code) {
  switch (code) {
    case Code::kInvalidText:
      return "invalidText";
    case Code::kInvalidDate:
      return "invalidDate";
    case Code::kInvalidRange:
      return "invalidRange";
    case Code::kInvalidTimeZone:
      return "invalidTimeZone";
    case Code::kNonexistentTime:
      return "nonexistentTime";
    case Code::kInvalidRecurrence:
      return "invalidRecurrence";
    case Code::kInvalidOccurrence:
      return "invalidOccurrence";
    case Code::kInvalidCalendar:
      return "invalidCalendar";
    case Code::kConflict:
      return "conflict";
    case Code::kNotFound:
      return "notFound";
    case Code::kTooMany:
      return "tooMany";
    case Code::kStorage:
      return "storage";
  }
  // Reached only by a value without a case above. A new code needs its own case, or it would be
  // reported as a storage failure.
  return "storage";
}

template <class T = void>
using Checked = std::expected<T, Code>;

}  // namespace quillet::calendar
