#include "usage_analytics/storage.h"

#include <sqlite3.h>

#include <mutex>

namespace quillet::usage_analytics {

struct UsagePool::Impl {
  sqlite3* db = nullptr;
  std::timed_mutex mutex;
  std::chrono::milliseconds wait{2000};
  ~Impl() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS identity (id INTEGER PRIMARY KEY CHECK(id=1), install_id TEXT, "
    "enabled INTEGER NOT NULL DEFAULT 1);\n"
    "CREATE TABLE IF NOT EXISTS outbox (session_id TEXT NOT NULL, day TEXT NOT NULL, seq INTEGER "
    "NOT NULL,\nobserved_at INTEGER NOT NULL, payload TEXT NOT NULL, PRIMARY KEY(session_id, "
    "day));";

constexpr const char* kUpsert =
    "INSERT INTO outbox VALUES(?, ?, ?, ?, ?) ON CONFLICT(session_id, day) DO UPDATE SET "
    "seq=excluded.seq, observed_at=excluded.observed_at, payload=excluded.payload";

constexpr const char* kSizeCap =
    "DELETE FROM outbox WHERE rowid IN (SELECT rowid FROM\n"
    "(SELECT rowid, SUM(length(CAST(payload AS BLOB))) OVER (ORDER BY observed_at DESC, rowid "
    "DESC) AS bytes FROM outbox)\n"
    "WHERE bytes > 5242880)";

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

std::unexpected<Error> db_error(sqlite3* db) { return fail(sqlite3_errmsg(db)); }

// A bound value: text (or NULL) or a 64-bit integer.
struct Value {
  enum { kNull, kText, kInt } kind = kNull;
  std::string text;
  int64_t integer = 0;
  static Value of(std::string s) { return {kText, std::move(s), 0}; }
  static Value of(int64_t v) { return {kInt, {}, v}; }
  static Value of(std::optional<std::string> s) { return s ? of(std::move(*s)) : Value{}; }
};

Result<Stmt> prepare(sqlite3* db, const char* sql, const std::vector<Value>& values) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return db_error(db);
  Stmt stmt(raw);
  for (size_t i = 0; i < values.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    switch (values[i].kind) {
      case Value::kNull:
        rc = sqlite3_bind_null(raw, at);
        break;
      case Value::kText:
        rc = sqlite3_bind_text(raw, at, values[i].text.data(),
                               static_cast<int>(values[i].text.size()), SQLITE_TRANSIENT);
        break;
      case Value::kInt:
        rc = sqlite3_bind_int64(raw, at, values[i].integer);
        break;
    }
    if (rc != SQLITE_OK) return db_error(db);
  }
  return stmt;
}

// Runs a statement to its end; answers the rows it changed.
Result<int64_t> run(sqlite3* db, const char* sql, const std::vector<Value>& values = {}) {
  auto stmt = TRY(prepare(db, sql, values));
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return db_error(db);
  return static_cast<int64_t>(sqlite3_changes64(db));
}

Result<std::unique_lock<std::timed_mutex>> connection(UsagePool::Impl& impl) {
  std::unique_lock lock(impl.mutex, std::defer_lock);
  if (!lock.try_lock_for(impl.wait))
    return fail("pool timed out while waiting for an open connection");
  return lock;
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : m_db(db) {}
  ~Transaction() {
    if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Result<> begin() {
    TRY(run(m_db, "BEGIN IMMEDIATE"));
    m_open = true;
    return {};
  }
  Result<> commit() {
    TRY(run(m_db, "COMMIT"));
    m_open = false;
    return {};
  }

 private:
  sqlite3* m_db;
  bool m_open = false;
};

}  // namespace

UsagePool::UsagePool(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
UsagePool::~UsagePool() = default;

void UsagePool::interrupt() {
  if (m_impl->db != nullptr) sqlite3_interrupt(m_impl->db);
}

Result<std::shared_ptr<UsagePool>> UsagePool::open(const std::filesystem::path& file,
                                                   std::chrono::milliseconds wait) {
  auto impl = std::make_unique<Impl>();
  impl->wait = wait;
  const int rc =
      sqlite3_open_v2(file.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = impl->db != nullptr ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc);
    return fail("unable to open database file " + file.string() + ": " + message);
  }
  return std::shared_ptr<UsagePool>(new UsagePool(std::move(impl)));
}

Result<OpenedUsageDatabase> open_usage_database(const std::filesystem::path& folder) {
  auto pool = TRY(UsagePool::open(folder / kUsageDatabaseFile));
  auto& impl = pool->impl();
  auto lock = TRY(connection(impl));
  sqlite3* db = impl.db;
  char* error = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "schema failed";
    sqlite3_free(error);
    return fail(message);
  }
  TRY(run(db, "INSERT OR IGNORE INTO identity(id) VALUES(1)"));
  TRY(run(db, "UPDATE identity SET install_id=?, enabled=1 WHERE id=1 AND install_id IS NULL",
          {Value::of(new_uuid_v4())}));
  auto stmt = TRY(prepare(db, "SELECT install_id, enabled FROM identity WHERE id=1", {}));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE)
    return fail("no rows returned by a query that expected to return at least one row");
  if (rc != SQLITE_ROW) return db_error(db);
  OpenedUsageDatabase opened;
  const int id_type = sqlite3_column_type(stmt.get(), 0);
  if (id_type == SQLITE_TEXT) {
    opened.install_id = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  } else if (id_type != SQLITE_NULL) {
    return fail("identity.install_id is not text");
  }
  if (sqlite3_column_type(stmt.get(), 1) != SQLITE_INTEGER)
    return fail("identity.enabled is not an integer");
  opened.enabled = sqlite3_column_int64(stmt.get(), 1) == 1;
  stmt.reset();
  lock.unlock();
  opened.pool = std::move(pool);
  return opened;
}

