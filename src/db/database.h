#pragma once

// Opening the main database: the app-data folder, "quillet.db" in it, the pool and the
// migration run. Start-up runs `open_database` once before the event loop and reacts:
//
//   success            → register the pool: app.state().manage<db::DbPool>(pool)
//   kUnknownMigration  → diagnostic(newer_database_diagnostic(e.version)), the "startup.newerData"
//                        notice, then return without starting the loop
//   kOther             → diagnostic(open_failure_diagnostic(e)) and end the process at once
//
// At exit: `co_await pool->close()` waits until every connection has been given back and closed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "db/pool.h"
#include "runtime/result.h"
#include "runtime/task.h"

namespace quillet::rt {
class Runtime;
}

namespace quillet::db {

inline constexpr const char* kDatabaseFileName = "quillet.db";

struct DatabaseOpenError {
  enum class Kind { kUnknownMigration, kOther };
  Kind kind = Kind::kOther;
  // The applied migration this build lacks (kUnknownMigration only).
  int64_t version = 0;
  // kOther: the failure's own text.
  std::string message;

  // "이 빌드가 모르는 마이그레이션 {}이 적용된 DB" for kUnknownMigration, else `message`.
  std::string text() const;
};

std::string describe_unknown_migration(int64_t version);
// "더 새 버전이 쓴 DB라 시작하지 않는다(마이그레이션 {})"
std::string newer_database_diagnostic(int64_t version);
// "DB 초기화 실패: {}"
std::string open_failure_diagnostic(const DatabaseOpenError& error);

using OpenResult = std::expected<std::shared_ptr<DbPool>, DatabaseOpenError>;

// The app's database in the app-data folder (its lookup's failure is answered as kOther),
// created with its parents; then as `open_database_in`. Spawns the idle-connection reaper on
// `runtime` on success.
rt::Task<OpenResult> open_database(Result<std::filesystem::path> folder, rt::Runtime& runtime);

// Creates `folder` (and its parents), opens "quillet.db" in it with the pool settings of
// `options` (its connection path is replaced), establishes the first connection and runs the
// migrations. A failed run closes the pool before answering. Synchronous: the start-up thread
// calls it inside its blocking wait, tests call it directly.
[[nodiscard]] OpenResult open_database_in(const std::filesystem::path& folder,
                                          PoolOptions options = {});

}  // namespace quillet::db
