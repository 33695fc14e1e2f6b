/*
 * Checks calendar input from the bottom up: date and time texts, zone names, the step from a wall
 * clock to an instant, text measuring, then whole events. Tables pair an input with its expected
 * result and a loop runs the rows. The event rows start from a plain valid event made by small
 * builders and change what the row is about, so a failure points at one rule. A few rows break two
 * rules at once and so pin which check comes first. The tests share no mutable state and can run
 * in any order.
 */
#include "models/calendar/validation.h"

#include <gtest/gtest.h>

#include "models/calendar/local_time.h"
#include "models/calendar/text.h"

namespace quillet::calendar {
namespace {

// Repeats whole pieces, not bytes: 200 times a three-byte Hangul syllable gives 600 bytes but 200
// code points, which is what the length limits are tested against.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Turns the outcome into text so that a table can hold "ok" beside the error codes and a failed
// row prints a readable name.
std::string result_text(const Checked<>& r) { return r ? "ok" : std::string(code_text(r.error())); }

// A valid event as long as the two times are: the title is not blank and the default zone is a
// known one. Tests overwrite single fields afterwards.
EventData timed(std::string start, std::string end, std::string zone = "Asia/Seoul") {
  EventData d;
  d.calendar_id = "default";
  d.title = "t";
  d.start = std::move(start);
  d.end = std::move(end);
  d.time_zone = std::move(zone);
  return d;
}

// Shares the defaults of timed and sets the flag, so the two texts must now be bare dates. The end
// day is exclusive: 2024-01-05 to 2024-01-06 is a one-day event, and the same day twice is an
// invalid range.
EventData all_day(std::string start, std::string end, std::string zone = "Asia/Seoul") {
  EventData d = timed(std::move(start), std::move(end), std::move(zone));
  d.all_day = true;
  return d;
}

EventData with_rule(EventData d, Recurrence r) {
  d.recurrence = std::move(r);
  return d;
}

// The braces fill Recurrence by position, so this must follow its field order. Without the
// optional arguments the rule has no weekdays and no end.
Recurrence rule(Frequency f, uint32_t interval, std::vector<uint32_t> weekdays = {},
                std::optional<std::string> until = std::nullopt,
                std::optional<uint32_t> count = std::nullopt) {
  return Recurrence{f, interval, std::move(weekdays), std::move(until), count};
}

// The flag picks the one form that is accepted: a bare date for all-day, a date with hours and
// minutes otherwise. Both forms need full zero padding, a real calendar day and a year from 1900
// to 2200, so 2024-02-29 reads and 2023-02-29 does not.
TEST(CalendarTime, DateAndDateTimeTexts) {
  const struct {
    const char* text;
    bool all_day;
    bool reads;
  } kCases[] = {
      {"2024-01-05", true, true},
      {"2024-02-29", true, true},
      {"2023-02-29", true, false},
      {"2024-04-31", true, false},
      {"2024-1-5", true, false},
      {"1899-12-31", true, false},
      {"1900-01-01", true, true},
      {"2200-12-31", true, true},
      {"2201-01-01", true, false},
      {"2024-13-01", true, false},
      {"2024-01-05 ", true, false},
      {"2024/01/05", true, false},
      {"2024-01-05T00:00", true, false},
      {"2024-01-05", false, false},
      {"2024-01-05T09:30", false, true},
      {"2024-01-05T23:59", false, true},
      {"2024-01-05T24:00", false, false},
      {"2024-01-05T09:60", false, false},
      {"2024-01-05 09:30", false, false},
      {"2024-01-05T9:30", false, false},
      {"1899-12-31T23:59", false, false},
      {"2023-02-29T10:00", false, false},
      {"2024-01-05T09:30:00", false, false},
  };
  // The flag is printed with the text because 2024-01-05 appears twice, once for each flag, with
  // opposite results.
  for (const auto& c : kCases) {
    EXPECT_EQ(parse_event_time(c.text, c.all_day).has_value(), c.reads)
        << c.text << " " << c.all_day;
  }
  // The minute 07 checks that formatting pads with zeros, so the text can be parsed again.
  EXPECT_EQ(format_date_time(*parse_event_time("2024-01-05T09:07", false)), "2024-01-05T09:07");
  // Days count from Monday as 0 to Sunday as 6, the numbering the weekly rules below use too.
  EXPECT_EQ(weekday_number(*parse_event_date("2024-01-01")), 0);  // a Monday
  EXPECT_EQ(weekday_number(*parse_event_date("2024-01-07")), 6);
}

// A name must match exactly, including case and with no trailing space. Older aliases such as
// US/Eastern count as zones, while localtime, posixrules and Factory do not, nor does a name that
// is really a relative path.
TEST(CalendarTime, ZoneNamesAreExact) {
  const struct {
    const char* name;
    bool known;
  } kCases[] = {
      {"Asia/Seoul", true},       {"UTC", true},
      {"America/New_York", true}, {"US/Eastern", true},
      {"Etc/GMT+5", true},        {"asia/seoul", false},
      {"Mars/Olympus", false},    {"localtime", false},
      {"Factory", false},         {"", false},
      {"Asia/Seoul ", false},     {"posixrules", false},
      {"../etc/passwd", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(lookup_zone(c.name).has_value(), c.known) << c.name;
}

// Covers the two odd hours of a clock change. In New York 01:30 on 2024-11-03 happens at 05:30Z
// and again at 06:30Z, and the first is taken. On 2024-03-10 the clock jumps from 02:00 to 03:00,
// so 02:30 has no instant, while 03:00 is 07:00Z.
TEST(CalendarTime, WallClockToInstant) {
  const auto new_york = *lookup_zone("America/New_York");
  const struct {
    const char* local;
    const char* zone;
    std::optional<int64_t> epoch_ms;  // none: nonexistentTime
  } kCases[] = {
      {"2024-01-05T09:00", "Asia/Seoul", 1704412800000},
      {"2024-11-03T01:30", "America/New_York", 1730611800000},  // fold: 05:30Z, the earlier
      {"2024-03-10T02:30", "America/New_York", std::nullopt},   // gap
      {"2024-03-10T03:00", "America/New_York", 1710054000000},
      {"2200-07-01T12:00", "America/New_York",
       7273814400000},  // daylight time, from the footer rule
      {"2200-03-09T02:30", "America/New_York", std::nullopt},  // the second Sunday of March 2200
      {"1900-01-01T00:00", "UTC", -2208988800000},
  };
  for (const auto& c : kCases) {
    // Both results are dereferenced unchecked, so a new row needs a readable time and a known
    // zone.
    auto ms = local_to_epoch_ms(*parse_event_time(c.local, false), *lookup_zone(c.zone));
    if (c.epoch_ms) {
      // The assertion guards the dereference below it; when it fails, the remaining rows are not
      // run.
      ASSERT_TRUE(ms) << c.local;
      EXPECT_EQ(*ms, *c.epoch_ms) << c.local << " " << c.zone;
    } else {
      ASSERT_FALSE(ms) << c.local;
      EXPECT_EQ(ms.error(), Code::kNonexistentTime);
    }
  }
  // One millisecond before 2024-01-05T00:00Z is 18:59:59.999 on 4 January in New York.
  EXPECT_EQ(local_day_of(1704412800000 - 1, new_york), absl::CivilDay(2024, 1, 4));
}

TEST(CalendarText, WhiteSpaceLengthAndLowercase) {
  EXPECT_EQ(trim_white_space("  a b \t"), "a b");
  // Trimming covers Unicode spaces outside ASCII as well: ideographic, no-break and em space, and
  // the next-line control.
  EXPECT_EQ(trim_white_space("\u3000\u00a0x\u2003\u0085"), "x");
  EXPECT_EQ(trim_white_space("\u200b x"), "\u200b x");  // zero-width space is no White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
  // Three syllables take nine bytes in UTF-8, so a byte count would fail here.
  EXPECT_EQ(code_point_count("한국어"), 3u);
  // The emoji is a single code point although UTF-16 needs two units for it.
  EXPECT_EQ(code_point_count("a😀"), 2u);
  EXPECT_EQ(to_lower("Team LUNCH"), "team lunch");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  // With no letter before it the sigma does not end a word, so it takes the ordinary small form.
  EXPECT_EQ(to_lower("Σ"), "σ");
  EXPECT_EQ(to_lower("İ"), "i\u0307");  // full mapping
  // This is lowercasing, not case folding: the sharp s stays one letter and does not become "ss".
  EXPECT_EQ(to_lower("STRASSE ß"), "strasse ß");
}

// Rows that break two rules fix the order: text before dates, range before zone, and the interval
// before the until date. Weekday 7 is refused even in a daily rule, though repeats pass there. A
// weekly rule must contain the start's own weekday: 2024-01-03 is a Wednesday, number 2, so {0}
// fails and {0, 2} passes.
TEST(CalendarValidation, OrderAndCodes) {
  const std::string korean_200 = repeat("가", 200);
  const struct {
    const char* name;
    EventData data;
    const char* expected;
  } kCases[] = {
      {"plain", timed("2024-01-05T09:00", "2024-01-05T10:00"), "ok"},
      {"blank title",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         // White space alone counts as blank, although the string is not empty.
         d.title = "   ";
         return d;
       }(),
       "invalidText"},
      {"padded title kept",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         d.title = " a ";
         return d;
       }(),
       "ok"},
      {"201 chars untrimmed",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         // One space and 200 letters make 201 code points. The row fails, so the length is taken
         // before trimming, unlike the blank check.
         d.title = " " + repeat("a", 200);
         return d;
       }(),
       "invalidText"},
      {"200 hangul",
       [&] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         d.title = korean_200;
         return d;
       }(),
       "ok"},
      {"description 20000",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         d.description = repeat("d", 20000);
         return d;
       }(),
       "ok"},
      {"description 20001",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         d.description = repeat("d", 20001);
         return d;
       }(),
       "invalidText"},
      {"location 1001",
       [] {
         auto d = timed("2024-01-05T09:00", "2024-01-05T10:00");
         d.location = repeat("l", 1001);
         return d;
       }(),
       "invalidText"},
      {"empty title before bad start",
       [] {
         // Title and start are both bad here, and the text error is the one reported.
         auto d = timed("bad", "2024-01-05T10:00");
         d.title = "";
         return d;
       }(),
       "invalidText"},
      {"timed with bare date", timed("2024-01-05", "2024-01-05T10:00"), "invalidDate"},
      {"all-day with time", all_day("2024-01-05T00:00", "2024-01-06"), "invalidDate"},
      {"bad end", timed("2024-01-05T09:00", "2023-02-29T10:00"), "invalidDate"},
      {"all-day same day", all_day("2024-01-05", "2024-01-05"), "invalidRange"},
      {"all-day one day", all_day("2024-01-05", "2024-01-06"), "ok"},
      {"end before start", timed("2024-01-05T09:00", "2024-01-05T08:00"), "invalidRange"},
      {"366 days", timed("2024-01-01T00:00", "2025-01-01T00:00"), "ok"},
      {"366 days and a minute", timed("2024-01-01T00:00", "2025-01-01T00:01"), "invalidRange"},
      {"range before zone", timed("2024-01-05T09:00", "2024-01-05T09:00", "Mars/Olympus"),
       "invalidRange"},
      {"all-day unknown zone", all_day("2024-01-05", "2024-01-06", "Mars/Olympus"),
       "invalidTimeZone"},
      {"lowercase zone", timed("2024-01-05T09:00", "2024-01-05T10:00", "asia/seoul"),
       "invalidTimeZone"},
      {"gap start", timed("2024-03-10T02:30", "2024-03-10T04:00", "America/New_York"),
       "nonexistentTime"},
      {"gap end", timed("2024-03-10T01:30", "2024-03-10T02:15", "America/New_York"),
       "nonexistentTime"},
      {"gap all-day", all_day("2024-03-10", "2024-03-11", "America/New_York"), "ok"},
      {"fold", timed("2024-11-03T01:30", "2024-11-03T01:45", "America/New_York"), "ok"},
      {"interval 0",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"), rule(Frequency::kDaily, 0)),
       "invalidRecurrence"},
      {"interval 1000",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"), rule(Frequency::kDaily, 1000)),
       "invalidRecurrence"},
      {"interval 999",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"), rule(Frequency::kDaily, 999)),
       "ok"},
      {"count 10000",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, std::nullopt, 10000)),
       "ok"},
      {"count 0",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, std::nullopt, 0)),
       "invalidRecurrence"},
      {"count 10001",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, std::nullopt, 10001)),
       "invalidRecurrence"},
      {"count and until",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, "2024-02-01", 5)),
       "invalidRecurrence"},
      {"daily weekday 7",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"), rule(Frequency::kDaily, 1, {7})),
       "invalidRecurrence"},
      {"daily repeated weekdays",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"), rule(Frequency::kDaily, 1, {2, 2})),
       "ok"},
      {"weekly empty",
       with_rule(timed("2024-01-03T09:00", "2024-01-03T10:00"), rule(Frequency::kWeekly, 1, {})),
       "invalidRecurrence"},
      {"weekly without start day",
       with_rule(timed("2024-01-03T09:00", "2024-01-03T10:00"), rule(Frequency::kWeekly, 1, {0})),
       "invalidRecurrence"},
      {"weekly with start day",
       with_rule(timed("2024-01-03T09:00", "2024-01-03T10:00"),
                 rule(Frequency::kWeekly, 1, {0, 2})),
       "ok"},
      {"until malformed",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, "2024-13-01")),
       "invalidDate"},
      {"until before start",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, "2024-01-04")),
       "invalidRecurrence"},
      {"until on start",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 1, {}, "2024-01-05")),
       "ok"},
      {"interval checked before until",
       with_rule(timed("2024-01-05T09:00", "2024-01-05T10:00"),
                 rule(Frequency::kDaily, 0, {}, "bad")),
       "invalidRecurrence"},
  };
  // The 366-day rows rest on 2024 being a leap year: 2024-01-01 to 2025-01-01 is exactly the
  // longest span allowed, and one more minute is too long.
  for (const auto& c : kCases)
    EXPECT_EQ(result_text(validate_event_data(c.data)), c.expected) << c.name;
}

