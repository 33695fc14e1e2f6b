// A callable that owns resources survives the hop to the blocking pool exactly once, and the
// caller resumes on its own executor.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "runtime/runtime.h"

TEST(RunBlocking, CapturesSurviveAndCallerResumesOnWorkers) {
  quillet::rt::Runtime rt(1, 1);
  auto shared = std::make_shared<int>(5);
  std::thread::id in_f, after, before;
  auto v = rt.block_on([&]() -> quillet::rt::Task<int> {
    before = std::this_thread::get_id();
    auto p = shared;
    auto work = [p, &in_f] {
      in_f = std::this_thread::get_id();
      return *p + 1;
    };
    int r = co_await rt.run_blocking(std::move(work));
    after = std::this_thread::get_id();
    co_return r;
  }());
  EXPECT_EQ(v, 6);
  EXPECT_NE(in_f, after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(shared.use_count(), 1);
}
