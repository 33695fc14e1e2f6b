#pragma once

// The schema's ordered migrations, compiled in from migrations/*.sql, and the run that brings
// a database up to date. A released migration's text never changes: its SHA-384 checksum is
// stored in every database it migrated, and a differing text refuses to open them.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "runtime/clock.h"

namespace quillet::db {

using Checksum = std::array<uint8_t, 48>;

struct Migration {
  int64_t version = 0;
  std::string_view description;
  std::string_view sql;
  Checksum checksum{};
};

// The build's migrations in ascending version order (1 to 7).
std::span<const Migration> builtin_migrations();

// SHA-384 of the text's bytes.
Checksum sha384(std::string_view text);

// The table that records applied migrations.
inline constexpr const char* kMigrationsTable = "_quillet_migrations";

struct MigrationFailure {
  enum class Kind {
    kPartlyApplied,  // a bookkeeping row has success false
    kUnknown,        // an applied version this build lacks (a newer build migrated the file)
    kModified,       // an applied migration's checksum differs from the build's
    kFailed,         // a statement of a migration failed; that migration was rolled back
    kBookkeeping,    // the bookkeeping table could not be created, read or updated
  };
  Kind kind;
  int64_t version = 0;
  std::string message;
};

// Brings the database on `connection` up to date with `migrations` (ascending), with the
// checks in their fixed order: partly applied, unknown version, then per migration a checksum
// comparison or its application in a transaction of its own. Execution time is measured with
// `clock` and written after each commit.
[[nodiscard]] std::expected<void, MigrationFailure> run_migrations(
    Connection& connection, std::span<const Migration> migrations = builtin_migrations(),
    const Clock& clock = SystemClock::instance());

}  // namespace quillet::db
