/*
 * Checks timer input and answers with either success or a rejection text. Ids and durations are
 * only tested, whereas a name comes back trimmed, so callers should store the returned string and
 * not their input.
 */
#include "timer/timer_rules.h"

#include "timer/text_rules.h"

namespace quillet::timer {

Result<> validate_timer_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) {
    return fail("timer id must be between 1 and 64 characters");
  }
  // Bytes of a multi-byte character match none of these ranges, so in an accepted id bytes and
  // characters are the same number.
  for (const char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return fail("timer id allows only ASCII alphanumerics, '-' and '_'");
  }
  return {};
}

Result<> validate_duration_seconds(int64_t seconds) {
  if (seconds < 1 || seconds > kMaxDurationSeconds) {
    return fail("durationSeconds must be between 1 and " + std::to_string(kMaxDurationSeconds));
  }
  return {};
}

Result<std::string> validate_timer_name(std::string_view name) {
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return fail("name must not be empty");
  // Runs after trimming, so a line break at the end of a name is dropped, while one between two
  // words is refused.
  if (has_control_characters(trimmed, LineBreaks::kRefused)) {
    return fail("name must not contain control characters");
  }
  if (count_characters(trimmed) > kMaxNameCharacters) {
    return fail("name must be " + std::to_string(kMaxNameCharacters) + " characters or fewer");
  }
  return std::string(trimmed);
}

}  // namespace quillet::timer
