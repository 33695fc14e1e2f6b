#pragma once

// Real data folders for the backup and handoff tests: a migrated "quillet.db" with chosen rows,
// a database kept in write-ahead mode with its changes still in "-wal", and plain files.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "db/connection.h"
#include "db/database.h"
#include "support/test_database.h"

namespace quillet::testing {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline db::Connection connect_to(const std::filesystem::path& file) {
  auto c = db::Connection::open(db::ConnectionOptions{file});
  if (!c) throw std::runtime_error(c.error().message);
  return std::move(*c);
}

inline void run_sql(db::Connection& c, const std::string& sql) {
  if (auto r = c.execute_script(sql); !r) throw std::runtime_error(r.error().message + ": " + sql);
}

// A data folder whose "quillet.db" has the full schema, then `sql` applied.
inline void make_app_database(const std::filesystem::path& folder, const std::string& sql = {}) {
  copy_migrated_database(folder);
  auto c = connect_to(folder / db::kDatabaseFileName);
  if (!sql.empty()) run_sql(c, sql);
}

// A database in WAL mode whose rows are still only in its "-wal" file while this object lives.
class WalDatabase {
 public:
  WalDatabase(const std::filesystem::path& file, const std::string& sql)
      : m_conn(connect_to(file)) {
    run_sql(m_conn, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    run_sql(m_conn, sql);
  }

 private:
  db::Connection m_conn;
};

}  // namespace quillet::testing
