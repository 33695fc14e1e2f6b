#pragma once

// The checks of a timer's id, length and name, with the rejection texts the windows show.
// Pure functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::timer {

inline constexpr int64_t kMaxDurationSeconds = 86400;
inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxNameCharacters = 120;

// 1 to 64 bytes of UTF-8, each character an ASCII letter, digit, '-' or '_'; the length is
// tested first. The id is never trimmed or case-folded.
[[nodiscard]] Result<> validate_timer_id(std::string_view id);

// 1 <= seconds <= 86400, else "durationSeconds must be between 1 and 86400".
[[nodiscard]] Result<> validate_duration_seconds(int64_t seconds);

// The name trimmed of White_Space; empty or more than 120 characters is refused.
[[nodiscard]] Result<std::string> validate_timer_name(std::string_view name);

}  // namespace quillet::timer
