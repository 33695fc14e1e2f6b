/*
 * Applies numbered SQL scripts to a database and records each in a bookkeeping table. The built-in
 * scripts are hashed and sorted on first use. A run reads the recorded rows, refuses a database
 * with an unfinished or unknown entry before any script executes, then walks the list in order.
 * For each entry it either compares the stored hash with the list's own or executes the script and
 * inserts its row in one transaction. An error ends the run, but migrations committed before it
 * stay applied.
 */
#include "db/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillet::db {
namespace {

struct Source {
  int64_t version;
  const char* description;
  const char* sql;
};

// Generated from migrations/*.sql by cmake/migrations.cmake.
constexpr Source kSources[] = {
#include "db/migrations.inc"
};

std::vector<Migration> build_list() {
  std::vector<Migration> out;
  for (const auto& s : kSources) {
    out.push_back(Migration{s.version, s.description, s.sql, sha384(s.sql)});
  }
  // The run applies entries in list order, so sorting here makes that order independent of how the
  // included entries are arranged.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
  return out;
}

// The version stays 0, even when the timing update of one particular migration is what failed.
MigrationFailure bookkeeping(const Error& e) {
  return MigrationFailure{MigrationFailure::Kind::kBookkeeping, 0, e.message};
}

// SQL cannot bind a table name as a parameter, so the constant is spliced into the text.
std::string with_table(std::string_view sql_before, std::string_view sql_after) {
  return std::string(sql_before) + kMigrationsTable + std::string(sql_after);
}

}  // namespace

Checksum sha384(std::string_view text) {
  // SHA-384 yields 384 / 8 = 48 bytes, which fills the array exactly.
  Checksum out{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha384(), nullptr);
  return out;
}

std::span<const Migration> builtin_migrations() {
  static const std::vector<Migration> list = build_list();
  return list;
}

std::expected<void, MigrationFailure> run_migrations(Connection& conn, std::span<const Migration> migrations,
                                                     const Clock& clock) {
  using Kind = MigrationFailure::Kind;

  if (auto made = conn.execute_script(with_table("CREATE TABLE IF NOT EXISTS ", R"( (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)"));
      !made) {
    return std::unexpected(bookkeeping(made.error()));
  }

  auto dirty = conn.fetch_optional<int64_t>(
      with_table("SELECT version FROM ", " WHERE success = false ORDER BY version LIMIT 1"));
  // Two layers: the outer result says whether the query worked, the inner optional whether such a
  // row exists.
  if (!dirty) return std::unexpected(bookkeeping(dirty.error()));
  if (*dirty) {
    return std::unexpected(MigrationFailure{Kind::kPartlyApplied, **dirty,
                                            "migration " + std::to_string(**dirty) + " is partially applied"});
  }

  auto applied = conn.fetch_all<int64_t, Blob>(with_table("SELECT version, checksum FROM ", " ORDER BY version"));
  if (!applied) return std::unexpected(bookkeeping(applied.error()));

  auto find = [&](int64_t version) -> const Migration* {
    for (const auto& m : migrations) {
      if (m.version == version) return &m;
    }
    return nullptr;
  };
  // Checked for all rows before anything is applied: with a list of 1 to 7 and a recorded 8, the
  // run stops here with version 8 and no script has run.
  for (const auto& [version, checksum] : *applied) {
    if (find(version) == nullptr) {
      return std::unexpected(MigrationFailure{
          Kind::kUnknown, version,
          "migration " + std::to_string(version) + " was previously applied but is missing in the resolved migrations"});
    }
  }

  for (const auto& m : migrations) {
    const auto row = std::find_if(applied->begin(), applied->end(),
                                  [&](const auto& r) { return std::get<0>(r) == m.version; });
    if (row != applied->end()) {
      const Blob& stored = std::get<1>(*row);
      // The sizes are compared first because std::equal reads as many bytes from the checksum as
      // the blob has; a longer blob would run past its 48 bytes.
      if (stored.size() != m.checksum.size() || !std::equal(stored.begin(), stored.end(), m.checksum.begin())) {
        return std::unexpected(MigrationFailure{
            Kind::kModified, m.version,
            "migration " + std::to_string(m.version) + " was previously applied but has been modified"});
      }
      continue;
    }

    auto failed = [&](const Error& e) {
      return std::unexpected(MigrationFailure{
          Kind::kFailed, m.version, "while executing migration " + std::to_string(m.version) + ": " + e.message});
    };
    auto tx = Transaction::begin_write(conn);
    if (!tx) return failed(tx.error());
    // Started once the transaction is open, so a wait for the write lock is not counted.
    const SteadyTime started = clock.steady_now();
    if (auto ran = conn.execute_script(m.sql); !ran) return failed(ran.error());
    // The row is written in the script's own transaction, so both persist or neither does. The -1
    // holds the place of a time that is not known until after the commit.
    auto noted = conn.execute(
        with_table("INSERT INTO ", " (version, description, success, checksum, execution_time) "
                                   "VALUES (?, ?, TRUE, ?, -1)"),
        m.version, m.description, std::span<const uint8_t>(m.checksum));
    if (!noted) return failed(noted.error());
    if (auto done = tx->commit(); !done) return failed(done.error());

    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.steady_now() - started);
    auto timed = conn.execute(with_table("UPDATE ", " SET execution_time = ? WHERE version = ?"),
                              static_cast<int64_t>(elapsed.count()), m.version);
    // The migration is already committed here. On failure its row keeps -1, and the next run finds
    // a matching checksum and skips it.
    if (!timed) return std::unexpected(bookkeeping(timed.error()));
  }
  return {};
}

}  // namespace quillet::db
