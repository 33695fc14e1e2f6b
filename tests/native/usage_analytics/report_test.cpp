/*
 * Fixes how a usage report is dated, written and read back. Days are cut at a constant nine hours
 * ahead of UTC. One sample report is compared as exact text, read back into an equal report, and
 * then edited into inputs the reader must accept or refuse. The two JSON forms carry the same
 * fields and differ in key order.
 */
#include "usage_analytics/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace quillet::usage_analytics {
namespace {

// The negative rows tell floor from truncation. -32400000 is nine hours before the epoch, so the
// shifted time is 0 and the day is 1970-01-01. One millisecond less shifts to -1, which floors to
// the day before but would truncate to day 0.
TEST(UsageDay, FixedUtcPlusNineWithFloorDivision) {
  const struct {
    int64_t ms;
    const char* day;
  } kCases[] = {
      {1704034800000, "2024-01-01"},  // 15:00 UTC is midnight in UTC+9
      {1704034799999, "2023-12-31"},
      {0, "1970-01-01"},
      {-32400000, "1970-01-01"},
      {-32400001, "1969-12-31"},
      {std::numeric_limits<int64_t>::max(), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(usage_day(c.ms), c.day) << c.ms;
  EXPECT_EQ(next_usage_midnight(1704034799999), 1704034800000);
  // The result is strictly later than the input: midnight itself gives the following midnight,
  // 86400000 ms on.
  EXPECT_EQ(next_usage_midnight(1704034800000), 1704034800000 + 86400000);
}

// platform and schema are not set here, yet both forms contain them as linux and 1. The negative
// start time checks that signed values survive the round trip.
Report sample() {
  Report r;
  r.install_id = "11111111-1111-4111-8111-111111111111";
  r.session_id = "22222222-2222-4222-8222-222222222222";
  r.version = "1.0.0";
  r.started_at = -5;
  r.day = "2024-01-01";
  r.active_ms = 1000;
  r.seq = 2;
  r.observed_at = 1704034801000;
  r.ended = true;
  return r;
}

TEST(ReportForms, TextInDeclaredOrderValueInByteOrder) {
  const Report r = sample();
  EXPECT_EQ(
      usage_report_json(r),
      R"({"schema":1,"installId":"11111111-1111-4111-8111-111111111111",)"
      R"("sessionId":"22222222-2222-4222-8222-222222222222","version":"1.0.0","platform":"linux",)"
      R"("startedAt":-5,"day":"2024-01-01","activeMs":1000,"seq":2,"observedAt":1704034801000,"ended":true})");
  EXPECT_EQ(
      report_to_json_value(r).dump(),
      R"({"activeMs":1000,"day":"2024-01-01","ended":true,"installId":"11111111-1111-4111-8111-111111111111",)"
      R"("observedAt":1704034801000,"platform":"linux","schema":1,"seq":2,)"
      R"("sessionId":"22222222-2222-4222-8222-222222222222","startedAt":-5,"version":"1.0.0"})");
  // Privacy: a report carries exactly these keys.
  std::vector<std::string> keys;
  const auto value = report_to_json_value(r);
  // The full list is compared, so adding a field to the report fails here until someone lists it
  // on purpose.
  for (const auto& [k, _] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"activeMs", "day", "ended", "installId", "observedAt",
                                            "platform", "schema", "seq", "sessionId", "startedAt",
                                            "version"}));
  EXPECT_EQ(read_report(usage_report_json(r)).value(), r);
}

TEST(ReadReport, RefusesWhatIsNotAReport) {
  const std::string good = usage_report_json(sample());
  // Whitespace around the object is accepted, whereas the good + "x" row below shows that other
  // trailing text is not.
  EXPECT_TRUE(read_report("  " + good + " \n\t"));
  std::string extra_key = good;
  // Position 1 is just after the opening brace, so the text stays well-formed JSON.
  extra_key.insert(1, "\"note\":\"x\",");
  EXPECT_TRUE(read_report(extra_key));  // unknown keys are skipped

  std::string repeated = good;
  // The added seq precedes the real one; a repeated key must be refused, not settled by taking
  // either value.
  repeated.insert(1, "\"seq\":3,");
  // The edited rows are still valid JSON. They fail because ended is a number where a boolean is
  // required, because schema is 256, or because seq is absent; its comma is removed with it.
  const std::string kBad[] = {
      "",
      "not json",
      good + "x",
      "[1]",
      repeated,
      std::regex_replace(good, std::regex(R"("ended":true)"), R"("ended":1)"),
      std::regex_replace(good, std::regex(R"("schema":1)"), R"("schema":256)"),
      std::regex_replace(good, std::regex(R"(,"seq":2)"), ""),
  };
  for (const auto& bad : kBad) EXPECT_FALSE(read_report(bad)) << bad;
}

}  // namespace
}  // namespace quillet::usage_analytics
