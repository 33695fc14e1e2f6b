// A callable that owns resources survives the hop to the blocking pool exactly once, and the
// caller resumes on its own executor, after the callable and its captures are gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "runtime/runtime.h"
#include "support/eventually.h"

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

// A capture whose release the caller relies on (a lease, a lock, a pointer into the caller's
// frame) is released before the caller goes on. The capture's destructor holds the blocking
// thread until the caller has resumed or a short while has passed, so a caller resumed ahead of
// the release sees it still pending.
TEST(RunBlocking, CapturesAreReleasedBeforeTheCallerResumes) {
  struct Probe {
    std::atomic<bool>& released;
    std::atomic<bool>& resumed;
    ~Probe() {
      quillet::testing::eventually([&] { return resumed.load(); }, std::chrono::milliseconds(200));
      released = true;
    }
  };
  quillet::rt::Runtime rt(1, 1);
  std::atomic<bool> released{false};
  std::atomic<bool> resumed{false};
  for (bool void_result : {false, true}) {
    SCOPED_TRACE(void_result ? "void" : "a value");
    released = false;
    resumed = false;
    const bool released_at_resume = rt.block_on([&]() -> quillet::rt::Task<bool> {
      auto probe = std::make_shared<Probe>(released, resumed);
      // Named, not temporaries inside the co_await: g++ 12 destroys those twice.
      if (void_result) {
        auto work = [probe = std::move(probe)] {};
        co_await rt.run_blocking(std::move(work));
      } else {
        auto work = [probe = std::move(probe)] { return 1; };
        co_await rt.run_blocking(std::move(work));
      }
      const bool seen = released.load();
      resumed = true;
      co_return seen;
    }());
    EXPECT_TRUE(released_at_resume);
  }
}
