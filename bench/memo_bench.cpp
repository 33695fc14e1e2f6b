// Memo save and list, as the memo window and the dashboard feel them: the whole command
// (argument decoding, update guard, transaction or reads, JSON answer) on a real database file.
// The list runs beside its floor (bench/floor/memo_floor.c): the same statements and reply text
// from a plain C program, on the same file in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "commands/memo.h"
#include "db/database.h"
#include "floor/memo_floor.h"
#include "models/memo.h"
#include "runtime/runtime.h"
#include "shell/bridge.h"
#include "shell/fake/fake_app.h"
#include "update_guard/update_guard.h"

namespace {

using namespace quillet;
using Json = nlohmann::json;

struct Scene {
  Scene() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    pool = db::open_database_in(folder).value();
    app.shared.manage(pool);
    app.shared.manage(std::make_shared<update_guard::UpdateGuard>());
  }
  ~Scene() {
    pool.reset();
    std::filesystem::remove_all(folder);
  }

  commands::Answer run(commands::AsyncHandler handler, const char* name, Json args) {
    return run(handler, name, std::make_shared<const Json>(std::move(args)));
  }
  // The arguments as the dispatcher hands them over: parsed once, shared, never copied.
  commands::Answer run(commands::AsyncHandler handler, const char* name,
                       std::shared_ptr<const Json> args) {
    commands::Call call{&app, name, "main", std::move(args)};
    return app.runtime().block_on(handler(std::move(call)));
  }
  std::string create() {
    return run(commands::create_memo, "create_memo", {{"title", "bench"}})->at("id");
  }

  std::filesystem::path folder;
  std::shared_ptr<db::DbPool> pool;
  shell::fake::FakeApp app;
};

Json body(int blocks, int items) {
  Json out = Json::array();
  for (int b = 0; b < blocks; ++b) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
      list.push_back({{"text", "item " + std::to_string(i) + " of block " + std::to_string(b)},
                      {"checked", i % 3 == 0},
                      {"position", i}});
    }
    out.push_back(
        {{"type", "checklist"}, {"content", nullptr}, {"position", b}, {"items", std::move(list)}});
  }
  return out;
}

