#pragma once

// The usage database "usage-analytics.sqlite": the identity row (install id and consent) and the
// outbox of reports waiting to be sent, capped at 30 days and 5 MiB of payload. One connection;
// an operation waits at most 2 s for it. Every operation blocks its thread: tasks run them on
// the runtime's blocking pool. Thread-safe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "runtime/result.h"
#include "usage_analytics/report.h"

namespace quillet::usage_analytics {

inline constexpr const char* kUsageDatabaseFile = "usage-analytics.sqlite";
inline constexpr int64_t kOutboxMaxAgeMs = 2'592'000'000;
inline constexpr int64_t kOutboxMaxBytes = 5'242'880;

// The pool of one connection over the usage database.
class UsagePool {
 public:
  // Opens one connection to `file`, creating the file (not its folder) when missing.
  [[nodiscard]] static Result<std::shared_ptr<UsagePool>> open(
      const std::filesystem::path& file,
      std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  UsagePool(const UsagePool&) = delete;
  UsagePool& operator=(const UsagePool&) = delete;

  // The connection for one operation; the next caller waits until this is dropped.
  class Lease {
   public:
    db::Connection& operator*() { return *m_connection; }
    db::Connection* operator->() { return m_connection; }

   private:
    friend class UsagePool;
    Lease(std::unique_lock<std::timed_mutex> lock, db::Connection& connection)
        : m_lock(std::move(lock)), m_connection(&connection) {}
    std::unique_lock<std::timed_mutex> m_lock;
    db::Connection* m_connection;
  };

  // Waits at most the pool's wait for the connection, then fails with the pool time-out.
  [[nodiscard]] Result<Lease> acquire();

  // Stops the statement that runs now, from any thread (a checkpoint past its limit).
  void interrupt() const { m_connection.interrupt(); }

 private:
  UsagePool(db::Connection connection, std::chrono::milliseconds wait)
      : m_connection(std::move(connection)), m_wait(wait) {}

  db::Connection m_connection;
  std::timed_mutex m_mutex;
  std::chrono::milliseconds m_wait;
};

struct OpenedUsageDatabase {
  std::shared_ptr<UsagePool> pool;
  std::optional<std::string> install_id;
  bool enabled = false;
};

// Opens the file in `folder`, runs the schema, creates the identity row and stores a new install
// id (switching consent on) when the row has none.
[[nodiscard]] Result<OpenedUsageDatabase> open_usage_database(const std::filesystem::path& folder);

// One transaction: the consent (and the install id when none is stored); switching off also
// empties the outbox.
[[nodiscard]] Result<> save_usage_consent(UsagePool& pool, std::optional<std::string> install_id,
                                          bool enabled);

// One transaction: upserts the reports, then applies the age cut and the size cap. Answers how
// many rows those two removed.
[[nodiscard]] Result<uint64_t> store_usage_report(UsagePool& pool,
                                                  const std::vector<Report>& reports,
                                                  int64_t now_ms);

// The payloads of the oldest rows (by observed_at, session_id, day), at most `limit`.
[[nodiscard]] Result<std::vector<std::string>> read_outbox_payloads(UsagePool& pool, int limit);

// One transaction: deletes each report's row by (session, day, seq); nothing on failure.
[[nodiscard]] Result<> delete_acknowledged(UsagePool& pool, const std::vector<Report>& batch);

}  // namespace quillet::usage_analytics
