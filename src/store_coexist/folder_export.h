#pragma once

// The two building blocks shared by the handoff and the backup: the user-data probe, which
// tells whether a database file holds anything the user made, and the folder export, which
// copies a data folder with every SQLite database written as one consistent file through
// "VACUUM INTO" (side files "-wal", "-shm", "-journal" are never copied).
//
// Threads: the start-up thread, before the main database's pool exists. Failures are message
// texts: paths and the OS's or SQLite's error text.

#include <filesystem>
#include <string_view>

#include "db/connection.h"
#include "runtime/result.h"

namespace quillet::store_coexist {

// One connection to the file, no pool and no migrations. The data being handed over or backed
// up is opened read-only, so nothing can change it; the Store copy's own database is opened for
// writing, so SQLite may clean up side files it left behind. Failure: "{path}: {error}".
[[nodiscard]] Result<db::Connection> open_database_file(
    const std::filesystem::path& path, db::OpenMode mode = db::OpenMode::kReadOnly);

[[nodiscard]] Result<bool> table_exists(db::Connection& connection, std::string_view name);

// True when one of the user tables exists and holds a row, or "calendars" holds a calendar
// other than the built-in "default".
[[nodiscard]] Result<bool> database_has_user_data(const std::filesystem::path& database_file,
                                                  db::OpenMode mode = db::OpenMode::kReadOnly);

// Exports `source` into the existing folder `destination`, recursively.
[[nodiscard]] Result<> export_database_copy(const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// Deletes a file; a missing one is success.
[[nodiscard]] Result<> remove_file_if_present(const std::filesystem::path& path);

// The path with `suffix` appended to its last component ("quillet.db" → "quillet.db.handoff").
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The export's file classes, by file name (byte for byte, case-sensitive).
bool is_sqlite_side_file(std::string_view name);
bool is_database_file(std::string_view name);

}  // namespace quillet::store_coexist
