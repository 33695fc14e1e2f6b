#pragma once

// A small RAII layer over SQLite: one connection, prepared statements with positional binds
// and typed column reads, and row helpers for the common "run one statement" cases.
//
// Threads: a connection (and its statements) may be used from any thread, but by one thread at
// a time; the pool hands each connection to one task at a time.
//
// Failures are `Error` values whose message is SQLite's own text ("UNIQUE constraint failed:
// memos.id", "database is locked") and whose code is SQLite's extended result code. Callers
// pass the message on unchanged.
//
//   auto memo = conn.fetch_optional<std::string, bool>(
//       "SELECT title, pinned FROM memos WHERE id = ?", id);      // Result<optional<tuple>>
//   auto n = conn.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"); // Result<int64_t>
//   auto done = conn.execute("DELETE FROM memos WHERE id = ?", id); // Result<Changes>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillet::db {

using Blob = std::vector<uint8_t>;

// What a write statement did.
struct Changes {
  int64_t rows_affected = 0;
  int64_t last_insert_rowid = 0;
};

// The message of a query that had to return a row and returned none.
inline constexpr const char* kNoRows =
    "no rows returned by a query that expected to return at least one row";

class Statement;

// The current row of a statement that `step()` answered true for; valid until the next step.
// Column indexes start at 0. Reads are typed by storage class: `int64_t`/`int` need INTEGER,
// `bool` reads INTEGER as false for 0 and true otherwise, `double` takes REAL or INTEGER,
// `std::string` needs TEXT, `Blob` takes BLOB or TEXT. A NULL is an error unless the type is a
// `std::optional`, which reads NULL as none.
class Row {
 public:
  int column_count() const;
  bool is_null(int index) const;

  template <class T>
  [[nodiscard]] Result<T> get(int index) const;

  // Columns 0..n-1 as a tuple.
  template <class... T>
  [[nodiscard]] Result<std::tuple<T...>> read() const {
    return read_from<T...>(std::index_sequence_for<T...>{});
  }

 private:
  friend class Statement;
  explicit Row(sqlite3_stmt* stmt) : m_stmt(stmt) {}

  template <class... T, size_t... I>
  Result<std::tuple<T...>> read_from(std::index_sequence<I...>) const {
    std::tuple<Result<T>...> parts{get<T>(static_cast<int>(I))...};
    Error first;
    bool failed = false;
    ((!failed && !std::get<I>(parts) ? (first = std::get<I>(parts).error(), failed = true) : false),
     ...);
    if (failed) return std::unexpected(std::move(first));
    return std::tuple<T...>{std::move(*std::get<I>(parts))...};
  }

  Result<int64_t> get_int64(int index) const;
  Result<double> get_double(int index) const;
  Result<std::string> get_text(int index) const;
  Result<Blob> get_blob(int index) const;
  Error type_error(int index, const char* wanted) const;

