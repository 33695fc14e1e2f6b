#pragma once

// Unicode text rules of the calendar: White_Space trimming, length in code points and the full
// lowercase mapping used by the search. Texts are UTF-8 as the JSON reader hands them over.
// Pure functions, callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::calendar {

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode code points (not bytes, not UTF-16 units).
size_t code_point_count(std::string_view text);

// The full Unicode lowercase mapping (locale-independent, with the final-sigma rule).
std::string to_lower(std::string_view text);

}  // namespace quillet::calendar
