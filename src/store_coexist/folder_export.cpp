/*
 * Walks a data folder and treats each entry by kind: folders are entered, SQLite side files
 * skipped, databases rewritten through SQLite and other files copied as they are. The user-data
 * probe is separate from that walk and asks one database table by table until a row turns up. Both
 * open databases through open_database_file, and errors travel back as results, ending the walk or
 * the probe at once.
 */
#include "store_coexist/folder_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

namespace quillet::store_coexist {
namespace fs = std::filesystem;

namespace {

// The tables whose rows are user data, in the order they are asked. Some are no longer written
// or no longer exist in the current schema; a missing table is passed over. The names are
// pasted into SQL, so they come only from this list.
constexpr std::string_view kUserTables[] = {"memos",          "timers",         "timer_sessions",
                                            "focus_sessions", "calendar_items", "calendar_events",
                                            "reminders"};

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test must come first: for "db" and "-wal" the subtraction 2 - 4 would wrap round and
  // substr would throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string with_error(const std::string& what, const std::error_code& ec) {
  return what + ": " + ec.message();
}

// Reading through a connection brings in committed pages that are still in the "-wal" file, which
// a byte copy of the main file would miss. The result is built beside the destination under a
// temporary name, so a failed VACUUM leaves the old destination file in place.
Result<> copy_database(const fs::path& child, const fs::path& dest) {
  const fs::path temp = path_with_suffix(dest, ".handoff");
  // VACUUM INTO refuses a target that already has content, so a leftover from an earlier run would
  // make this one fail.
  if (auto r = remove_file_if_present(temp); !r) return r;
  auto conn = open_database_file(child);
  if (!conn) return std::unexpected(conn.error());
  auto vacuumed = conn->execute("VACUUM INTO ?", temp.string());
  (void)conn->close();
  // Looked at only after the close, so the connection is closed on both outcomes.
  if (!vacuumed) return fail(child.string() + ": " + vacuumed.error().message);
  // The old database's side files must go before the new file takes its name, or SQLite could take
  // a stale "-wal" or "-journal" as belonging to the new database.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (auto r = remove_file_if_present(path_with_suffix(dest, suffix)); !r) return r;
  }
  std::error_code ec;
  fs::rename(temp, dest, ec);
  if (ec) return fail(ec.message());
  return {};
}

using FolderId = std::pair<dev_t, ino_t>;

Result<> export_tree(const fs::path& source, const fs::path& destination,
                     std::set<FolderId>& ancestors) {
  // Links are followed, so a link to an enclosing folder would recurse for ever.
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0)
    return fail(std::error_code(errno, std::generic_category()).message());
  const FolderId id{info.st_dev, info.st_ino};
  // Device and inode identify the folder whatever path led to it. For a link "a/b" that points to
  // "a", the second insert of a's id fails and ends the export.
  if (!ancestors.insert(id).second) {
    return fail(with_error(source.string(),
                           std::make_error_code(std::errc::too_many_symbolic_link_levels)));
  }

  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const std::string name = it->path().filename().string();
    const fs::path child = source / name;
    const fs::path dest = destination / name;
    // The folder test precedes the name tests, so a folder called "old.db" is walked and not
    // opened as a database.
    if (fs::is_directory(child, ec)) {
      // The recursive call expects its destination to exist; for the top folder the caller sees to
      // that.
      fs::create_directories(dest, ec);
      if (ec) return fail(ec.message());
      if (auto r = export_tree(child, dest, ancestors); !r) return r;
    } else if (is_sqlite_side_file(name)) {
      continue;
    } else if (is_database_file(name)) {
      if (auto r = copy_database(child, dest); !r) return r;
    } else {
      fs::copy_file(child, dest, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(with_error(name, ec));
    }
  }
  // Reached with an error when the last increment failed, which also ends the loop.
  if (ec) return fail(ec.message());
  ancestors.erase(id);
  return {};
}

}  // namespace

bool is_sqlite_side_file(std::string_view name) {
  // Only the name decides, so a file called "notes-journal" is left out of the export even if no
  // database goes with it.
  return ends_with(name, "-wal") || ends_with(name, "-shm") || ends_with(name, "-journal");
}

bool is_database_file(std::string_view name) {
  return ends_with(name, ".db") || ends_with(name, ".sqlite");
}

fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

Result<> remove_file_if_present(const fs::path& path) {
  // Calling unlink directly and accepting ENOENT avoids a separate existence test, between which
  // and the delete the file could vanish.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(with_error(path.string(), std::error_code(errno, std::generic_category())));
}

Result<db::Connection> open_database_file(const fs::path& path, db::OpenMode mode) {
  return db::Connection::open(db::ConnectionOptions{path, mode});
}

Result<bool> table_exists(db::Connection& connection, std::string_view name) {
  return connection.fetch_one<bool>(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?)", name);
}

Result<bool> database_has_user_data(const fs::path& database_file, db::OpenMode mode) {
  auto conn = open_database_file(database_file, mode);
  if (!conn) return std::unexpected(conn.error());
  // The questions sit in a lambda so that each early return still passes through the one close
  // below.
  auto probe = [&]() -> Result<bool> {
    for (std::string_view table : kUserTables) {
      auto exists = table_exists(*conn, table);
      if (!exists) return exists;
      if (!*exists) continue;
      auto has_row =
          conn->fetch_one<bool>("SELECT EXISTS(SELECT 1 FROM \"" + std::string(table) + "\")");
      // Leaves on an error or on the first row found; an empty table moves on to the next.
      if (!has_row || *has_row) return has_row;
    }
    auto calendars = table_exists(*conn, "calendars");
    // A missing "calendars" table returns its false as the final answer, since no earlier table
    // had a row. With the table present, a lone "default" row gives false and a further row with
    // id "work" gives true.
    if (!calendars || !*calendars) return calendars;
    return conn->fetch_one<bool>("SELECT EXISTS(SELECT 1 FROM calendars WHERE id <> ?)", "default");
  };
  auto answer = probe();
  (void)conn->close();
  return answer;
}

Result<> export_database_copy(const fs::path& source, const fs::path& destination) {
  std::set<FolderId> ancestors;
  return export_tree(source, destination, ancestors);
}

}  // namespace quillet::store_coexist
