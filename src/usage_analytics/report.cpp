#include "usage_analytics/report.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "json/decode.h"

namespace quillet::usage_analytics {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kOffsetMs = 32'400'000;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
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
    std::snprintf(buf, sizeof buf, "%+05lld-%02u-%02u", static_cast<long long>(y), m, d);
  }
  return buf;
}

int64_t next_usage_midnight(int64_t epoch_ms) {
  return (floor_div(epoch_ms + kOffsetMs, kDayMs) + 1) * kDayMs - kOffsetMs;
}

std::string usage_report_json(const Report& r) {
  nlohmann::ordered_json j;
  j["schema"] = r.schema;
  j["installId"] = r.install_id;
  j["sessionId"] = r.session_id;
  j["version"] = r.version;
  j["platform"] = r.platform;
  j["startedAt"] = r.started_at;
  j["day"] = r.day;
  j["activeMs"] = r.active_ms;
  j["seq"] = r.seq;
  j["observedAt"] = r.observed_at;
  j["ended"] = r.ended;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

nlohmann::json report_to_json_value(const Report& r) {
  return nlohmann::json{{"schema", r.schema},
                        {"installId", r.install_id},
                        {"sessionId", r.session_id},
                        {"version", r.version},
                        {"platform", r.platform},
                        {"startedAt", r.started_at},
                        {"day", r.day},
                        {"activeMs", r.active_ms},
                        {"seq", r.seq},
                        {"observedAt", r.observed_at},
                        {"ended", r.ended}};
}

Result<Report> read_report(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail("usage report: " + parsed.error().message);
  const json::Json& j = *parsed;
  if (!j.is_object()) return fail("usage report: not an object");
  Report r;
  auto field = [&]<class T>(const char* key, T& out) -> Result<> {
    auto it = j.find(key);
    if (it == j.end()) return fail(std::string("usage report: missing field `") + key + "`");
    auto v = json::decode<T>(*it);
    if (!v) return fail(std::string("usage report: field `") + key + "`: " + v.error());
    out = std::move(*v);
    return {};
  };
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

std::string new_uuid_v4() {
  unsigned char b[16];
  size_t filled = 0;
  while (filled < sizeof b) {
    const ssize_t n = getrandom(b + filled, sizeof b - filled, 0);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source (never on a supported system): fall back to the library's device.
      std::random_device rd;
      for (size_t i = filled; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(rd());
      filled = sizeof b;
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace quillet::usage_analytics