TEST(CalendarValidation, ResolveSpan) {
  auto fold = resolve_event_span(timed("2024-11-03T01:30", "2024-11-03T01:45", "America/New_York"));
  ASSERT_TRUE(fold);
  // Both times fall in the repeated hour and both take its first pass, so the span is 900000 ms,
  // the 15 minutes the texts suggest.
  EXPECT_EQ(*fold, (Span{1730611800000, 1730612700000}));
  // An all-day event has no fixed instants, so it resolves to a default span.
  EXPECT_EQ(*resolve_event_span(all_day("2024-01-05", "2024-01-06")), Span{});
  // The unknown zone is reported even though neither text is a date.
  EXPECT_EQ(resolve_event_span(all_day("x", "y", "Nowhere")).error(), Code::kInvalidTimeZone);
  EXPECT_EQ(
      resolve_event_span(timed("2024-03-10T02:30", "2024-03-10T04:00", "America/New_York")).error(),
      Code::kNonexistentTime);
  // An empty span is refused: the end must come after the start.
  EXPECT_EQ(resolve_event_span(timed("2024-01-05T10:00", "2024-01-05T10:00")).error(),
            Code::kInvalidRange);
  EXPECT_EQ(resolve_event_span(timed("2024-01-05", "2024-01-05T10:00")).error(),
            Code::kInvalidDate);
}

}  // namespace
}  // namespace quillet::calendar
