/*
 * Lends out database connections up to a fixed limit and queues coroutines when none is free.
 * m_size counts the slots in use, whether idle, borrowed or being opened, and changes only under
 * m_mutex. A request is settled by a Grant: an idle connection, a permit to open one in a slot
 * already counted, or a refusal. take turns it into a handle outside the lock. Releasing the
 * handle leads to give_back, which passes the connection to a waiter, keeps it idle or closes it.
 * close turns away requests and waits for m_size to reach zero.
 */
#include "db/pool.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "runtime/diagnostics.h"

namespace quillet::db {

// ---- PooledConnection -----------------------------------------------------------------------

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    m_pool = std::move(other.m_pool);
    m_entry = std::move(other.m_entry);
  }
  return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
  if (!m_entry) return;
  // Moved to a local so the pool outlives give_back even if this handle held the last reference.
  // The emptied m_entry makes a second release do nothing.
  auto pool = std::move(m_pool);
  pool->give_back(std::move(m_entry));
}

// ---- DbPool ---------------------------------------------------------------------------------

std::shared_ptr<DbPool> DbPool::create(PoolOptions options) {
  return std::shared_ptr<DbPool>(new DbPool(std::move(options)));
}

DbPool::~DbPool() = default;

bool DbPool::is_closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

size_t DbPool::size() const {
  std::lock_guard lock(m_mutex);
  return m_size;
}

size_t DbPool::idle_count() const {
  std::lock_guard lock(m_mutex);
  return m_idle.size();
}

size_t DbPool::waiting() const {
  std::lock_guard lock(m_mutex);
  // A request that timed out stays in the queue until someone pops it, so finished slots are not
  // counted.
  return static_cast<size_t>(
      std::count_if(m_waiters.begin(), m_waiters.end(), [](const Waiter& w) { return !w->done; }));
}

bool DbPool::expired(const detail::PoolEntry& entry, SteadyTime now, bool idle) const {
  if (now - entry.created >= m_options.max_lifetime) return true;
  return idle && now - entry.idle_since >= m_options.idle_timeout;
}

// Leaves m_size alone: the caller must already hold a counted slot.
Result<std::unique_ptr<detail::PoolEntry>> DbPool::open_entry() {
  auto conn = Connection::open(m_options.connection);
  if (!conn) return std::unexpected(conn.error());
  const SteadyTime now = m_options.clock->steady_now();
  return std::make_unique<detail::PoolEntry>(detail::PoolEntry{std::move(*conn), now, now});
}

// Call without m_mutex held: a failed open locks it here, and testing or opening a connection
// would otherwise block every other user of the pool.
Result<PooledConnection> DbPool::take(Grant grant) {
  using Kind = Grant::Kind;
  switch (grant.kind) {
    case Kind::kTimedOut:
      return fail(kAcquireTimedOut);
    case Kind::kClosed:
      return fail(kPoolClosed);
    case Kind::kConnection: {
      // An idle connection past its time or failing the test is replaced by a new one in the
      // same slot of capacity.
      auto& entry = grant.entry;
      const bool stale = expired(*entry, m_options.clock->steady_now(), true);
      if (!stale && (!m_options.test_before_acquire || entry->connection.ping())) {
        return PooledConnection(shared_from_this(), std::move(entry));
      }
      // The old connection is closed before its replacement opens, and m_size stays as it is: a
      // full pool of 10 remains at 10.
      entry.reset();
      [[fallthrough]];
    }
    case Kind::kPermit: {
      auto entry = open_entry();
      if (!entry) {
        std::unique_lock lock(m_mutex);
        // The slot is given up and offered to the next waiter, so 10 drops to 9 and returns to 10
        // if one takes it. Without this a failed open would shrink the pool for good.
        --m_size;
        pass_permit_locked();
        if (m_closed) finish_closers_locked();
        return std::unexpected(entry.error());
      }
      return PooledConnection(shared_from_this(), std::move(*entry));
    }
  }
  return fail(kAcquireTimedOut);
}

