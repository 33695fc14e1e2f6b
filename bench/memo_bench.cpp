// Memo save and list, as the memo window and the dashboard feel them: the whole command
// (argument decoding, update guard, transaction or reads, JSON answer) on a real database file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/memo.h"
#include "db/database.h"
#include "models/memo.h"
#include "runtime/runtime.h"
#include "shell/fake/fake_app.h"
#include "update_guard/update_guard.h"

namespace {

using namespace quillet;
using Json = nlohmann::json;

struct Scene {
  Scene() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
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
  commands::Answer run(commands::AsyncHandler handler, const char* name, std::shared_ptr<const Json> args) {
    commands::Call call{&app, name, "main", std::move(args)};
    return app.runtime().block_on(handler(std::move(call)));
  }
  std::string create() { return run(commands::create_memo, "create_memo", {{"title", "bench"}})->at("id"); }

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
    out.push_back({{"type", "checklist"}, {"content", nullptr}, {"position", b}, {"items", std::move(list)}});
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
BENCHMARK(BM_SaveMemoContent_1000Blocks10Items)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

// The argument decoding alone.
void BM_DecodeMemoBody_1000Blocks10Items(benchmark::State& state) {
  const Json args = {{"id", "x"}, {"blocks", body(1000, 10)}};
  for (auto _ : state) {
    auto blocks = json::Args(&args, "save_memo_content").get<std::vector<memo::BlockInput>>("blocks");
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
    for (int i = 0; i < 10; ++i) block.items.push_back({"item " + std::to_string(i), i % 3 == 0, i});
    blocks.push_back(std::move(block));
  }
  for (auto _ : state) {
    auto conn = scene.pool->try_acquire().value();
    auto tx = db::Transaction::begin_write(*conn).value();
    if (!memo::replace_memo_body(*conn, id, blocks) || !tx.commit()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_ReplaceMemoBody_1000Blocks10Items)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ListMemos_500(benchmark::State& state) {
  Scene scene;
  // Each memo: two paragraphs, a checklist of 5 and a bullet list of 3.
  const Json memo_body = Json::parse(R"([
    {"type":"text","content":"A paragraph of ordinary length for a memo body.","position":0},
    {"type":"checklist","position":1,"items":[{"text":"one","checked":true,"position":0},
      {"text":"two","checked":false,"position":1},{"text":"three","checked":false,"position":2},
      {"text":"four","checked":true,"position":3},{"text":"five","checked":false,"position":4}]},
    {"type":"bullet","position":2,"items":[{"text":"a","checked":false,"position":0},
      {"text":"b","checked":false,"position":1},{"text":"c","checked":false,"position":2}]},
    {"type":"text","content":"Closing words.","position":3}])");
  for (int m = 0; m < 500; ++m) {
    const std::string id = scene.create();
    scene.run(commands::save_memo_content, "save_memo_content", {{"id", id}, {"blocks", memo_body}}).value();
  }
  const auto no_args = std::make_shared<const Json>(Json::object());
  for (auto _ : state) {
    auto listed = scene.run(commands::list_memos, "list_memos", no_args);
    if (!listed || listed->size() != 500) state.SkipWithError("list failed");
  }
  // The parts, on this thread (so CPU time is theirs): the reads, then the JSON answer.
  auto conn = scene.pool->try_acquire().value();
  auto timed = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 20;
  };
  std::vector<memo::Memo> memos;
  state.counters["reads_ms"] = timed([&] { memos = memo::list_memos(*conn).value(); });
  state.counters["json_ms"] = timed([&] { benchmark::DoNotOptimize(memo::to_json(memos)); });
}
BENCHMARK(BM_ListMemos_500)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
