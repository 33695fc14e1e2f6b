#pragma once

// The Store copy's backup of the setup-program copy's data folder into the user's Documents
// folder ("Quillet Backup" with "first", made once, and "latest", replaced every time), and the
// plain folder operations it uses. Every copy is built in a ".partial" work folder that takes
// the final name only once it is complete.
//
// Threads: the start-up thread. Failures are message texts ("{path}: {OS error}").

#include <filesystem>
#include <string>

#include "runtime/result.h"

namespace quillet::store_coexist {

inline constexpr std::string_view kBackupRootName = "Quillet Backup";
inline constexpr std::string_view kWorkFolderSuffix = ".partial";

struct BackupOutcome {
  enum class Kind { kBackedUp, kNothingToBackUp, kFailed };
  Kind kind = Kind::kFailed;
  // kBackedUp: the backup root's path; kFailed: the message.
  std::string text;
};

BackupOutcome backup_installer_data(const std::filesystem::path& source_folder,
                                    const std::filesystem::path& backup_root);

// A plain recursive copy (links followed; a folder loop fails instead of recursing for ever).
[[nodiscard]] Result<> copy_folder_recursive(const std::filesystem::path& source,
                                             const std::filesystem::path& destination);
// Removes a folder with everything in it; a missing folder is success.
[[nodiscard]] Result<> remove_folder_tree(const std::filesystem::path& path);
// Renames a file or folder, replacing an existing file.
[[nodiscard]] Result<> rename_path(const std::filesystem::path& from,
                                   const std::filesystem::path& to);

}  // namespace quillet::store_coexist