Result<PooledConnection> DbPool::try_acquire() {
  Grant grant;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return fail(kPoolClosed);
    const bool queue_empty =
        std::all_of(m_waiters.begin(), m_waiters.end(), [](const Waiter& w) { return w->done; });
    if (queue_empty && !m_idle.empty()) {
      grant = Grant{Grant::Kind::kConnection, std::move(m_idle.back())};
      m_idle.pop_back();
    } else if (queue_empty && m_size < m_options.max_connections) {
      // Counted before the lock is dropped: at 9 of 10, two simultaneous callers cannot both claim
      // the last slot.
      ++m_size;
      grant.kind = Grant::Kind::kPermit;
    } else {
      return fail(kAcquireTimedOut);
    }
  }
  return take(std::move(grant));
}

rt::Task<Result<PooledConnection>> DbPool::acquire() {
  {
    auto now = try_acquire();
    // Only the "nothing free" answer leads to the queue; a closed pool or a failed open is
    // reported at once.
    if (now || now.error().message != kAcquireTimedOut) co_return now;
  }
  auto self = shared_from_this();
  auto enqueue = [self](Waiter slot) {
    std::lock_guard lock(self->m_mutex);
    if (self->m_closed) {
      slot->finish(Grant{Grant::Kind::kClosed, nullptr});
      return;
    }
    // Re-check under the lock: a connection may have come back since try_acquire. Only when
    // nobody queued earlier may this request take it.
    const bool queue_empty = std::all_of(self->m_waiters.begin(), self->m_waiters.end(),
                                         [](const Waiter& w) { return w->done; });
    if (queue_empty && !self->m_idle.empty()) {
      auto entry = std::move(self->m_idle.back());
      self->m_idle.pop_back();
      slot->finish(Grant{Grant::Kind::kConnection, std::move(entry)});
    } else if (queue_empty && self->m_size < self->m_options.max_connections) {
      ++self->m_size;
      slot->finish(Grant{Grant::Kind::kPermit, nullptr});
    } else {
      self->m_waiters.push_back(std::move(slot));
    }
  };
  auto expire = [self](Waiter slot) {
    std::lock_guard lock(self->m_mutex);
    slot->finish(Grant{Grant::Kind::kTimedOut, nullptr});
  };
  // Named, not temporaries: g++ 12 destroys a temporary lambda in a co_await twice.
  Grant grant = co_await rt::detail::suspend_for<Grant>(m_options.acquire_timeout,
                                                        std::move(enqueue), std::move(expire));
  // A permit is opened here, after the wait, so the acquire timeout covers the queueing but not
  // the opening.
  co_return take(std::move(grant));
}

rt::Task<Result<PoolTransaction>> DbPool::begin_write() {
  auto conn = co_await acquire();
  if (!conn) co_return std::unexpected(conn.error());
  auto tx = Transaction::begin_write(**conn);
  if (!tx) co_return std::unexpected(tx.error());
  // The entry lives on the heap, so the Connection keeps its address while the handle moves.
  co_return PoolTransaction(std::move(*conn), std::move(*tx));
}

// The caller has already lowered m_size; a granted permit raises it again before the waiter starts
// to open.
bool DbPool::pass_permit_locked() {
  if (m_closed) return false;
  while (!m_waiters.empty()) {
    auto next = std::move(m_waiters.front());
    m_waiters.pop_front();
    if (next->done) continue;
    ++m_size;
    next->finish(Grant{Grant::Kind::kPermit, nullptr});
    return true;
  }
  return false;
}

void DbPool::finish_closers_locked() {
  if (m_size != 0) return;
  auto closers = std::move(m_closers);
  m_closers.clear();
  for (auto& c : closers) c->finish(true);
}

