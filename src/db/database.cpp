#include "db/database.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <system_error>

#include "db/migrations.h"
#include "runtime/runtime.h"

namespace quillet::db {
namespace {

DatabaseOpenError other(std::string message) {
  return DatabaseOpenError{DatabaseOpenError::Kind::kOther, 0, std::move(message)};
}

}  // namespace

std::string describe_unknown_migration(int64_t version) {
  return "이 빌드가 모르는 마이그레이션 " + std::to_string(version) + "이 적용된 DB";
}

std::string newer_database_diagnostic(int64_t version) {
  return "더 새 버전이 쓴 DB라 시작하지 않는다(마이그레이션 " + std::to_string(version) + ")";
}

std::string open_failure_diagnostic(const DatabaseOpenError& error) {
  return "DB 초기화 실패: " + error.text();
}

std::string DatabaseOpenError::text() const {
  return kind == Kind::kUnknownMigration ? describe_unknown_migration(version) : message;
}

OpenResult open_database_in(const std::filesystem::path& folder, PoolOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(other(folder.string() + ": " + ec.message()));

  options.connection.path = folder / kDatabaseFileName;
  auto pool = DbPool::create(std::move(options));

  // The first connection is opened at once: a file that cannot be opened fails the start here.
  // A fresh pool always has room, so this never waits.
  auto first = pool->try_acquire();
  if (!first) return std::unexpected(other(first.error().message));

  auto ran = run_migrations(**first, builtin_migrations(), *pool->options().clock);
  first->release();
  if (!ran) {
    // Nothing is borrowed any more, so closing only drops the idle connection: the file is
    // released before the caller ends the process.
    asio::io_context ctx;
    asio::co_spawn(ctx, pool->close(), asio::detached);
    ctx.run();
    if (ran.error().kind == MigrationFailure::Kind::kUnknown) {
      return std::unexpected(
          DatabaseOpenError{DatabaseOpenError::Kind::kUnknownMigration, ran.error().version, {}});
    }
    return std::unexpected(other(ran.error().message));
  }
  return pool;
}

rt::Task<OpenResult> open_database(Result<std::filesystem::path> folder, rt::Runtime& runtime) {
  if (!folder) co_return std::unexpected(other(folder.error().message));
  auto opened = open_database_in(*folder);
  if (opened) (*opened)->start_reaper(runtime.executor());
  co_return opened;
}

}  // namespace quillet::db
