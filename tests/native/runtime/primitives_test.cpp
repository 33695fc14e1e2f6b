#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "runtime/notify.h"
#include "runtime/on_main.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "runtime/rw_lock.h"
#include "support/eventually.h"

namespace quillet::rt {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Waits (bounded) until `pred` holds; the primitives complete on worker threads.
TEST(RwLock, ReaderAfterWaitingWriterQueuesBehindIt) {
  Runtime rt(4);
  AsyncRwLock lock;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](std::string s) {
    std::lock_guard l(order_mutex);
    order.push_back(std::move(s));
  };

  auto first = lock.try_read();
  ASSERT_TRUE(first);
  // Coroutine lambdas take what they use as parameters: captures would die with the closure.
  rt.spawn([](AsyncRwLock& lock, auto note) -> Task<void> {
    auto w = co_await lock.write();
    note("writer");
  }(lock, note));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  // A reader arriving now must not slip past the queued writer.
  EXPECT_FALSE(lock.try_read());
  rt.spawn([](AsyncRwLock& lock, auto note) -> Task<void> {
    auto r = co_await lock.read();
    note("late reader");
  }(lock, note));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  first->release();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(order_mutex);
    return order.size() == 2;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(RwLock, AdmitsAtMostMaxReaders) {
  AsyncRwLock lock(3);
  auto a = lock.try_read(), b = lock.try_read(), c = lock.try_read();
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(lock.try_read());
  EXPECT_EQ(lock.readers(), 3u);
  c->release();
  EXPECT_TRUE(lock.try_read());
  EXPECT_EQ(AsyncRwLock::kDefaultMaxReaders, 536'870'911u);
}

TEST(RwLock, TimedWriteGivesUpAndLetsReadersBehindItGo) {
  Runtime rt(2);
  AsyncRwLock lock;
  auto held = lock.try_read();
  std::atomic<int> outcome{-1};
  rt.spawn([](AsyncRwLock& lock, std::atomic<int>& outcome) -> Task<void> {
    auto w = co_await lock.write_for(30ms);
    outcome = w.has_value() ? 1 : 0;
  }(lock, outcome));
  // No check of the queue in between: on a loaded machine the wait may be over before we look.
  ASSERT_TRUE(eventually([&] { return outcome.load() != -1; }));
  EXPECT_EQ(outcome.load(), 0);
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_TRUE(lock.try_read());
}

TEST(AsyncMutex, SerialisesTasks) {
  Runtime rt(4);
  AsyncMutex mutex;
  int counter = 0;
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    rt.spawn([](AsyncMutex& mutex, int& counter, std::atomic<int>& done) -> Task<void> {
      auto g = co_await mutex.lock();
      const int seen = counter;
      co_await sleep_for(0ms);
      counter = seen + 1;
      ++done;
    }(mutex, counter, done));
  }
  ASSERT_TRUE(eventually([&] { return done.load() == 50; }));
  EXPECT_EQ(counter, 50);
}

TEST(Channel, TimedReceiveTimesOutAndDroppedSendersClose) {
  Runtime rt(2);
  auto [tx, rx] = Channel<int>::make();
  auto timed = rt.block_on(
      [&]() -> Task<std::expected<int, RecvError>> { co_return co_await rx.receive_for(20ms); }());
  EXPECT_EQ(timed.error(), RecvError::kTimedOut);

  tx.send(7);
  { auto dropped = std::move(tx); }
  // Closing keeps what was sent: the value first, then the closure.
  auto first = rt.block_on(rx.receive());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 7);
  auto second = rt.block_on(rx.receive());
  EXPECT_EQ(second.error(), RecvError::kClosed);
}

TEST(OneShot, DeliversOnceAndDroppedSenderCloses) {
  Runtime rt(2);
  {
    auto [tx, rx] = OneShot<std::string>::make();
    std::thread([tx = std::move(tx)]() mutable { tx.send("hello"); }).join();
    EXPECT_EQ(*rt.block_on(rx.receive()), "hello");
  }
  {
    auto [tx, rx] = OneShot<int>::make();
    { auto dropped = std::move(tx); }
    EXPECT_EQ(rt.block_on(rx.receive()).error(), RecvError::kClosed);
  }
}

TEST(Notify, KeepsOnePermit) {
  Runtime rt(2);
  Notify notify;
  notify.notify_one();
  notify.notify_one();
  EXPECT_TRUE(rt.block_on(notify.notified_for(50ms)));
  // Two notifications left one permit, not two.
  EXPECT_FALSE(rt.block_on(notify.notified_for(20ms)));
}

TEST(OnMain, RunsInlineOnMainAndReportsDroppedStep) {
  Runtime rt(2);
  ManualMainThread main;
  // From a worker the step is posted; dropping it unrun answers "channel closed".
  std::atomic<bool> finished{false};
  std::expected<int, std::string> answer;
  auto ask = [](MainThread& main, std::expected<int, std::string>& answer,
                std::atomic<bool>& finished, int value) -> Task<void> {
    auto step = [value] { return value; };
    answer = co_await on_main(main, std::move(step));
    finished = true;
  };
  rt.spawn(ask(main, answer, finished, 5));
  ASSERT_TRUE(eventually([&] { return main.pending() == 1; }));
  main.drop_pending();
  ASSERT_TRUE(eventually([&] { return finished.load(); }));
  EXPECT_EQ(answer.error(), kMainChannelClosed);

  // A posted step that runs delivers its value.
  finished = false;
  rt.spawn(ask(main, answer, finished, 6));
  ASSERT_TRUE(eventually([&] { return main.pending() == 1; }));
  main.run_pending();
  ASSERT_TRUE(eventually([&] { return finished.load(); }));
  EXPECT_EQ(*answer, 6);

  // On the main thread itself the step runs inline, with nothing queued.
  asio::io_context io;
  std::expected<int, std::string> inline_answer;
  asio::co_spawn(io, ask(main, inline_answer, finished, 7), asio::detached);
  io.run();
  EXPECT_EQ(*inline_answer, 7);
  EXPECT_EQ(main.pending(), 0u);
}

// Work that arrives from outside the pool is never held up by a worker busy with a long step:
// neither a new task nor a timer another task sleeps on.
TEST(Runtime, OutsideWorkRunsWhileAWorkerIsBusy) {
  for (bool timer : {false, true}) {
    SCOPED_TRACE(timer ? "a timer" : "a new task");
    Runtime rt(2);
    std::atomic<bool> busy{false};
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    auto mark = [](std::atomic<bool>& ran, bool sleep) -> Task<void> {
      if (sleep) co_await sleep_for(20ms);
      ran = true;
    };
    if (timer) rt.spawn(mark(ran, true));
    rt.spawn([](std::atomic<bool>& busy, std::atomic<bool>& release) -> Task<void> {
      busy = true;
      // Blocks its worker, as a long statement would.
      eventually([&] { return release.load(); }, 10s);
      co_return;
    }(busy, release));
    ASSERT_TRUE(eventually([&] { return busy.load(); }));
    if (!timer) rt.spawn(mark(ran, false));
    EXPECT_TRUE(eventually([&] { return ran.load(); }, 5s));
    release = true;
  }
}

TEST(Runtime, RunBlockingResumesWithResult) {
  Runtime rt(2, 2);
  auto value = rt.block_on(
      [&]() -> Task<int> { co_return co_await rt.run_blocking([] { return 41 + 1; }); }());
  EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace quillet::rt