void BM_SaveMemoContent_1000Blocks10Items(benchmark::State& state) {
  Scene scene;
  const std::string id = scene.create();
  const auto args = std::make_shared<const Json>(Json{{"id", id}, {"blocks", body(1000, 10)}});
  for (auto _ : state) {
    auto saved = scene.run(commands::save_memo_content, "save_memo_content", args);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_SaveMemoContent_1000Blocks10Items)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

// The argument decoding alone.
void BM_DecodeMemoBody_1000Blocks10Items(benchmark::State& state) {
  const Json args = {{"id", "x"}, {"blocks", body(1000, 10)}};
  for (auto _ : state) {
    auto blocks =
        json::Args(&args, "save_memo_content").get<std::vector<memo::BlockInput>>("blocks");
    if (!blocks) state.SkipWithError(blocks.error().c_str());
    benchmark::DoNotOptimize(blocks);
  }
}
BENCHMARK(BM_DecodeMemoBody_1000Blocks10Items)->Unit(benchmark::kMillisecond);

// The database part alone: one transaction replacing the body.
void BM_ReplaceMemoBody_1000Blocks10Items(benchmark::State& state) {
  Scene scene;
  const std::string id = scene.create();
  std::vector<memo::BlockInput> blocks;
  for (int b = 0; b < 1000; ++b) {
    memo::BlockInput block{"checklist", std::nullopt, b, {}};
    for (int i = 0; i < 10; ++i)
      block.items.push_back({"item " + std::to_string(i), i % 3 == 0, i});
    blocks.push_back(std::move(block));
  }
  for (auto _ : state) {
    auto conn = scene.pool->try_acquire().value();
    auto tx = db::Transaction::begin_write(*conn).value();
    if (!memo::replace_memo_body(*conn, id, blocks) || !tx.commit())
      state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_ReplaceMemoBody_1000Blocks10Items)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// `count` memos, each of two paragraphs, a checklist of 5 and a bullet list of 3, built once for
// the list's benchmarks.
Scene& list_scene(int count = 500) {
  // The scenes are never destroyed (their runtimes would be stopped at exit), but their files
  // must not outlive the program: several megabytes of temporary folder per run.
  struct RemovedAtExit {
    ~RemovedAtExit() {
      for (const auto& folder : folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
    }
    std::vector<std::filesystem::path> folders;
  };
  static RemovedAtExit files;
  static std::map<int, Scene*> scenes;
  Scene*& scene = scenes[count];
  if (scene == nullptr) {
    auto* made = new Scene;
    files.folders.push_back(made->folder);
    const Json memo_body = Json::parse(R"([
      {"type":"text","content":"A paragraph of ordinary length for a memo body.","position":0},
      {"type":"checklist","position":1,"items":[{"text":"one","checked":true,"position":0},
        {"text":"two","checked":false,"position":1},{"text":"three","checked":false,"position":2},
        {"text":"four","checked":true,"position":3},{"text":"five","checked":false,"position":4}]},
      {"type":"bullet","position":2,"items":[{"text":"a","checked":false,"position":0},
        {"text":"b","checked":false,"position":1},{"text":"c","checked":false,"position":2}]},
      {"type":"text","content":"Closing words.","position":3}])");
    for (int m = 0; m < count; ++m) {
      const std::string id = made->create();
      made->run(commands::save_memo_content, "save_memo_content",
                {{"id", id}, {"blocks", memo_body}})
          .value();
    }
    scene = made;
  }
  return *scene;
}

// The whole command as a page feels it: the task on the runtime, the reads, the answer and the
// reply text the page receives.
std::string list_reply(Scene& scene) {
  static const auto no_args = std::make_shared<const Json>(Json::object());
  return shell::envelope_text(scene.run(commands::list_memos, "list_memos", no_args));
}

// The floor's connection: the same file, opened the way a plain C program would.
struct FloorConnection {
  explicit FloorConnection(const std::filesystem::path& folder) {
    const std::string path = (folder / db::kDatabaseFileName).string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
    }
  }
  ~FloorConnection() { sqlite3_close(db); }
  std::string reply() const {
    size_t size = 0;
    char* text = db ? memo_floor_list(db, &size) : nullptr;
    if (!text) return {};
    std::string out(text, size);
    std::free(text);
    return out;
  }
  sqlite3* db = nullptr;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ListMemos_500(benchmark::State& state) {
  Scene& scene = list_scene();
  FloorConnection floor(scene.folder);
  const std::string ours = list_reply(scene);
  if (ours.size() < 1000 || ours != floor.reply()) {
    state.SkipWithError("the floor's reply differs from the command's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(list_reply(scene));

  // Beside the floor, in the same minutes: rounds alternate so a change of load hits both alike.
  auto wall_ms = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  std::vector<double> our_rounds, floor_rounds;
  for (int i = 0; i < 41; ++i) {
    our_rounds.push_back(wall_ms([&] { return list_reply(scene); }));
    floor_rounds.push_back(wall_ms([&] { return floor.reply(); }));
  }
  state.counters["ours_ms"] = median(our_rounds);
  state.counters["floor_ms"] = median(floor_rounds);
  state.counters["x_floor"] = median(our_rounds) / median(floor_rounds);

  // The parts, on this thread: the reads, then the answer's text.
  auto conn = scene.pool->try_acquire().value();
  std::vector<memo::Memo> memos;
  std::vector<double> reads, text;
  for (int i = 0; i < 21; ++i) {
    reads.push_back(wall_ms([&] { return memos = memo::list_memos(*conn).value(); }));
    text.push_back(wall_ms([&] { return memo::to_text(memos); }));
  }
  state.counters["reads_ms"] = median(reads);
  state.counters["text_ms"] = median(text);
}
BENCHMARK(BM_ListMemos_500)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

// The floor alone, timed as the command is.
void BM_ListMemos_500_Floor(benchmark::State& state) {
  FloorConnection floor(list_scene().folder);
  if (floor.reply().empty()) state.SkipWithError("the floor could not read the list");
  for (auto _ : state) benchmark::DoNotOptimize(floor.reply());
}
BENCHMARK(BM_ListMemos_500_Floor)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime();

// CPU time of the whole process (the runtime's threads included), in milliseconds.
double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The list's growth: ten times the memos should cost about ten times the time, as it does for
// the floor. The row, ours beside the floor's: `growth` is the command's 5,000 over its 500 and
// `floor_growth` the floor's, in wall time as a page waits for it; `cpu_growth` and
// `floor_cpu_growth` the same in CPU time, which a loaded machine's waits for a core do not
// inflate (a long call is preempted more often than a short one, so wall time alone overstates
// the growth under load). Rounds alternate, so a change of load hits all four alike.
void BM_ListMemos_Growth_500To5000(benchmark::State& state) {
  Scene& small = list_scene(500);
  Scene& large = list_scene(5000);
  FloorConnection small_floor(small.folder), large_floor(large.folder);
  if (list_reply(small) != small_floor.reply() || list_reply(large) != large_floor.reply()) {
    state.SkipWithError("the floor's reply differs from the command's");
    return;
  }
  struct Cost {
    std::vector<double> wall, cpu;
  };
  auto measure = [](Cost& cost, auto&& f) {
    const double cpu = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    cost.wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    cost.cpu.push_back(process_cpu_ms() - cpu);
  };
  Cost ours_small, ours_large, floor_small, floor_large;
  for (auto _ : state) {
    measure(ours_small, [&] { return list_reply(small); });
    measure(ours_large, [&] { return list_reply(large); });
    measure(floor_small, [&] { return small_floor.reply(); });
    measure(floor_large, [&] { return large_floor.reply(); });
  }
  state.counters["ours_500_ms"] = median(ours_small.wall);
  state.counters["ours_5000_ms"] = median(ours_large.wall);
  state.counters["growth"] = median(ours_large.wall) / median(ours_small.wall);
  state.counters["floor_500_ms"] = median(floor_small.wall);
  state.counters["floor_5000_ms"] = median(floor_large.wall);
  state.counters["floor_growth"] = median(floor_large.wall) / median(floor_small.wall);
  state.counters["cpu_growth"] = median(ours_large.cpu) / median(ours_small.cpu);
  state.counters["floor_cpu_growth"] = median(floor_large.cpu) / median(floor_small.cpu);

  // The parts' growth, on this thread: the reads, then the answer's text.
  auto wall_ms = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  auto parts = [&](Scene& scene, const char* reads_name, const char* text_name) {
    auto conn = scene.pool->try_acquire().value();
    std::vector<memo::Memo> memos;
    std::vector<double> reads, text;
    for (int i = 0; i < 7; ++i) {
      reads.push_back(wall_ms([&] { return memos = memo::list_memos(*conn).value(); }));
      text.push_back(wall_ms([&] { return memo::to_text(memos); }));
    }
    state.counters[reads_name] = median(reads);
    state.counters[text_name] = median(text);
  };
  parts(small, "reads_500_ms", "text_500_ms");
  parts(large, "reads_5000_ms", "text_5000_ms");
}
BENCHMARK(BM_ListMemos_Growth_500To5000)->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