Result<> save_usage_consent(UsagePool& pool, std::optional<std::string> install_id, bool enabled) {
  auto& impl = pool.impl();
  auto lock = TRY(connection(impl));
  Transaction tx(impl.db);
  TRY(tx.begin());
  TRY(run(impl.db, "UPDATE identity SET install_id=COALESCE(install_id, ?), enabled=? WHERE id=1",
          {Value::of(std::move(install_id)), Value::of(int64_t{enabled ? 1 : 0})}));
  if (!enabled) TRY(run(impl.db, "DELETE FROM outbox"));
  TRY(tx.commit());
  return {};
}

Result<uint64_t> store_usage_report(UsagePool& pool, const std::vector<Report>& reports,
                                    int64_t now_ms) {
  auto& impl = pool.impl();
  auto lock = TRY(connection(impl));
  Transaction tx(impl.db);
  TRY(tx.begin());
  for (const auto& report : reports) {
    std::string payload;
    try {
      payload = usage_report_json(report);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    TRY(run(impl.db, kUpsert,
            {Value::of(report.session_id), Value::of(report.day), Value::of(report.seq),
             Value::of(report.observed_at), Value::of(std::move(payload))}));
  }
  const int64_t aged = TRY(run(impl.db, "DELETE FROM outbox WHERE observed_at < ?",
                               {Value::of(now_ms - kOutboxMaxAgeMs)}));
  const int64_t capped = TRY(run(impl.db, kSizeCap));
  TRY(tx.commit());
  return static_cast<uint64_t>(aged + capped);
}

Result<std::vector<std::string>> read_outbox_payloads(UsagePool& pool, int limit) {
  auto& impl = pool.impl();
  auto lock = TRY(connection(impl));
  auto stmt = TRY(
      prepare(impl.db, "SELECT payload FROM outbox ORDER BY observed_at, session_id, day LIMIT ?",
              {Value::of(int64_t{limit})}));
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    out.emplace_back(text != nullptr ? text : "",
                     static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
  }
  if (rc != SQLITE_DONE) return db_error(impl.db);
  return out;
}

Result<> delete_acknowledged(UsagePool& pool, const std::vector<Report>& batch) {
  auto& impl = pool.impl();
  auto lock = TRY(connection(impl));
  Transaction tx(impl.db);
  TRY(tx.begin());
  for (const auto& r : batch) {
    TRY(run(impl.db, "DELETE FROM outbox WHERE session_id=? AND day=? AND seq=?",
            {Value::of(r.session_id), Value::of(r.day), Value::of(r.seq)}));
  }
  TRY(tx.commit());
  return {};
}

}  // namespace quillet::usage_analytics
