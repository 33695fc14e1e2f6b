/*
 * Assembles the backup in a work folder and only then gives it its final name. The database-aware
 * export runs once, into the "latest" work folder; "first" is seeded by a plain copy of that
 * result, which needs no SQLite because the export has already written each database as one file.
 * Every step returns early on failure, and the next run clears the leftover "latest" work folder
 * before it starts.
 */
#include "store_coexist/backup.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

#include "store_coexist/folder_export.h"

namespace quillet::store_coexist {
namespace fs = std::filesystem;

namespace {

std::string with_error(const fs::path& path, const std::error_code& ec) {
  return path.string() + ": " + ec.message();
}

using FolderId = std::pair<dev_t, ino_t>;

Result<> copy_tree(const fs::path& source, const fs::path& destination,
                   std::set<FolderId>& ancestors) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(with_error(destination, ec));

  // Links are followed, so a link to an enclosing folder would recurse for ever.
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0)
    return fail(with_error(source, std::error_code(errno, std::generic_category())));
  const FolderId id{info.st_dev, info.st_ino};
  // The set holds only the folders on the path from the root down to here, since each is erased
  // once its walk ends. A folder linked from two siblings is therefore copied twice, while a link
  // back to an ancestor fails on this insert.
  if (!ancestors.insert(id).second)
    return fail(with_error(source, std::make_error_code(std::errc::too_many_symbolic_link_levels)));

  fs::directory_iterator it(source, ec);
  if (ec) return fail(with_error(source, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::path child = it->path();
    const fs::path target = destination / child.filename();
    if (fs::is_directory(child, ec)) {
      if (auto copied = copy_tree(child, target, ancestors); !copied) return copied;
    } else {
      fs::copy_file(child, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(with_error(child, ec));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // folder were finished. This test tells the two apart.
  if (ec) return fail(ec.message());
  ancestors.erase(id);
  return {};
}

}  // namespace

Result<> copy_folder_recursive(const fs::path& source, const fs::path& destination) {
  std::set<FolderId> ancestors;
  return copy_tree(source, destination, ancestors);
}

Result<> remove_folder_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(with_error(path, ec));
  return {};
}

Result<> rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(from.string() + " -> " + to.string() + ": " + ec.message());
  return {};
}

BackupOutcome backup_installer_data(const fs::path& source, const fs::path& root) {
  using Kind = BackupOutcome::Kind;
  auto failed = [](const Error& e) { return BackupOutcome{Kind::kFailed, e.message}; };

  std::error_code ec;
  // Tested before anything under the root is touched, so a run with no database leaves earlier
  // backups as they are.
  if (!fs::is_regular_file(source / "quillet.db", ec))
    return BackupOutcome{Kind::kNothingToBackUp, {}};

  const fs::path latest_partial = root / (std::string("latest") + std::string(kWorkFolderSuffix));
  // Files left by an interrupted run would otherwise be mixed into the new copy.
  if (auto removed = remove_folder_tree(latest_partial); !removed) return failed(removed.error());
  fs::create_directories(latest_partial, ec);
  if (ec) return BackupOutcome{Kind::kFailed, with_error(latest_partial, ec)};
  if (auto exported = export_database_copy(source, latest_partial); !exported) {
    return failed(exported.error());
  }

  const fs::path first = root / "first";
  std::error_code first_ec;
  (void)fs::status(first, first_ec);
  // Must come before the final rename, which takes the copied folder away. Once "first" exists,
  // status reports no error and later runs skip this block.
  if (first_ec) {
    const fs::path first_partial = root / (std::string("first") + std::string(kWorkFolderSuffix));
    if (auto r = remove_folder_tree(first_partial); !r) return failed(r.error());
    if (auto r = copy_folder_recursive(latest_partial, first_partial); !r) return failed(r.error());
    if (auto r = rename_path(first_partial, first); !r) return failed(r.error());
  }

  const fs::path latest = root / "latest";
  // A rename cannot replace a folder that has files in it, so the old copy goes first, and only
  // after the new one is complete.
  if (auto r = remove_folder_tree(latest); !r) return failed(r.error());
  if (auto r = rename_path(latest_partial, latest); !r) return failed(r.error());
  return BackupOutcome{Kind::kBackedUp, root.string()};
}

}  // namespace quillet::store_coexist
