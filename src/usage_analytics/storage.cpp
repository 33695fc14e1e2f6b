/*
 * Stores the identity row and the outbox through one SQLite connection that callers lease in turn.
 * Reports are upserted by the session, read back as payload text by the upload and deleted once
 * the server has settled them. Operations that change several rows after opening run in one write
 * transaction, where an error returns before the commit. An operation must drop its lease before
 * another starts on the same thread, since the mutex is not recursive.
 */
#include "usage_analytics/storage.h"

#include "runtime/uuid.h"

namespace quillet::usage_analytics {
namespace {

// The check on `id` allows a single identity row. The outbox key gives each session one row per
// day, which the upsert below depends on.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS identity (id INTEGER PRIMARY KEY CHECK(id=1), install_id TEXT, "
    "enabled INTEGER NOT NULL DEFAULT 1);\n"
    "CREATE TABLE IF NOT EXISTS outbox (session_id TEXT NOT NULL, day TEXT NOT NULL, seq INTEGER "
    "NOT NULL,\nobserved_at INTEGER NOT NULL, payload TEXT NOT NULL, PRIMARY KEY(session_id, "
    "day));";

constexpr const char* kUpsert =
    "INSERT INTO outbox VALUES(?, ?, ?, ?, ?) ON CONFLICT(session_id, day) DO UPDATE SET "
    "seq=excluded.seq, observed_at=excluded.observed_at, payload=excluded.payload";

// Sums payload bytes from the newest row to the oldest and deletes each row whose running sum
// passes the cap. Payloads of 3, 1.5 and 1 MiB give 3, 4.5 and 5.5, so the third goes. The cast
// makes `length` count bytes, not characters; `rowid` breaks ties so that equal times do not share
// a sum. The number repeats `kOutboxMaxBytes` and must change with it.
constexpr const char* kSizeCap =
    "DELETE FROM outbox WHERE rowid IN (SELECT rowid FROM\n"
    "(SELECT rowid, SUM(length(CAST(payload AS BLOB))) OVER (ORDER BY observed_at DESC, rowid "
    "DESC) AS bytes FROM outbox)\n"
    "WHERE bytes > 5242880)";

// The main pool's words for the same wait.
constexpr const char* kTimedOut = "pool timed out while waiting for an open connection";

}  // namespace

Result<std::shared_ptr<UsagePool>> UsagePool::open(const std::filesystem::path& file,
                                                   std::chrono::milliseconds wait) {
  // No connection option of the main database's: no foreign keys, no busy wait.
  db::ConnectionOptions options;
  options.path = file;
  options.mode = db::OpenMode::kReadWriteCreate;
  options.foreign_keys = false;
  // A lock held by another connection to the file fails at once; `wait` covers only the queue for
  // the lease.
  options.busy_timeout = std::chrono::milliseconds(0);
  auto connection = db::Connection::open(options);
  if (!connection) return fail("unable to open database file " + connection.error().message);
  // The constructor is private, so `std::make_shared` could not call it.
  return std::shared_ptr<UsagePool>(new UsagePool(std::move(*connection), wait));
}

Result<UsagePool::Lease> UsagePool::acquire() {
  std::unique_lock lock(m_mutex, std::defer_lock);
  if (!lock.try_lock_for(m_wait)) return fail(kTimedOut);
  return Lease(std::move(lock), m_connection);
}

Result<OpenedUsageDatabase> open_usage_database(const std::filesystem::path& folder) {
  auto pool = TRY(UsagePool::open(folder / kUsageDatabaseFile));
  OpenedUsageDatabase opened;
  {
    auto c = TRY(pool->acquire());
    TRY(c->execute_script(kSchema));
    TRY(c->execute("INSERT OR IGNORE INTO identity(id) VALUES(1)"));
    // Touches only a row without an id, so a stored consent survives reopening.
    TRY(c->execute("UPDATE identity SET install_id=?, enabled=1 WHERE id=1 AND install_id IS NULL",
                   new_uuid_v4()));
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // argument.
    auto [install_id, enabled] = TRY((c->fetch_one<std::optional<std::string>, int64_t>(
        "SELECT install_id, enabled FROM identity WHERE id=1")));
    opened.install_id = std::move(install_id);
    opened.enabled = enabled == 1;
  }
  opened.pool = std::move(pool);
  return opened;
}

Result<> save_usage_consent(UsagePool& pool, std::optional<std::string> install_id, bool enabled) {
  auto c = TRY(pool.acquire());
  auto tx = TRY(db::Transaction::begin_write(*c));
  // A stored id wins over the one passed in, so changing consent never replaces it.
  TRY(c->execute("UPDATE identity SET install_id=COALESCE(install_id, ?), enabled=? WHERE id=1",
                 install_id, int64_t{enabled ? 1 : 0}));
  if (!enabled) TRY(c->execute("DELETE FROM outbox"));
  TRY(tx.commit());
  return {};
}

Result<uint64_t> store_usage_report(UsagePool& pool, const std::vector<Report>& reports,
                                    int64_t now_ms) {
  auto c = TRY(pool.acquire());
  auto tx = TRY(db::Transaction::begin_write(*c));
  for (const auto& report : reports) {
    std::string payload;
    try {
      payload = usage_report_json(report);
    } catch (const std::exception& e) {
      // Leaves before the commit, so one unwritable report keeps the whole list out.
      return fail(e.what());
    }
    TRY(c->execute(kUpsert, report.session_id, report.day, report.seq, report.observed_at,
                   payload));
  }
  // A row exactly 30 days old stays. This runs before the size cap so that expired rows do not use
  // up its bytes.
  const auto aged =
      TRY(c->execute("DELETE FROM outbox WHERE observed_at < ?", now_ms - kOutboxMaxAgeMs));
  const auto capped = TRY(c->execute(kSizeCap));
  TRY(tx.commit());
  return static_cast<uint64_t>(aged.rows_affected + capped.rows_affected);
}

Result<std::vector<std::string>> read_outbox_payloads(UsagePool& pool, int limit) {
  auto c = TRY(pool.acquire());
  return c->fetch_all<std::string>(
      "SELECT payload FROM outbox ORDER BY observed_at, session_id, day LIMIT ?", limit);
}

Result<> delete_acknowledged(UsagePool& pool, const std::vector<Report>& batch) {
  auto c = TRY(pool.acquire());
  auto tx = TRY(db::Transaction::begin_write(*c));
  for (const auto& r : batch) {
    // If the session rewrote a row while it was being sent, say from seq 3 to 4, the delete for 3
    // misses it and the newer total remains to be sent.
    TRY(c->execute("DELETE FROM outbox WHERE session_id=? AND day=? AND seq=?", r.session_id, r.day,
                   r.seq));
  }
  TRY(tx.commit());
  return {};
}

}  // namespace quillet::usage_analytics
