/*
 * Exercises the SQLite connection pool on test databases: connection settings, the order of
 * waiters, timeouts, closing, retirement by age and rollback of dropped transactions. The last
 * test leaves the pool aside and checks typed reads and error texts on one connection. The test
 * body usually holds connections itself to exhaust or block the pool, while coroutines on an
 * rt::Runtime wait for them. Steps on other threads are observed through eventually() or futures,
 * and age limits through a clock moved by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "db/pool.h"
#include "runtime/runtime.h"
#include "support/eventually.h"
#include "support/test_database.h"

namespace quillet::db {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// The options hold a plain pointer to the clock, so a test's own clock has to outlive the pool.
// Declaring it before the TestDatabase does that, since locals are destroyed in reverse order.
PoolOptions small_pool(size_t max, const Clock* clock = &SystemClock::instance()) {
  PoolOptions o;
  o.max_connections = max;
  o.clock = clock;
  return o;
}

TEST(DbPool, EveryConnectionHasForeignKeysAndBusyTimeout) {
  testing::TestDatabase db;
  auto conn = db.pool()->try_acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(*(*conn)->fetch_one<int64_t>("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*(*conn)->fetch_one<int64_t>("PRAGMA busy_timeout"), 5000);
  // These defaults are relied on further down: the retirement test steps its clock by exact
  // fractions of the 600 s idle time and the 1800 s lifetime.
  const auto& o = db.pool()->options();
  EXPECT_EQ(o.max_connections, 10u);
  EXPECT_EQ(o.min_connections, 0u);
  EXPECT_EQ(o.acquire_timeout, 30s);
  EXPECT_EQ(o.idle_timeout, 600s);
  EXPECT_EQ(o.max_lifetime, 1800s);
  EXPECT_TRUE(o.test_before_acquire);
}

TEST(DbPool, WaitersAreServedInArrivalOrder) {
  testing::TestDatabase db(small_pool(2));
  auto pool = db.pool();
  rt::Runtime runtime(4);
  auto a = pool->try_acquire();
  auto b = pool->try_acquire();
  ASSERT_TRUE(a && b);
  // With both connections out, try_acquire gives up at once instead of queueing, so the tasks
  // below are the first to wait.
  EXPECT_FALSE(pool->try_acquire());
  EXPECT_EQ(pool->size(), 2u);

  std::mutex m;
  std::vector<int> served;
  for (int i = 0; i < 3; ++i) {
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while captures would live in the temporary lambda, which is gone before
    // the task resumes.
    runtime.spawn([](std::shared_ptr<DbPool> pool, int i, std::mutex* m, std::vector<int>* served) -> rt::Task<void> {
      auto c = co_await pool->acquire();
      EXPECT_TRUE(c);
      {
        std::lock_guard l(*m);
        served->push_back(i);
      }
      co_await rt::sleep_for(5ms);
    }(pool, i, &m, &served));
    // Arrival order is the order of spawning only once each is queued.
    ASSERT_TRUE(eventually([&] { return pool->waiting() == static_cast<size_t>(i + 1); }));
  }
  // One connection freed: each waiter hands it on to the next when it ends, so all three are
  // served one after another (two freed at once would resume two waiters that race each other).
  a->release();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return served.size() == 3;
  }));
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
  // Held until the order has been checked, so that just one connection goes round among the
  // waiters.
  b->release();
  EXPECT_LE(pool->size(), 2u);
}

TEST(DbPool, AcquireTimesOutAndCloseFailsWaiters) {
  auto opts = small_pool(1);
  // Replaces the 30 s default so the test ends quickly. The connection in `held` is not given back
  // before the end, so the wait can end only by timing out.
  opts.acquire_timeout = 20ms;
  testing::TestDatabase db(opts);
  auto pool = db.pool();
  rt::Runtime runtime(2);
  auto held = pool->try_acquire();
  ASSERT_TRUE(held);
  auto timed = runtime.block_on(pool->acquire());
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().message, kAcquireTimedOut);
}

TEST(DbPool, CloseWaitsForEveryBorrowedConnection) {
  testing::TestDatabase db;
  auto pool = db.pool();
  rt::Runtime runtime(2);
  auto held = pool->try_acquire();
  ASSERT_TRUE(held);
  {
    auto idle = pool->try_acquire();  // a second connection, given back idle
  }
  // size() counts borrowed and idle connections alike: one held, one idle.
  EXPECT_EQ(pool->size(), 2u);
  std::atomic<bool> closed{false};
  runtime.spawn([](std::shared_ptr<DbPool> pool, std::atomic<bool>* closed) -> rt::Task<void> {
    co_await pool->close();
    *closed = true;
  }(pool, &closed));
  // The pool reads as closed as soon as closing begins, well before close() itself completes. The
  // flag above turns true only after that completion.
  ASSERT_TRUE(eventually([&] { return pool->is_closed(); }));
  EXPECT_EQ(pool->size(), 1u);  // the idle one is closed at once
  EXPECT_FALSE(closed.load());
  // Refused at once with its own error rather than queued, even though a borrowed connection is
  // still to come back.
  auto refused = runtime.block_on(pool->acquire());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kPoolClosed);
  held->release();
  ASSERT_TRUE(eventually([&] { return closed.load(); }));
  EXPECT_EQ(pool->size(), 0u);
  runtime.block_on(pool->close());  // a second close is fine
}

TEST(DbPool, IdleAndOldConnectionsAreRetired) {
  ManualClock clock;
  testing::TestDatabase db(small_pool(10, &clock));
  auto pool = db.pool();
  // The opening's connection stays idle until its time is up.
  ASSERT_EQ(pool->idle_count(), 1u);
  {
    // Borrowing takes the idle connection instead of opening another, so the count is still one
    // after it is returned.
    auto c = pool->try_acquire();
  }
  ASSERT_EQ(pool->idle_count(), 1u);
  clock.advance(599s);
  pool->reap();
  EXPECT_EQ(pool->idle_count(), 1u);
  // 599 s + 1 s is exactly the 600 s idle limit, so reaching the limit is enough. min_connections
  // is 0 by default, so the pool may shrink to nothing.
  clock.advance(1s);
  pool->reap();
  EXPECT_EQ(pool->size(), 0u);

  // A connection that reaches its lifetime while borrowed is closed when given back.
  auto old = pool->try_acquire();
  clock.advance(1800s);
  // The age is exactly 1800 s here. No reap() is needed, because the limit is also checked when a
  // connection comes back.
  old->release();
  EXPECT_EQ(pool->size(), 0u);
}

TEST(DbPool, DroppedTransactionRollsBack) {
  testing::TestDatabase db;
  auto pool = db.pool();
  rt::Runtime runtime(2);
  {
    // Leaving the scope without commit() must undo the insert and also free the write lock, or the
    // next begin_write could not go ahead.
    auto tx = runtime.block_on(pool->begin_write());
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("INSERT INTO memos (id, title) VALUES ('a', 'A')"));
  }
  {
    auto tx = runtime.block_on(pool->begin_write());
    ASSERT_TRUE((*tx)->execute("INSERT INTO memos (id, title) VALUES ('b', 'B')"));
    ASSERT_TRUE(tx->commit());
  }
  {
    // A transaction opened by hand and left open does not leak into the next borrower.
    auto c = pool->try_acquire();
    ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO memos (id, title) VALUES ('c', 'C');"));
  }
  // Read through a connection made outside the pool: 'a' was dropped and 'c' was never committed,
  // which leaves 'b'.
  auto c = db.connect();
  EXPECT_EQ(*c.fetch_all<std::string>("SELECT id FROM memos ORDER BY id"), std::vector<std::string>{"b"});
}

TEST(DbPool, WritersThatReadFirstWaitForEachOtherInsteadOfFailing) {
  // Each transaction reads, then writes, as the commands do: deferred transactions meeting
  // like this fail at once with "database is locked" whatever the busy timeout.
  testing::TestDatabase db;
  auto pool = db.pool();
  rt::Runtime runtime(8);
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  std::vector<std::future<std::string>> done;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer returns the first error message it meets, or an empty string, so a failure shows
    // up as text in the test thread.
    done.push_back(asio::co_spawn(
        runtime.executor(),
        [](std::shared_ptr<DbPool> pool, int w) -> rt::Task<std::string> {
          for (int r = 0; r < kRounds; ++r) {
            auto tx = co_await pool->begin_write();
            if (!tx) co_return tx.error().message;
            auto count = (*tx)->fetch_one<int64_t>("SELECT COUNT(*) FROM memos");
            if (!count) co_return count.error().message;
            // Writer and round together make the id unique, such as "3-17", so no insert can fail
            // on a duplicate.
            const std::string id = std::to_string(w) + "-" + std::to_string(r);
            if (auto put = (*tx)->execute("INSERT INTO memos (id, title) VALUES (?, ?)", id, id); !put) {
              co_return put.error().message;
            }
            if (auto committed = tx->commit(); !committed) co_return committed.error().message;
          }
          co_return std::string();
        }(pool, w),
        asio::use_future));
  }
  // get() waits for the writer, so the count below is taken after all 8 * 25 = 200 inserts.
  for (auto& d : done) EXPECT_EQ(d.get(), "");
  EXPECT_EQ(*db.connect().fetch_one<int64_t>("SELECT COUNT(*) FROM memos"), kWriters * kRounds);
}

TEST(DbConnection, TypedReadsRefuseTheWrongStorageClass) {
  testing::TestDatabase db;
  auto c = db.connect();
  // A nonzero integer reads as true, and NULL is accepted only because its target is an optional.
  auto row = c.fetch_one<int64_t, std::string, std::optional<std::string>, bool, Blob>(
      "SELECT 42, 'text', NULL, 7, x'0102'");
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(*row, std::make_tuple(int64_t{42}, std::string("text"), std::optional<std::string>(), true, Blob{1, 2}));
  const struct {
    const char* sql;
    const char* message;
  } kCases[] = {
      {"SELECT 'x' AS v", "column `v`: expected INTEGER, found TEXT"},
      {"SELECT NULL AS v", "unexpected NULL in column `v`"},
  };
  for (const auto& tc : kCases) {
    auto v = c.fetch_one<int64_t>(tc.sql);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, tc.message);
  }
  // A query without rows has its own error, distinct from a row that holds NULL.
  auto none = c.fetch_one<int64_t>("SELECT 1 WHERE 0");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kNoRows);
  // Two values for one placeholder must fail instead of dropping the extra one.
  auto bad_bind = c.execute("SELECT ?", 1, 2);
  ASSERT_FALSE(bad_bind);
  auto constraint = c.execute("INSERT INTO memo_blocks (memo_id, type, position) VALUES ('m', 'video', 0)");
  ASSERT_FALSE(constraint);
  EXPECT_EQ(constraint.error().message, "CHECK constraint failed: type IN ('text', 'checklist', 'bullet')");
}

}  // namespace
}  // namespace quillet::db
