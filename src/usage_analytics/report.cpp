/*
 * Turns epoch milliseconds into UTC+9 calendar days, and a report into JSON text and back. A day
 * is found by shifting the instant nine hours, flooring it to whole days and converting that count
 * to a date. Both JSON forms come from one ordered value, so a field added there reaches the
 * stored text and the uploaded value alike; the reader names its fields separately and must be
 * kept in step. Nothing here holds state.
 */
#include "usage_analytics/report.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "json/build.h"
#include "json/decode.h"

namespace quillet::usage_analytics {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kOffsetMs = 32'400'000;

// C++ division truncates toward zero: -1 / 86,400,000 gives 0, remainder -1, and is lowered to -1.
// Without that, the day before 1970 would merge with the day after.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 1 March of year 0, so a leap day falls at the end of a year. Day 0 becomes
  // 719,468: era 4, year 369 of it, day 306, which comes out as 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so their civil year is one higher.
  if (m <= 2) ++y;
}

}  // namespace

std::string usage_day(int64_t epoch_ms) {
  int64_t shifted = 0;
  if (__builtin_add_overflow(epoch_ms, kOffsetMs, &shifted)) return {};
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(floor_div(shifted, kDayMs), y, m, d);
  // The calendar the reports use spans years -262144 to 262143.
  if (y < -262144 || y > 262143) return {};
  char buf[32];
  if (y >= 0 && y <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    // The sign counts toward the width of five: year -1 prints as "-0001", year 10000 as "+10000".
    std::snprintf(buf, sizeof buf, "%+05lld-%02u-%02u", static_cast<long long>(y), m, d);
  }
  return buf;
}

int64_t next_usage_midnight(int64_t epoch_ms) {
  // Strictly later than the input, even at an exact midnight, which keeps the loop in
  // `add_counted_time` moving. Instant 0 is 09:00 in UTC+9 and gives 54,000,000, fifteen hours on.
  return (floor_div(epoch_ms + kOffsetMs, kDayMs) + 1) * kDayMs - kOffsetMs;
}

namespace {

// The one writer of a report, keys in declared order.
json::Ordered report_value(const Report& r) {
  json::Ordered j = json::object_of(11);
  json::put(j, "schema", r.schema);
  json::put(j, "installId", r.install_id);
  json::put(j, "sessionId", r.session_id);
  json::put(j, "version", r.version);
  json::put(j, "platform", r.platform);
  json::put(j, "startedAt", r.started_at);
  json::put(j, "day", r.day);
  json::put(j, "activeMs", r.active_ms);
  json::put(j, "seq", r.seq);
  json::put(j, "observedAt", r.observed_at);
  json::put(j, "ended", r.ended);
  return j;
}

}  // namespace

// Throws on text that is not UTF-8; `store_usage_report` catches this and fails the whole write.
std::string usage_report_json(const Report& r) {
  // Strict: a text that is not UTF-8 fails the write rather than being stored altered.
  return report_value(r).dump(-1, ' ', false, json::Ordered::error_handler_t::strict);
}

// The same value with its keys held in byte order.
nlohmann::json report_to_json_value(const Report& r) { return nlohmann::json(report_value(r)); }

Result<Report> read_report(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail("usage report: " + parsed.error().message);
  const json::Json& j = *parsed;
  if (!j.is_object()) return fail("usage report: not an object");
  Report r;
  // The member passed as `out` fixes the type to decode, so a changed struct field changes what is
  // accepted here too.
  auto field = [&]<class T>(const char* key, T& out) -> Result<> {
    auto it = j.find(key);
    if (it == j.end()) return fail(std::string("usage report: missing field `") + key + "`");
    auto v = json::decode<T>(*it);
    if (!v) return fail(std::string("usage report: field `") + key + "`: " + v.error());
    out = std::move(*v);
    return {};
  };
  // The first missing or undecodable field ends the read with its name in the message. Values are
  // not judged: a schema other than 1 still passes.
  TRY(field("schema", r.schema));
  TRY(field("installId", r.install_id));
  TRY(field("sessionId", r.session_id));
  TRY(field("version", r.version));
  TRY(field("platform", r.platform));
  TRY(field("startedAt", r.started_at));
  TRY(field("day", r.day));
  TRY(field("activeMs", r.active_ms));
  TRY(field("seq", r.seq));
  TRY(field("observedAt", r.observed_at));
  TRY(field("ended", r.ended));
  return r;
}

}  // namespace quillet::usage_analytics