void DbPool::give_back(std::unique_ptr<detail::PoolEntry> entry) {
  // A transaction left open must not leak into the next borrower's work.
  if (!entry->connection.autocommit()) (void)entry->connection.execute_script("ROLLBACK");
  const SteadyTime now = m_options.clock->steady_now();
  std::unique_ptr<detail::PoolEntry> to_close;
  {
    std::lock_guard lock(m_mutex);
    // Judged as not idle, because idle_since dates from before the loan: by default 1700 s of age
    // passes and 1800 s does not. A connection still in a transaction after the ROLLBACK is
    // closed, not lent again.
    if (m_closed || expired(*entry, now, false) || !entry->connection.autocommit()) {
      to_close = std::move(entry);
      --m_size;
      pass_permit_locked();
      if (m_closed) finish_closers_locked();
    } else {
      // Needed even when a waiter gets it directly: take checks the idle time, and after a long
      // loan the old value would make a working connection look stale.
      entry->idle_since = now;
      bool handed = false;
      while (!m_waiters.empty()) {
        auto next = std::move(m_waiters.front());
        m_waiters.pop_front();
        if (next->done) continue;
        next->finish(Grant{Grant::Kind::kConnection, std::move(entry)});
        handed = true;
        break;
      }
      if (!handed) m_idle.push_back(std::move(entry));
    }
  }
  // Closed outside the lock: closing a file may take a moment.
  to_close.reset();
}

void DbPool::reap() {
  const SteadyTime now = m_options.clock->steady_now();
  // Declared outside the locked block, so the connections are closed after the mutex is released.
  std::vector<std::unique_ptr<detail::PoolEntry>> to_close;
  {
    std::lock_guard lock(m_mutex);
    auto keep = std::partition(m_idle.begin(), m_idle.end(),
                               [&](const auto& e) { return !expired(*e, now, true); });
    for (auto it = keep; it != m_idle.end(); ++it) to_close.push_back(std::move(*it));
    m_idle.erase(keep, m_idle.end());
    m_size -= to_close.size();
    if (m_closed) finish_closers_locked();
  }
}

namespace {
// A plain coroutine with by-value parameters: a capturing lambda would die before its frame.
rt::Task<void> reaper_loop(std::weak_ptr<DbPool> weak, std::chrono::milliseconds interval) {
  for (;;) {
    co_await rt::sleep_for(interval);
    // The strong reference lasts for one round only, so a sleeping loop does not keep the pool
    // alive.
    auto pool = weak.lock();
    if (!pool || pool->is_closed()) co_return;
    pool->reap();
  }
}
}  // namespace

void DbPool::start_reaper(rt::Executor executor, std::chrono::milliseconds interval) {
  asio::co_spawn(executor, reaper_loop(weak_from_this(), interval), asio::detached);
}

rt::Task<void> DbPool::close() {
  std::vector<std::unique_ptr<detail::PoolEntry>> idle;
  std::deque<Waiter> waiters;
  {
    std::lock_guard lock(m_mutex);
    // Set under the same lock that empties the queue, so no request can join it afterwards and be
    // left waiting.
    m_closed = true;
    idle = std::move(m_idle);
    m_idle.clear();
    // Borrowed connections stay counted: 5 open with 3 idle leaves 2 to wait for. A second close
    // finds none idle and subtracts 0.
    m_size -= idle.size();
    waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto& w : waiters) w->finish(Grant{Grant::Kind::kClosed, nullptr});
  }
  idle.clear();
  auto self = shared_from_this();
  auto enqueue = [self](std::shared_ptr<rt::detail::Slot<bool>> slot) {
    std::lock_guard lock(self->m_mutex);
    // The last borrower may have returned its connection since the block above; without this check
    // the closer would wait for a return that has already happened.
    if (self->m_size == 0) {
      slot->finish(true);
    } else {
      self->m_closers.push_back(std::move(slot));
    }
  };
  co_await rt::detail::suspend<bool>(std::move(enqueue));
}

}  // namespace quillet::db
