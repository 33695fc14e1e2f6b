/*
 * Wraps SQLite's C handles so that each has one owner and failures come back as values.
 * `Connection::prepare` compiles SQL into a `Statement`; binds fill its parameters, `step`
 * advances it, and a `Row` borrows the same statement to read the current columns. Bind failures
 * wait in the statement until `step` reports them, so binds can be chained without checks. A
 * `Transaction` borrows its connection and rolls back when destroyed unless `commit` succeeded.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <climits>

namespace quillet::db {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// With a handle, the message and extended code describe the connection's most recent failure, so
// no other SQLite call on `db` may come in between. Without one, `rc` is all there is to go by.
Error sqlite_error(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error{db != nullptr ? sqlite3_extended_errcode(db) : rc,
               text != nullptr ? text : sqlite3_errstr(rc)};
}

}  // namespace

// ---- Row ------------------------------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(m_stmt); }

bool Row::is_null(int index) const { return sqlite3_column_type(m_stmt, index) == SQLITE_NULL; }

// The index is tested before the column type is read, since SQLite defines no result for a column
// out of range. `get<int>` also reports values that do not fit through here: 3000000000 gives
// "expected 32-bit INTEGER, found INTEGER".
Error Row::type_error(int index, const char* wanted) const {
  const char* name = sqlite3_column_name(m_stmt, index);
  std::string column = name != nullptr ? name : std::to_string(index);
  if (index < 0 || index >= column_count()) {
    return Error{SQLITE_RANGE, "column index " + std::to_string(index) + " is out of range"};
  }
  const int type = sqlite3_column_type(m_stmt, index);
  if (type == SQLITE_NULL)
    return Error{SQLITE_MISMATCH, "unexpected NULL in column `" + column + "`"};
  return Error{SQLITE_MISMATCH, "column `" + column + "`: expected " + wanted + ", found " +
                                    storage_class_name(type)};
}

Result<int64_t> Row::get_int64(int index) const {
  if (index < 0 || index >= column_count() ||
      sqlite3_column_type(m_stmt, index) != SQLITE_INTEGER) {
    return std::unexpected(type_error(index, "INTEGER"));
  }
  return static_cast<int64_t>(sqlite3_column_int64(m_stmt, index));
}

Result<double> Row::get_double(int index) const {
  // A bad index is treated as NULL, so it fails the type test and `type_error` then reports the
  // range. INTEGER passes too, and SQLite converts it: a stored 3 reads as 3.0.
  const int type =
      index >= 0 && index < column_count() ? sqlite3_column_type(m_stmt, index) : SQLITE_NULL;
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return std::unexpected(type_error(index, "REAL"));
  return sqlite3_column_double(m_stmt, index);
}

Result<std::string> Row::get_text(int index) const {
  if (index < 0 || index >= column_count() || sqlite3_column_type(m_stmt, index) != SQLITE_TEXT) {
    return std::unexpected(type_error(index, "TEXT"));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
  // The size is asked for after the text call, which may convert the value and change its byte
  // count. Using it instead of a terminator keeps embedded zero bytes.
  const int size = sqlite3_column_bytes(m_stmt, index);
  return std::string(text != nullptr ? text : "", static_cast<size_t>(size));
}

Result<Blob> Row::get_blob(int index) const {
  const int type =
      index >= 0 && index < column_count() ? sqlite3_column_type(m_stmt, index) : SQLITE_NULL;
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::unexpected(type_error(index, "BLOB"));
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, index));
  const int size = sqlite3_column_bytes(m_stmt, index);
  // SQLite gives a null pointer for a zero-length blob, which is a valid empty value here; NULL
  // columns were turned away above.
  if (data == nullptr) return Blob{};
  return Blob(data, data + size);
}

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_bind_error(std::move(other.m_bind_error)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
    m_db = std::exchange(other.m_db, nullptr);
    m_stmt = std::exchange(other.m_stmt, nullptr);
    m_bind_error = std::move(other.m_bind_error);
  }
  return *this;
}

Statement::~Statement() {
  if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
}

Error Statement::error_here() const { return sqlite_error(m_db, sqlite3_errcode(m_db)); }

namespace {
// Keeps the first bind failure and ignores later ones. Binding index 3 on a statement with two
// parameters stores "parameter index 3 is out of range".
void note_bind(sqlite3* db, int rc, int index, std::optional<Error>& slot) {
  if (rc == SQLITE_OK || slot) return;
  if (rc == SQLITE_RANGE) {
    slot = Error{rc, "parameter index " + std::to_string(index) + " is out of range"};
  } else {
    slot = sqlite_error(db, rc);
  }
}
}  // namespace

Statement& Statement::bind(int index, std::nullptr_t) {
  note_bind(m_db, sqlite3_bind_null(m_stmt, index), index, m_bind_error);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  note_bind(m_db, sqlite3_bind_int64(m_stmt, index, value), index, m_bind_error);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  note_bind(m_db, sqlite3_bind_double(m_stmt, index, value), index, m_bind_error);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` may be gone by the
  // time the statement runs. The length is passed because a string_view need not end in a zero
  // byte.
  note_bind(
      m_db,
      sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      index, m_bind_error);
  return *this;
}

Statement& Statement::bind(int index, std::span<const uint8_t> value) {
  // A null pointer would bind NULL; an empty blob must stay a zero-length BLOB.
  static const uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  note_bind(m_db, sqlite3_bind_blob64(m_stmt, index, data, value.size(), SQLITE_TRANSIENT), index,
            m_bind_error);
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind keeps the statement from running at all, where SQLite would treat the unset
  // parameter as NULL. The error stays until `reset`.
  if (m_bind_error) return std::unexpected(*m_bind_error);
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement's own error text; reset so the connection is usable (and a transaction's
  // ROLLBACK can run) afterwards.
  Error error = sqlite_error(m_db, rc);
  sqlite3_reset(m_stmt);
  return std::unexpected(std::move(error));
}

// sqlite3_reset keeps the bound values, so they are cleared separately. Its result is ignored
// because it only repeats the failure of the last step.
void Statement::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_bind_error.reset();
}

Result<Changes> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  // Both figures belong to the connection, not the statement, so they are read before another
  // write on it can replace them.
  return Changes{static_cast<int64_t>(sqlite3_changes64(m_db)),
                 static_cast<int64_t>(sqlite3_last_insert_rowid(m_db))};
}

// ---- Connection -----------------------------------------------------------------------------

Result<Connection> Connection::open(const ConnectionOptions& options) {
  // Nothing reads SQLite's memory statistics, and keeping them takes a global mutex around every
  // allocation (a large part of a big save). Only possible before SQLite's first use; later
  // the call is refused and changes nothing.
  static const bool kStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)kStatisticsOff;
  // Multi-thread mode: the pool lends a connection to one task at a time, so SQLite's own
  // per-call locking would only cost time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (options.mode) {
    case OpenMode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  const std::string path = options.path.string();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // closes `raw` on every failure path below
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and that handle holds the error
    // text, so the text is copied before `conn` closes it.
    Error e = sqlite_error(raw, rc);
    return fail(path + ": " + e.message, e.code);
  }
  // From here on calls return extended codes, such as 2067 for a UNIQUE violation instead of the
  // general constraint code 19.
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  if (options.foreign_keys) {
    if (auto on = conn.execute_script("PRAGMA foreign_keys = ON;"); !on) {
      return fail(path + ": " + on.error().message, on.error().code);
    }
  }
  return conn;
}

Connection::Connection(Connection&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (m_db != nullptr) sqlite3_close_v2(m_db);
    m_db = std::exchange(other.m_db, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

Error Connection::error_here() const { return sqlite_error(m_db, sqlite3_errcode(m_db)); }

Result<Statement> Connection::prepare(std::string_view sql) {
  if (m_db == nullptr) return fail("connection is closed");
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return std::unexpected(sqlite_error(m_db, rc));
  }
  // SQL with only whitespace or comments compiles successfully to no statement; refusing it keeps
  // a null pointer out of `Statement`.
  if (stmt == nullptr) return fail("empty statement");
  return Statement(m_db, stmt);
}

Result<> Connection::execute_script(std::string_view sql) {
  if (m_db == nullptr) return fail("connection is closed");
  // sqlite3_exec needs zero-terminated text, hence the copy. It stops at the first failure, and
  // the statements before it stay in effect unless a transaction is open.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string why = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(std::move(why), sqlite3_extended_errcode(m_db));
  }
  return {};
}

bool Connection::autocommit() const { return m_db == nullptr || sqlite3_get_autocommit(m_db) != 0; }

Result<> Connection::ping() {
  auto one = fetch_one<int64_t>("SELECT 1");
  if (!one) return std::unexpected(one.error());
  return {};
}

Result<> Connection::close() {
  if (m_db == nullptr) return {};
  // Cleared first so the destructor cannot close the handle a second time. If statements are still
  // unfinalized, sqlite3_close_v2 succeeds and the real close waits for the last of them.
  sqlite3* db = std::exchange(m_db, nullptr);
  const int rc = sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc), rc);
  return {};
}

void Connection::interrupt() const {
  if (m_db != nullptr) sqlite3_interrupt(m_db);
}

// ---- Transaction ----------------------------------------------------------------------------

Result<Transaction> Transaction::begin_write(Connection& connection) {
  return begin_with(connection, "BEGIN IMMEDIATE");
}

Result<Transaction> Transaction::begin_read(Connection& connection) {
  return begin_with(connection, "BEGIN");
}

Result<Transaction> Transaction::begin_with(Connection& connection, const char* statement) {
  if (auto begun = connection.execute_script(statement); !begun)
    return std::unexpected(begun.error());
  // The pointer is borrowed: the Connection object must outlive the transaction and must not be
  // moved meanwhile. `m_active` is set only after BEGIN succeeded, so a failed begin has nothing
  // to roll back.
  Transaction tx(&connection);
  tx.m_active = true;
  return tx;
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)),
      m_active(std::exchange(other.m_active, false)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    rollback();
    m_connection = std::exchange(other.m_connection, nullptr);
    m_active = std::exchange(other.m_active, false);
  }
  return *this;
}

Transaction::~Transaction() { rollback(); }

Result<> Transaction::commit() {
  if (!m_active) return fail("transaction is not active");
  auto done = m_connection->execute_script("COMMIT");
  if (!done) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open. `done`
    // already holds its error, so the ROLLBACK cannot overwrite it.
    rollback();
    return std::unexpected(done.error());
  }
  m_active = false;
  return {};
}

void Transaction::rollback() {
  // Makes repeated calls harmless and also covers default-made and moved-from transactions, whose
  // connection pointer is null.
  if (!m_active) return;
  m_active = false;
  // SQLite may already have rolled back on its own (disk full, interrupt); ROLLBACK then fails
  // harmlessly with "no transaction is active".
  if (!m_connection->autocommit()) (void)m_connection->execute_script("ROLLBACK");
}

}  // namespace quillet::db
