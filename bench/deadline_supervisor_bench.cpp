// What the deadline supervisor's cycles cost while nothing is due: the focus cycle (the guard
// and one read of the stage row; nothing is written without a running stage) and the timer
// cycle (the guard and the scan of the runs), each every 500 ms for the life of the process.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "db/database.h"
#include "deadline_supervisor/deadline_supervisor.h"
#include "platform/fake/power_events.h"
#include "shell/fake/fake_app.h"
#include "timer/timer_runtime.h"
#include "update_guard/update_guard.h"

namespace {

using namespace quillet;

void BM_IdleCycle(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  {
    auto pool = db::open_database_in(folder);
    if (!pool) {
      state.SkipWithError(pool.error().text().c_str());
      return;
    }
    shell::fake::FakeApp app;
    app.shared.manage(*pool);
    app.shared.manage(std::make_shared<update_guard::UpdateGuard>());
    app.shared.manage<platform::PowerEvents>(std::make_shared<platform::fake::FakePowerEvents>());
    auto runtime = std::make_shared<timer::TimerRuntime>();
    app.shared.manage(runtime);
    for (int i = 0; i < static_cast<int>(state.range(0)); ++i) {
      (void)timer::start_timer_run(*runtime, "t" + std::to_string(i), 86400, 0);
    }
    auto monitor = deadline_supervisor::start_monitor(app);
    for (auto _ : state) {
      app.runtime().block_on(deadline_supervisor::run_focus_cycle(app, monitor));
      app.runtime().block_on(deadline_supervisor::run_timer_cycle(app));
    }
    app.runtime().block_on((*pool)->close());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleCycle)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
