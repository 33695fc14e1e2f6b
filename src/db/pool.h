#pragma once

// `DbPool`: the connection pool over the main database, registered once as shared state and
// looked up by type (`app.state().get<db::DbPool>()` or `call.require<db::DbPool>("pool")`).
//
// Limits: at most 10 connections, none kept for its own sake; a request waits at most 30 s
// (then fails with kAcquireTimedOut); an idle connection is closed after 600 s, any connection
// once it is 1800 s old; an idle connection is tested before it is handed out; waiting
// requests are served in arrival order. Every connection has foreign keys on and a 5 s busy
// timeout.
//
// Threads: every method may be called from any thread; `acquire`, `begin` and `close` are
// tasks for the runtime (src/runtime). Statements run on the thread of the task that holds the
// connection. Coroutines cannot use TRY, so keep the database work in a plain function that
// takes a `Connection&` and call it from the task:
//
//   Result<int64_t> count_memos(db::Connection& c) { return c.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"); }
//
//   auto pool = call.require<db::DbPool>("pool");            // in a command
//   auto conn = co_await (*pool)->acquire();                 // Result<PooledConnection>
//   if (!conn) co_return std::unexpected(conn.error().message);
//   auto n = count_memos(**conn);                            // returned to the pool when `conn` dies
//
//   auto tx = co_await (*pool)->begin_write();               // Result<PoolTransaction>
//   if (!tx) co_return std::unexpected(tx.error().message);
//   ... (*tx)->execute("DELETE FROM memos WHERE id = ?", id) ...
//   if (auto done = tx->commit(); !done) ...                 // dropped without commit: ROLLBACK
//
// Never wait for a second connection while holding one: ten such waiters would deadlock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace quillet::db {

inline constexpr const char* kAcquireTimedOut = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";

struct PoolOptions {
  ConnectionOptions connection;
  size_t max_connections = 10;
  // Kept for completeness of the settings: the pool opens connections only on demand.
  size_t min_connections = 0;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  bool test_before_acquire = true;
  // Ages and idle times are read from this clock (tests pass a ManualClock).
  const Clock* clock = &SystemClock::instance();
};

class DbPool;

namespace detail {
struct PoolEntry {
  Connection connection;
  SteadyTime created;
  SteadyTime idle_since;
};
}  // namespace detail

// A connection borrowed from the pool; it goes back when this handle is destroyed (rolled back
// first if a transaction was left open on it).
class PooledConnection {
 public:
  // Empty (holds nothing); exists so results can travel through futures.
  PooledConnection() = default;
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() { return m_entry->connection; }
  Connection* operator->() { return &m_entry->connection; }
  Connection& connection() { return m_entry->connection; }

  // Gives the connection back now.
  void release();

 private:
  friend class DbPool;
  PooledConnection(std::shared_ptr<DbPool> pool, std::unique_ptr<detail::PoolEntry> entry)
      : m_pool(std::move(pool)), m_entry(std::move(entry)) {}

  std::shared_ptr<DbPool> m_pool;
  std::unique_ptr<detail::PoolEntry> m_entry;
};

// A write transaction holding its pooled connection: BEGIN IMMEDIATE, COMMIT on `commit()`,
// ROLLBACK when dropped without a commit or when the commit fails; the connection then goes back.
class PoolTransaction {
 public:
  PoolTransaction() = default;
  PoolTransaction(PoolTransaction&&) noexcept = default;
  // Ends this transaction (rolled back unless committed) before its connection goes back.
  PoolTransaction& operator=(PoolTransaction&& other) noexcept {
    if (this != &other) {
      m_transaction = std::move(other.m_transaction);
      m_connection = std::move(other.m_connection);
    }
    return *this;
  }

  Connection& connection() { return *m_connection; }
  Connection* operator->() { return &*m_connection; }
  Connection& operator*() { return *m_connection; }

  [[nodiscard]] Result<> commit() { return m_transaction.commit(); }
  void rollback() { m_transaction.rollback(); }

 private:
  friend class DbPool;
  PoolTransaction(PooledConnection connection, Transaction transaction)
      : m_connection(std::move(connection)), m_transaction(std::move(transaction)) {}

  // Declared first so the transaction ends before the connection goes back.
  PooledConnection m_connection;
  Transaction m_transaction;
};

class DbPool : public std::enable_shared_from_this<DbPool> {
 public:
  // A pool with no connection yet; the first `acquire` opens one.
  static std::shared_ptr<DbPool> create(PoolOptions options);

  ~DbPool();
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // A connection: an idle one (tested first), a new one while fewer than the maximum are open,
  // else the first one given back, in arrival order. Fails after the acquire timeout, when
  // opening fails, or once the pool is closed.
  rt::Task<Result<PooledConnection>> acquire();

  // `acquire` + BEGIN IMMEDIATE (see `Transaction::begin_write`).
  rt::Task<Result<PoolTransaction>> begin_write();

  // A connection if one is free or can be opened now, else kAcquireTimedOut at once. For
  // start-up code and tests that run outside the runtime.
  [[nodiscard]] Result<PooledConnection> try_acquire();

  // Stops handing out connections (waiting requests fail with kPoolClosed), closes the idle
  // ones and finishes once every borrowed connection has been given back and closed. Never
  // fails; closing twice is fine.
  rt::Task<void> close();

  // Closes idle connections past the idle timeout or the maximum lifetime. The runtime's reaper
  // calls it periodically (see `start_reaper`).
  void reap();
  // Spawns a task on `executor` that reaps every `interval` until the pool is closed or gone.
  void start_reaper(rt::Executor executor, std::chrono::milliseconds interval = std::chrono::seconds(30));

  bool is_closed() const;
  // Open connections (idle + borrowed + being opened) and idle ones.
  size_t size() const;
  size_t idle_count() const;
  size_t waiting() const;
  const PoolOptions& options() const { return m_options; }

 private:
  friend class PooledConnection;

  struct Grant {
    enum class Kind { kConnection, kPermit, kTimedOut, kClosed } kind = Kind::kTimedOut;
    std::unique_ptr<detail::PoolEntry> entry;
  };
  using Waiter = std::shared_ptr<rt::detail::Slot<Grant>>;

  explicit DbPool(PoolOptions options) : m_options(std::move(options)) {}

  // Turns a grant into a usable connection: tests or replaces an idle one, opens for a permit.
  Result<PooledConnection> take(Grant grant);
  Result<std::unique_ptr<detail::PoolEntry>> open_entry();
  bool expired(const detail::PoolEntry& entry, SteadyTime now, bool idle) const;
  void give_back(std::unique_ptr<detail::PoolEntry> entry);
  // Called with the capacity of one connection freed; hands it to a waiter or drops it.
  // Requires m_mutex held; answers whether a waiter took it.
  bool pass_permit_locked();
  void finish_closers_locked();

  const PoolOptions m_options;
  mutable std::mutex m_mutex;
  bool m_closed = false;
  size_t m_size = 0;
  std::vector<std::unique_ptr<detail::PoolEntry>> m_idle;
  std::deque<Waiter> m_waiters;
  std::vector<std::shared_ptr<rt::detail::Slot<bool>>> m_closers;
};

}  // namespace quillet::db
