#pragma once

// Text measures shared by the timer and focus checks: trimming by Unicode White_Space and
// counting Unicode scalar values. Input is UTF-8; a malformed byte counts as one character and
// is never treated as white space. Pure functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::timer {

// `text` without leading and trailing White_Space characters (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values (code points) in `text`.
size_t count_characters(std::string_view text);

// Whether `text` holds a control character (C0, DEL or C1) other than a tab; line breaks count
// only when `line_breaks` is kRefused. Such text would be stored cut short (NUL) or unreadable.
enum class LineBreaks { kAllowed, kRefused };
bool has_control_characters(std::string_view text, LineBreaks line_breaks);

}  // namespace quillet::timer
