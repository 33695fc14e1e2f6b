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

}  // namespace quillet::timer
