// Calendar expansion and query figures: a year of daily and weekly series with exceptions
// expanded into a window, and query_calendar over a year with 1,000 recurring series (target
// at most 30 ms per query). Prints times; never fails.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/calendar.h"
#include "db/database.h"
#include "models/calendar/local_time.h"
#include "models/calendar/query.h"
#include "models/calendar/recurrence.h"
#include "models/calendar/records.h"
#include "shell/fake/fake_app.h"

namespace {

using namespace quillet;
using calendar::CalendarEvent;
using calendar::Frequency;
using calendar::Recurrence;

// Everything comes from the index, so each run builds the same events. Index 13 gives month 2, day
// 14, hour 11 and minute 15: an event from 2024-02-14T11:15 to 12:15 in America/New_York.
CalendarEvent series(int index, Frequency frequency, uint32_t interval, std::vector<uint32_t> weekdays) {
  CalendarEvent e;
  e.id = "event-" + std::to_string(index);
  e.revision = 1;
  e.data.calendar_id = "default";
  e.data.title = "Series " + std::to_string(index);
  e.data.description = "Weekly planning with the team";
  e.data.location = "Room 4";
  const int month = 1 + index % 12;
  // Days stop at 28, so the date exists in every month, February included.
  const int day = 1 + index % 28;
  char start[32];
  char end[32];
  std::snprintf(start, sizeof start, "2024-%02d-%02dT%02d:%02d", month, day, 8 + index % 10, (index % 4) * 15);
  std::snprintf(end, sizeof end, "2024-%02d-%02dT%02d:%02d", month, day, 9 + index % 10, (index % 4) * 15);
  e.data.start = start;
  e.data.end = end;
  e.data.time_zone = index % 3 == 0 ? "Asia/Seoul" : index % 3 == 1 ? "America/New_York" : "Europe/Berlin";
  // The weekday of the start date joins the ones passed in, so an empty list still yields a series
  // repeating on the day it begins. The first ten characters of the start are its date part.
  if (frequency == Frequency::kWeekly) {
    weekdays.push_back(static_cast<uint32_t>(calendar::weekday_number(*calendar::parse_event_date(e.data.start.substr(0, 10)))));
  }
  e.data.recurrence = Recurrence{frequency, interval, std::move(weekdays), std::nullopt, std::nullopt};
  return e;
}

// Deletes and moves a few occurrences of the series' first weeks.
void add_exceptions(CalendarEvent& e) {
  // The window is the same for every series, whatever its start, so the number of exceptions
  // depends on how many occurrences fall between these dates. The series' own zone is used here.
  auto occurrences = calendar::expand_occurrences(e, *calendar::parse_event_date("2024-01-01"),
                                                  *calendar::parse_event_date("2024-03-01"),
                                                  *calendar::lookup_zone(e.data.time_zone));
  // A failed expansion leaves the event without exceptions instead of ending the benchmark.
  if (!occurrences) return;
  // At most four occurrences are touched: 0 and 2 get an exception without data, which deletes
  // them, while 1 and 3 get replacement data. The original start tells which occurrence is meant.
  for (size_t i = 0; i < occurrences->size() && i < 4; ++i) {
    calendar::Exception ex{(*occurrences)[i].original_start, std::nullopt};
    if (i % 2 == 1) {
      calendar::EventData moved = e.data;
      // The replacement stands for one occurrence, so the copied rule must go.
      moved.recurrence.reset();
      moved.title = "Moved";
      ex.data = moved;
    }
    e.exceptions.push_back(std::move(ex));
  }
}

void BM_ExpandYearOfDailyAndWeekly(benchmark::State& state) {
  // Building the 50 daily and 50 weekly series and their exceptions happens before the timed loop,
  // so only expansion is measured.
  std::vector<CalendarEvent> events;
  for (int i = 0; i < 100; ++i) {
    events.push_back(i % 2 == 0 ? series(i, Frequency::kDaily, 1, {}) : series(i, Frequency::kWeekly, 1, {0, 3}));
    add_exceptions(events.back());
  }
  const auto from = *calendar::parse_event_date("2024-01-01");
  const auto to = *calendar::parse_event_date("2025-01-01");
  const auto zone = *calendar::lookup_zone("Asia/Seoul");
  size_t occurrences = 0;
  for (auto _ : state) {
    // Starting again from zero makes the counter report one pass over the events, not a sum that
    // grows with the iterations.
    occurrences = 0;
    for (const auto& e : events) {
      auto list = calendar::expand_occurrences(e, from, to, zone);
      occurrences += list ? list->size() : 0;
      // Keeps the compiler from dropping an expansion whose list is otherwise barely used.
      benchmark::DoNotOptimize(list);
    }
  }
  state.counters["events"] = static_cast<double>(events.size());
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_ExpandYearOfDailyAndWeekly)->Unit(benchmark::kMillisecond);

// Owns a temporary database holding 1,000 series and the app that query_calendar runs in. Any
// failed step of the setup throws, so the benchmark does not time a half-filled database.
class QueryFixture {
 public:
  QueryFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own mutable
    // buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    auto pool = db::open_database_in(m_folder);
    if (!pool) throw std::runtime_error(pool.error().text());
    m_pool = *pool;
    // The benchmark's call carries the app and no pool, so the pool is registered in the app's
    // state.
    app.state().manage<db::DbPool>(m_pool);
    auto conn = m_pool->try_acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    // One transaction spans all the inserts, so they are committed together once.
    auto tx = db::Transaction::begin_write(**conn);
    // A mix that stays under the answer limit for a year: monthly, yearly, weekly every sixth
    // week and daily every thirtieth day, a tenth of them with exceptions.
    for (int i = 0; i < 1000; ++i) {
      // Of every ten indexes, 0 to 2 are monthly, 3 to 5 yearly, 6 and 7 weekly, 8 and 9 daily:
      // 300, 300, 200 and 200 series in all.
      CalendarEvent e = i % 10 < 3   ? series(i, Frequency::kMonthly, 1, {})
                        : i % 10 < 6 ? series(i, Frequency::kYearly, 1, {})
                        : i % 10 < 8 ? series(i, Frequency::kWeekly, 6, {})
                                     : series(i, Frequency::kDaily, 30, {});
      if (i % 10 == 0) add_exceptions(e);
      auto done = (*conn)->execute("INSERT INTO calendar_items(id, calendar_id, body, revision) VALUES (?, ?, ?, 1)",
                                   e.id, e.data.calendar_id, calendar::serialize_calendar_event(e));
      if (!done) throw std::runtime_error(done.error().message);
    }
    if (!tx->commit()) throw std::runtime_error("commit failed");
  }
  ~QueryFixture() {
    // The pool is closed before its folder is deleted, so no connection still has the files open.
    app.runtime().block_on(m_pool->close());
    // With an error code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  shell::fake::FakeApp app;

 private:
  std::filesystem::path m_folder;
  std::shared_ptr<db::DbPool> m_pool;
};

void BM_QueryCalendarYear1000Series(benchmark::State& state) {
  QueryFixture fixture;
  const auto args = std::make_shared<const nlohmann::json>(
      nlohmann::json{{"from", "2024-01-01"}, {"to", "2025-01-01"}, {"timeZone", "Asia/Seoul"}, {"search", ""}});
  size_t answered = 0;
  for (auto _ : state) {
    // The call is moved into the command, so each iteration builds a new one; the arguments are
    // shared and only their pointer is copied.
    commands::Call call{&fixture.app, "query_calendar", "calendar", args};
    auto answer = fixture.app.runtime().block_on(commands::query_calendar(std::move(call)));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    answered = answer->size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["series"] = 1000;
  state.counters["occurrences"] = static_cast<double>(answered);
}
// Counts the CPU time of the whole process, so work on other threads while this one waits in
// block_on is included.
BENCHMARK(BM_QueryCalendarYear1000Series)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The query's work without the database, in stages: 0 reads the 1,000 bodies, 1 also expands,
// filters and sorts, 2 also builds the answer's JSON value.
void BM_QueryStages(benchmark::State& state) {
  // The mix must stay the same as the fixture's, or the stages can't be compared with the full
  // query.
  std::vector<std::string> bodies;
  for (int i = 0; i < 1000; ++i) {
    CalendarEvent e = i % 10 < 3   ? series(i, Frequency::kMonthly, 1, {})
                      : i % 10 < 6 ? series(i, Frequency::kYearly, 1, {})
                      : i % 10 < 8 ? series(i, Frequency::kWeekly, 6, {})
                                   : series(i, Frequency::kDaily, 30, {});
    if (i % 10 == 0) add_exceptions(e);
    bodies.push_back(calendar::serialize_calendar_event(e));
  }
  const calendar::QueryWindow window{*calendar::parse_event_date("2024-01-01"), *calendar::parse_event_date("2025-01-01"),
                                     *calendar::lookup_zone("Asia/Seoul")};
  static const char* const kStages[] = {"read bodies", "read, expand, filter, sort", "and answer JSON"};
  state.SetLabel(kStages[state.range(0)]);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (auto& b : bodies) benchmark::DoNotOptimize(calendar::parse_calendar_event(b));
    } else if (state.range(0) == 1) {
      auto r = calendar::collect_occurrences(bodies, {"default"}, window, "");
      benchmark::DoNotOptimize(r);
    } else {
      // This repeats all of stage 1, so the cost of the JSON is the difference between the two
      // figures.
      auto r = calendar::collect_occurrences(bodies, {"default"}, window, "");
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      // Room for every element is made up front, so regrowing the array does not blur the figure.
      out.get_ref<nlohmann::ordered_json::array_t&>().reserve(r->occurrences.size());
      for (const auto& o : r->occurrences) out.push_back(calendar::to_json_value(o));
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_QueryStages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