  sqlite3_stmt* m_stmt;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Result<T> Row::get(int index) const {
  if constexpr (detail::IsOptional<T>::value) {
    if (is_null(index)) return T{};
    auto value = get<typename T::value_type>(index);
    if (!value) return std::unexpected(value.error());
    return T{std::move(*value)};
  } else if constexpr (std::is_same_v<T, bool>) {
    auto v = get_int64(index);
    if (!v) return std::unexpected(v.error());
    return *v != 0;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return get_int64(index);
  } else if constexpr (std::is_same_v<T, int>) {
    auto v = get_int64(index);
    if (!v) return std::unexpected(v.error());
    if (*v < INT32_MIN || *v > INT32_MAX)
      return std::unexpected(type_error(index, "32-bit INTEGER"));
    return static_cast<int>(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    return get_double(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return get_text(index);
  } else if constexpr (std::is_same_v<T, Blob>) {
    return get_blob(index);
  } else {
    static_assert(sizeof(T) == 0, "unsupported column type");
  }
}

// A prepared statement. Binds are positional and start at 1; `bind_all` binds from 1 in order.
// Bindable: nullptr/std::nullopt, integers, bool (0/1), double, text (string, string_view, C
// string), blobs (`std::span<const uint8_t>`, `Blob`) and `std::optional` of these (none binds
// NULL). A failed bind is reported by the next `step()`.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::nullopt_t) { return bind(index, nullptr); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, unsigned value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, long long value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) {
    return bind(index, static_cast<int64_t>(value ? 1 : 0));
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::span<const uint8_t> value);
  Statement& bind(int index, const Blob& value) {
    return bind(index, std::span<const uint8_t>(value));
  }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  template <class... A>
  Statement& bind_all(const A&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Runs the statement to its next row: true when a row is ready (read it with `row()`), false
  // when the statement is done.
  [[nodiscard]] Result<bool> step();
  Row row() const { return Row(m_stmt); }

  // Makes the statement ready to run again; bindings are cleared.
  void reset();

  // Steps to the end and answers what the statement changed.
  [[nodiscard]] Result<Changes> run();

  // Every row read as T... (one type: the value itself, several: a tuple).
  template <class... T>
  [[nodiscard]] auto fetch_all() -> Result<std::vector<std::conditional_t<
      sizeof...(T) == 1, std::tuple_element_t<0, std::tuple<T...>>, std::tuple<T...>>>>;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
  Error error_here() const;

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  std::optional<Error> m_bind_error;
};

template <class... T>
using RowValue = std::conditional_t<sizeof...(T) == 1, std::tuple_element_t<0, std::tuple<T...>>,
                                    std::tuple<T...>>;

namespace detail {
template <class... T>
Result<RowValue<T...>> read_row(const Row& row) {
  if constexpr (sizeof...(T) == 1) {
    return row.get<T...>(0);
  } else {
    return row.read<T...>();
  }
}
}  // namespace detail

template <class... T>
auto Statement::fetch_all() -> Result<std::vector<RowValue<T...>>> {
  std::vector<RowValue<T...>> out;
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto value = detail::read_row<T...>(row());
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
}

enum class OpenMode { kReadWriteCreate, kReadWrite, kReadOnly };

struct ConnectionOptions {
  std::filesystem::path path;
  OpenMode mode = OpenMode::kReadWriteCreate;
  // Switched on with PRAGMA foreign_keys right after opening.
  bool foreign_keys = true;
  // How long a statement retries against a lock held by another connection.
  std::chrono::milliseconds busy_timeout{5000};
};

class Connection {
 public:
  // Opens the file; a failure answers "{path}: {SQLite's text}".
  [[nodiscard]] static Result<Connection> open(const ConnectionOptions& options);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] Result<Statement> prepare(std::string_view sql);

  // Runs a script of several statements without parameters (migrations, PRAGMAs).
  [[nodiscard]] Result<> execute_script(std::string_view sql);

  // Runs one statement to its end.
  template <class... A>
  [[nodiscard]] Result<Changes> execute(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_all(args...);
    return stmt->run();
  }

  // All rows, in the statement's order.
  template <class... T, class... A>
  [[nodiscard]] Result<std::vector<RowValue<T...>>> fetch_all(std::string_view sql,
                                                              const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_all(args...);
    return stmt->template fetch_all<T...>();
  }

  // The first row, or none.
  template <class... T, class... A>
  [[nodiscard]] Result<std::optional<RowValue<T...>>> fetch_optional(std::string_view sql,
                                                                     const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_all(args...);
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<RowValue<T...>>{};
    auto value = detail::read_row<T...>(stmt->row());
    if (!value) return std::unexpected(value.error());
    return std::optional<RowValue<T...>>{std::move(*value)};
  }

  // The first row; no row is the error kNoRows.
  template <class... T, class... A>
  [[nodiscard]] Result<RowValue<T...>> fetch_one(std::string_view sql, const A&... args) {
    auto row = fetch_optional<T...>(sql, args...);
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(kNoRows);
    return std::move(**row);
  }

  // False while a transaction is open on this connection.
  bool autocommit() const;
  // A cheap round trip that proves the connection still works.
  [[nodiscard]] Result<> ping();
  // Closes now and answers SQLite's complaint, if any; the destructor closes silently.
  Result<> close();
  // Makes the statement running on this connection fail with "interrupted". The one call that
  // may come from another thread while a statement runs, so long as the connection stays open.
  void interrupt() const;

  sqlite3* handle() const { return m_db; }

 private:
  explicit Connection(sqlite3* db) : m_db(db) {}
  Error error_here() const;

  sqlite3* m_db = nullptr;
};

// A transaction on a borrowed connection: BEGIN on creation, COMMIT on `commit()`, ROLLBACK when
// dropped without a commit or when the commit fails. The pool's `begin_write()` gives one that
// also owns its pooled connection (see db/pool.h).
//
// A transaction that may write begins with `begin_write` (BEGIN IMMEDIATE): it takes the write
// lock first, waiting up to the busy timeout. A deferred transaction that reads and then writes
// would fail at once with "database is locked" when another writer holds the lock, since
// SQLite refuses that upgrade rather than risk a deadlock, and the busy timeout never applies.
// `begin_read` (deferred) is for transactions that only read.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin_write(Connection& connection);
  [[nodiscard]] static Result<Transaction> begin_read(Connection& connection);
  // Not active, on no connection.
  Transaction() = default;

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Connection& connection() { return *m_connection; }
  Connection* operator->() { return m_connection; }
  Connection& operator*() { return *m_connection; }

  // Commits; on failure the transaction is rolled back and the COMMIT's error answered.
  [[nodiscard]] Result<> commit();
  void rollback();

 private:
  explicit Transaction(Connection* connection) : m_connection(connection) {}
  static Result<Transaction> begin_with(Connection& connection, const char* statement);

  Connection* m_connection = nullptr;
  bool m_active = false;
};

}  // namespace quillet::db
