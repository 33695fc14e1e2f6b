// The main database: opening and migrating a fresh file (first start), opening an up-to-date
// one (every later start), and borrowing a connection from the pool.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "db/database.h"
#include "runtime/runtime.h"

namespace {

using namespace quillet;

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

void BM_OpenFreshDatabase(benchmark::State& state) {
  const auto root = make_folder();
  int n = 0;
  for (auto _ : state) {
    auto opened = db::open_database_in(root / std::to_string(n++));
    if (!opened) state.SkipWithError(opened.error().text().c_str());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenFreshDatabase)->Unit(benchmark::kMillisecond);

void BM_OpenMigratedDatabase(benchmark::State& state) {
  const auto root = make_folder();
  (void)db::open_database_in(root).value();
  for (auto _ : state) {
    auto opened = db::open_database_in(root);
    if (!opened) state.SkipWithError(opened.error().text().c_str());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenMigratedDatabase)->Unit(benchmark::kMillisecond);

// A command's borrow: co_await acquire on the runtime, one tiny statement, give back.
void BM_PoolAcquireRelease(benchmark::State& state) {
  const auto root = make_folder();
  auto pool = db::open_database_in(root).value();
  rt::Runtime runtime(2);
  for (auto _ : state) {
    auto task = [](std::shared_ptr<db::DbPool> pool) -> rt::Task<int64_t> {
      int64_t sum = 0;
      for (int i = 0; i < 1000; ++i) {
        auto conn = co_await pool->acquire();
        if (conn) sum += *(*conn)->fetch_one<int64_t>("SELECT 1");
      }
      co_return sum;
    };
    benchmark::DoNotOptimize(runtime.block_on(task(pool)));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  pool.reset();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PoolAcquireRelease)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
