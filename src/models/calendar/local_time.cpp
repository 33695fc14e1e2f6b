/*
 * Turns calendar texts into civil times, civil times into epoch milliseconds, and days and minutes
 * back into text. Parsing checks the shape, then the digits, then whether the day exists, and
 * date-times reuse the date parser for their first ten bytes. Zone lookups go through a set of
 * names read once from the time-zone database and shared by later calls. Failures come back as
 * codes or as nothing, not as exceptions of this code.
 */
#include "models/calendar/local_time.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>

#include "runtime/diagnostics.h"

namespace quillet::calendar {
namespace {

// Reads exactly `count` ASCII digits, with no sign or space allowed. It does no bounds check, so
// callers must test the text's length first. After a failure `value` may hold a partial number.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The zone and link names of the database's "tzdata.zi": the file lists every zone ("Z") and
// link ("L") exactly once, unlike the zoneinfo folder, which also holds "localtime",
// "posixrules" and other files that are no zone names.
std::unordered_set<std::string> load_zone_names() {
  std::unordered_set<std::string> names;
  const char* dir = std::getenv("TZDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/usr/share/zoneinfo";
  path += "/tzdata.zi";
  std::ifstream in(path);
  if (!in) {
    diagnostic("calendar time zones unavailable: cannot read " + path);
    return names;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Shortest useful line is a letter, a space and one more character; the test also makes the
    // indexing below valid.
    if (line.size() < 3 || line[1] != ' ') continue;
    std::string name;
    if (line[0] == 'Z') {
      // "Z Name offset rules format [until]"
      const size_t end = line.find(' ', 2);
      name = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    } else if (line[0] == 'L') {
      // "L Target Name"
      const size_t space = line.find(' ', 2);
      // In "L Europe/London Europe/Jersey" this space is at 15, so the name kept is
      // "Europe/Jersey"; the target has a line of its own.
      if (space == std::string::npos) continue;
      const size_t end = line.find(' ', space + 1);
      name = line.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
    } else {
      continue;
    }
    // "Factory" is a placeholder zone for unconfigured machines, not a place.
    if (!name.empty() && name != "Factory") names.insert(std::move(name));
  }
  return names;
}

// Loaded on the first call, which the language makes safe across threads. A failed read leaves the
// set empty until the process ends, and every lookup then finds nothing.
const std::unordered_set<std::string>& zone_names() {
  static const std::unordered_set<std::string> names = load_zone_names();
  return names;
}

// Fills from the right and pads with zeros: 5 at width 2 gives "05". Digits beyond the width are
// dropped, so 12345 at width 4 gives "2345". The width may not exceed the 8-byte buffer, and the
// value must not be negative.
void put_digits(std::string& out, int value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

}  // namespace

Checked<absl::CivilDay> parse_event_date(std::string_view text) {
  // The length is tested before the dashes are indexed, and it also covers the digit reads below.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::unexpected(Code::kInvalidDate);
  int year = 0;
  int month = 0;
  int day = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) {
    return std::unexpected(Code::kInvalidDate);
  }
  const absl::CivilDay civil(year, month, day);
  // The civil type normalises 2023-02-29 to 1 March: a changed field means no such day.
  if (civil.year() != year || civil.month() != month || civil.day() != day) {
    return std::unexpected(Code::kInvalidDate);
  }
  if (year < kFirstYear || year > kLastYear) return std::unexpected(Code::kInvalidDate);
  return civil;
}

Checked<absl::CivilMinute> parse_event_time(std::string_view text, bool all_day) {
  if (all_day) {
    // A text with a time part fails here, since the date parser accepts ten bytes only.
    auto day = parse_event_date(text);
    if (!day) return std::unexpected(day.error());
    return absl::CivilMinute(*day);
  }
  if (text.size() != 16) return std::unexpected(Code::kInvalidDate);
  auto day = parse_event_date(text.substr(0, 10));
  if (!day) return std::unexpected(day.error());
  int hour = 0;
  int minute = 0;
  // The digit reads stand before the range tests, which need both numbers complete. "24:00" is
  // refused; the last minute of a day is 23:59.
  if (text[10] != 'T' || text[13] != ':' || !digits(text, 11, 2, hour) ||
      !digits(text, 14, 2, minute) || hour > 23 || minute > 59) {
    return std::unexpected(Code::kInvalidDate);
  }
  return absl::CivilMinute(day->year(), day->month(), day->day(), hour, minute);
}

std::optional<absl::TimeZone> lookup_zone(std::string_view name) {
  const auto& names = zone_names();
  // The set decides what counts as a name before the library is asked, because files in the
  // zoneinfo folder that are not listed zones could load as well.
  if (names.find(std::string(name)) == names.end()) return std::nullopt;
  absl::TimeZone zone;
  if (!absl::LoadTimeZone(std::string(name), &zone)) return std::nullopt;
  return zone;
}

Checked<int64_t> local_to_epoch_ms(absl::CivilMinute local, const absl::TimeZone& zone) {
  const absl::TimeZone::TimeInfo info = zone.At(absl::CivilSecond(local));
  // When clocks jump from 02:00 to 03:00, 02:30 names no instant and ends here.
  if (info.kind == absl::TimeZone::TimeInfo::SKIPPED)
    return std::unexpected(Code::kNonexistentTime);
  // For a repeated time `pre` uses the offset in force before the change: the earlier instant.
  const absl::Time instant = info.pre;
  // Infinite times have no real millisecond value; converting them would yield the limits of the
  // integer type.
  if (instant == absl::InfinitePast() || instant == absl::InfiniteFuture()) {
    return std::unexpected(Code::kNonexistentTime);
  }
  return absl::ToUnixMillis(instant);
}

absl::CivilDay local_day_of(int64_t epoch_ms, const absl::TimeZone& zone) {
  // The zone decides the day: 23:30 UTC is already the next day at an offset of +2 hours.
  return absl::ToCivilDay(absl::FromUnixMillis(epoch_ms), zone);
}

std::string format_date(absl::CivilDay day) {
  std::string out;
  out.reserve(10);
  // Four digits suffice for the years the parser accepts; the cast narrows the library's 64-bit
  // year.
  put_digits(out, static_cast<int>(day.year()), 4);
  out.push_back('-');
  put_digits(out, day.month(), 2);
  out.push_back('-');
  put_digits(out, day.day(), 2);
  return out;
}

std::string format_date_time(absl::CivilMinute minute) {
  std::string out = format_date(absl::CivilDay(minute));
  out.push_back('T');
  put_digits(out, minute.hour(), 2);
  out.push_back(':');
  put_digits(out, minute.minute(), 2);
  return out;
}

int weekday_number(absl::CivilDay day) {
  // The cases are spelled out so that the numbering does not rest on the values of the library's
  // enumerators.
  switch (absl::GetWeekday(day)) {
    case absl::Weekday::monday:
      return 0;
    case absl::Weekday::tuesday:
      return 1;
    case absl::Weekday::wednesday:
      return 2;
    case absl::Weekday::thursday:
      return 3;
    case absl::Weekday::friday:
      return 4;
    case absl::Weekday::saturday:
      return 5;
    case absl::Weekday::sunday:
      return 6;
  }
  return 0;
}

}  // namespace quillet::calendar
