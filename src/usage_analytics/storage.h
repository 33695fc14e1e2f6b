#pragma once

// The usage database "usage-analytics.sqlite": the identity row (install id and consent) and the
// outbox of reports waiting to be sent, capped at 30 days and 5 MiB of payload. One connection;
// an operation waits at most 2 s for it. Every operation blocks its thread: tasks run them on
// the runtime's blocking pool. Thread-safe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.h"
#include "usage_analytics/report.h"

namespace quillet::usage_analytics {

inline constexpr const char* kUsageDatabaseFile = "usage-analytics.sqlite";
inline constexpr int64_t kOutboxMaxAgeMs = 2'592'000'000;
inline constexpr int64_t kOutboxMaxBytes = 5'242'880;

class UsagePool {
 public:
  // Opens one connection to `file`, creating the file (not its folder) when missing.
  [[nodiscard]] static Result<std::shared_ptr<UsagePool>> open(
      const std::filesystem::path& file,
      std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  ~UsagePool();
  UsagePool(const UsagePool&) = delete;
  UsagePool& operator=(const UsagePool&) = delete;

  // Stops the statement that runs now, from any thread (a checkpoint past its limit).
  void interrupt();

  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  explicit UsagePool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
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
