#pragma once

// A migrated main database in a fresh temporary folder, for any test that needs `DbPool`.
//
//   quillet::testing::TestDatabase db;            // "quillet.db" with every migration applied
//   db.register_in(app.state());                  // the pool as shared state `DbPool`
//   auto conn = db.connect();                     // a connection of its own, to arrange/check rows
//   conn.execute("INSERT INTO memos (id, title) VALUES (?, ?)", "m1", "Title");
//
// The folder (and the file) is removed when the fixture is destroyed. Opening failures throw,
// so a broken database layer fails the test loudly instead of skipping it.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "db/connection.h"
#include "db/database.h"
#include "db/pool.h"
#include "shell/shared_state.h"

namespace quillet::testing {

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& child) const {
    return m_path / child;
  }

 private:
  std::filesystem::path m_path;
};

// Puts a freshly migrated "quillet.db" into `folder` (created if needed). Migrating costs a
// dozen synced commits, so the file is migrated once per test process and copied from there.
inline void copy_migrated_database(const std::filesystem::path& folder) {
  static TempFolder source;
  static const bool made = [] {
    auto opened = db::open_database_in(source.path());
    if (!opened) throw std::runtime_error("test database: " + opened.error().text());
    return true;  // the pool is dropped here, closing its connection
  }();
  (void)made;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(source / db::kDatabaseFileName, folder / db::kDatabaseFileName,
                             std::filesystem::copy_options::overwrite_existing);
}

class TestDatabase {
 public:
  // `options` may shorten the pool's timeouts or inject a clock; its path is ignored.
  explicit TestDatabase(db::PoolOptions options = {}) {
    copy_migrated_database(m_folder.path());
    auto opened = db::open_database_in(m_folder.path(), std::move(options));
    if (!opened) throw std::runtime_error("test database: " + opened.error().text());
    m_pool = std::move(*opened);
  }

  const std::shared_ptr<db::DbPool>& pool() const { return m_pool; }
  const std::filesystem::path& folder() const { return m_folder.path(); }
  std::filesystem::path file() const { return m_folder / db::kDatabaseFileName; }

  // A direct connection (foreign keys on, 5 s busy timeout), outside the pool.
  db::Connection connect() const {
    auto conn = db::Connection::open(db::ConnectionOptions{file()});
    if (!conn) throw std::runtime_error("test database: " + conn.error().message);
    return std::move(*conn);
  }

  // Registers the pool as the shared state `DbPool`.
  void register_in(SharedState& state) const { state.manage<db::DbPool>(m_pool); }

 private:
  TempFolder m_folder;  // first: outlives the pool's connections
  std::shared_ptr<db::DbPool> m_pool;
};

}  // namespace quillet::testing
