/*
 * Checks the rules for timer ids, durations and names, and the text helpers for counting and
 * trimming, mostly through tables of inputs. A row expects either acceptance or one exact message,
 * so the wording of the errors is fixed here too. Ids are measured in bytes, names in characters
 * after trimming, and the tables use multi-byte text to keep the two apart.
 */
#include "timer/timer_rules.h"

#include <gtest/gtest.h>

#include "timer/text_rules.h"

namespace quillet::timer {
namespace {

constexpr const char* kLength = "timer id must be between 1 and 64 characters";
constexpr const char* kCharacters = "timer id allows only ASCII alphanumerics, '-' and '_'";

// `n` counts units, not bytes: 20 copies of a three-byte unit make 60 bytes.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(TimerRules, IdLengthIsTestedInBytesBeforeCharacters) {
  // The order of the two rules shows where both are broken: 66 bytes of Hangul must report the
  // length, while 60 bytes pass that rule and report the characters.
  const struct {
    std::string id;
    const char* error;  // null: accepted
  } kCases[] = {
      {repeat("a", 64), nullptr},
      {"Timer_1-a", nullptr},
      {"", kLength},
      {repeat("a", 65), kLength},
      {"with space", kCharacters},
      {"dot.ted", kCharacters},
      {"caf\xC3\xA9", kCharacters},
      {repeat("\xED\x95\x9C", 10), kCharacters},  // 10 Hangul, 30 bytes
      {repeat("\xED\x95\x9C", 20), kCharacters},  // 60 bytes
      {repeat("\xED\x95\x9C", 22), kLength},      // 66 bytes
  };
  for (const auto& c : kCases) {
    auto result = validate_timer_id(c.id);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.id;
    } else {
      // This has to stop the test, since reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(result.has_value()) << c.id;
      EXPECT_EQ(result.error().message, c.error) << c.id;
    }
  }
}

TEST(TimerRules, DurationRange) {
  // Both ends are allowed, and 86400 seconds is exactly 24 hours.
  for (int64_t ok : {1, 86400}) EXPECT_TRUE(validate_duration_seconds(ok).has_value()) << ok;
  for (int64_t bad : {0, -5, 86401}) {
    auto result = validate_duration_seconds(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().message, "durationSeconds must be between 1 and 86400");
  }
}

TEST(TimerRules, NameIsTrimmedByUnicodeWhiteSpaceAndCountedInCharacters) {
  // 120 Hangul take 360 bytes and pass, so the limit counts characters. Trimming comes before the
  // control character check: a newline at the end is cut off, one in the middle is refused, and a
  // tab in the middle is kept. The explicit length 8 keeps the NUL, at which the string would
  // otherwise end.
  const struct {
    std::string name;
    std::string expected;  // empty: refused with `error`
    const char* error;
  } kCases[] = {
      {"  Tea  ", "Tea", nullptr},
      {" Green  tea ", "Green  tea", nullptr},
      {"\xE3\x80\x80Tea\xC2\xA0\t\n", "Tea", nullptr},  // ideographic space, no-break space
      {repeat("\xED\x95\x9C", 120), repeat("\xED\x95\x9C", 120), nullptr},
      {"   ", "", "name must not be empty"},
      {"", "", "name must not be empty"},
      {"\xE2\x80\x83", "", "name must not be empty"},  // em space alone
      {repeat("x", 121), "", "name must be 120 characters or fewer"},
      {repeat("\xF0\x9F\x8D\xB5", 121), "", "name must be 120 characters or fewer"},
      {std::string("Tea\0time", 8), "", "name must not contain control characters"},
      {"Tea\ntime", "", "name must not contain control characters"},
      {"Tea\x1b[31m", "", "name must not contain control characters"},
      {"Tea\xC2\x85time", "", "name must not contain control characters"},  // C1 NEL
      {"Tea\ttime", "Tea\ttime", nullptr},
  };
  for (const auto& c : kCases) {
    auto result = validate_timer_name(c.name);
    if (c.error == nullptr) {
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_EQ(*result, c.expected);
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

TEST(TextRules, MalformedBytesCountOnceAndAreNeverSpace) {
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  // The three characters are "a", the stray byte and "b".
  EXPECT_EQ(count_characters("a\xFF"
                             "b"),
            3u);
  EXPECT_EQ(count_characters("\xF0\x9F\x8D\xB5"), 1u);
  // The stray byte stops the trimming from both sides and stays in the result.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8x\xE2\x80\xA9"), "x");  // line and paragraph separators
}

}  // namespace
}  // namespace quillet::timer
