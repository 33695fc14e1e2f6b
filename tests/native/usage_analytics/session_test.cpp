/*
 * Follows a usage session from the ticks that grow it to the report row it leaves in the database.
 * plan_session_tick creates, extends or ends the session held in UsageState and answers which
 * flush is due, but does not perform it. add_counted_time books time under the right day, and
 * enqueue_usage_report stores the result and clears an ended session. Wall time decides the day,
 * while steady time measures the minute between flushes.
 */
#include "usage_analytics/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/uuid.h"

namespace quillet::usage_analytics {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMidnight = 1704034800000;  // 2024-01-01 00:00 in UTC+9

TEST(UsageSession, CountedTimeSplitsAtTheUtcPlusNineMidnight) {
  auto s = new_usage_session("install", "1.0.0", kMidnight - 1500);
  EXPECT_EQ(s.report.platform, "linux");
  EXPECT_EQ(s.report.day, "2023-12-31");
  // The session starts 1500 ms before midnight. The first second falls wholly in the old day; the
  // next one crosses midnight and is split 500 and 500, which gives 1500 ms for the old day and
  // 500 ms for the new.
  add_counted_time(s, 1000);
  add_counted_time(s, 1000);
  EXPECT_EQ(s.report.observed_at, kMidnight + 500);
  auto reports = take_session_reports(s, false);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].day, "2023-12-31");
  EXPECT_EQ(reports[0].active_ms, 1500);
  EXPECT_EQ(reports[1].day, "2024-01-01");
  EXPECT_EQ(reports[1].active_ms, 500);
  // Both days come from one take, so they share a sequence number.
  EXPECT_EQ(reports[0].seq, 1);
  EXPECT_EQ(reports[1].seq, 1);
  // Only the current day stays.
  ASSERT_EQ(s.active_by_day.size(), 1u);
  EXPECT_EQ(s.active_by_day.begin()->first, "2024-01-01");
  // The flag marks the last report, that of the current day, as ended.
  EXPECT_TRUE(take_session_reports(s, true).back().ended);
}

class SessionTickTest : public ::testing::Test {
 protected:
  // Without an install id no session would start, so the other tick tests depend on this.
  SessionTickTest() { state.install_id = "install"; }

  // Advances wall and steady time by the same gap, giving a tick with no reason to end the
  // session. Each call moves the fixture's clocks on, even if the returned input is altered or
  // unused.
  TickInput clean(int64_t gap = 1000) {
    now_ms += gap;
    steady += std::chrono::milliseconds(gap);
    TickInput in;
    in.gap_ms = gap;
    in.now_ms = now_ms;
    in.steady_now = steady;
    return in;
  }

  UsageState state;
  int64_t now_ms = kMidnight;
  SteadyTime steady{std::chrono::hours(1)};
};

TEST_F(SessionTickTest, NewSessionFlushesAtItsFirstCountedTickThenEveryMinute) {
  EXPECT_EQ(plan_session_tick(state, clean(), "1.0.0"),
            TickFlush::kNone);  // creates, counts nothing
  ASSERT_TRUE(state.session);
  // The gap of the creating tick lies before the session began, so it must not be counted.
  EXPECT_EQ(state.session->report.observed_at, state.session->report.started_at);
  EXPECT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kContinue);
  // The plan only reports that a flush is due, so the test sets seq and last_flush itself;
  // otherwise the next ticks would not be measured from this moment.
  state.session->report.seq = 1;  // as the flush would
  state.last_flush = steady;
  // These ticks reach 59 seconds after the flush; the one after the loop makes it 60 and is due.
  for (int i = 0; i < 59; ++i)
    EXPECT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kNone) << i;
  EXPECT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kContinue);
  // One tick before the flush, 59 in the loop and one after it make 61 counted seconds.
  EXPECT_EQ(state.session->active_by_day.begin()->second, 61'000);
}

TEST_F(SessionTickTest, BreaksEndTheSessionWithoutCountingTheGap) {
  const struct {
    const char* name;
    void (*change)(TickInput&);
  } kCases[] = {
      {"gap of 5001 ms", [](TickInput& in) { in.gap_ms = 5001; }},
      {"gap of 0 ms", [](TickInput& in) { in.gap_ms = 0; }},
      {"wall clock jumped", [](TickInput& in) { in.now_ms += 5001; }},
      {"wall clock set back", [](TickInput& in) { in.now_ms -= 6000; }},
      {"sleep", [](TickInput& in) { in.interrupted = true; }},
      {"locked", [](TickInput& in) { in.locked = true; }},
      {"exit or install busy", [](TickInput& in) { in.exit_busy = true; }},
      {"no suspend registration", [](TickInput& in) { in.has_suspend_cell = false; }},
  };
  for (const auto& c : kCases) {
    // Every row starts from a fresh session: the first clean tick creates it and the second counts
    // time, so there is something to end.
    state.session.reset();
    ASSERT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kNone);
    ASSERT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kContinue);
    const auto counted = state.session->report.observed_at;
    auto in = clean();
    c.change(in);
    EXPECT_EQ(plan_session_tick(state, in, "1.0.0"), TickFlush::kEnd) << c.name;
    // The session is still present after kEnd, because writing and clearing it is left to the
    // flush. The unchanged observed_at shows that the breaking tick added no time.
    EXPECT_EQ(state.session->report.observed_at, counted) << c.name;
    // Takes over the altered wall time, so the next row's clean ticks continue from it and do not
    // look like another clock jump.
    now_ms = in.now_ms;
  }
  // Without a session a break does nothing, and no session starts while it lasts.
  state.session.reset();
  auto locked = clean();
  locked.locked = true;
  EXPECT_EQ(plan_session_tick(state, locked, "1.0.0"), TickFlush::kNone);
  EXPECT_FALSE(state.session);
}

TEST_F(SessionTickTest, NoInstallIdNoSession) {
  state.install_id.reset();
  EXPECT_EQ(plan_session_tick(state, clean(), "1.0.0"), TickFlush::kNone);
  EXPECT_FALSE(state.session);
}

TEST(EnqueueUsageReport, EndFlushWritesTheSessionAndClearsIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("quillet-usage-" + new_uuid_v4());
  std::filesystem::create_directories(dir);
  {
    // The inner block destroys the state, and with it this test's hold on the pool, before the
    // folder is removed.
    UsageState state;
    state.pool = open_usage_database(dir)->pool;
    state.session = new_usage_session("install", "1.0.0", kMidnight);
    // A session that breaks before any time was counted writes no report.
    ASSERT_TRUE(enqueue_usage_report(state, true, kMidnight, SteadyTime{}));
    EXPECT_FALSE(state.session);
    EXPECT_TRUE(read_outbox_payloads(*state.pool, 10)->empty());

    state.session = new_usage_session("install", "1.0.0", kMidnight);
    add_counted_time(*state.session, 1000);
    // An intermediate flush stores seq 1 with 1000 ms. The ending flush stores seq 2 with the
    // running total of 2000 ms for the same session and day, so it replaces the row and one
    // payload remains.
    ASSERT_TRUE(enqueue_usage_report(state, false, kMidnight, SteadyTime{}));
    add_counted_time(*state.session, 1000);
    ASSERT_TRUE(enqueue_usage_report(state, true, kMidnight, SteadyTime{}));
    auto payloads = read_outbox_payloads(*state.pool, 10).value();
    ASSERT_EQ(payloads.size(), 1u);
    auto r = read_report(payloads[0]).value();
    EXPECT_EQ(r.seq, 2);
    EXPECT_EQ(r.active_ms, 2000);
    EXPECT_TRUE(r.ended);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillet::usage_analytics
