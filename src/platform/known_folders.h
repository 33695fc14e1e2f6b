#pragma once

// The user's well-known folders: the roaming application-data folder (the parent of the app's
// own data folder) and the Documents folder.
//
// Threads: any. A folder that cannot be resolved answers an error text.

#include <filesystem>
#include <memory>

#include "runtime/result.h"

namespace quillet::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // Linux: $XDG_DATA_HOME, else ~/.local/share.
  virtual Result<std::filesystem::path> roaming_app_data() = 0;
  // Linux: the XDG documents folder (user-dirs.dirs), else ~/Documents.
  virtual Result<std::filesystem::path> documents() = 0;
};

std::unique_ptr<KnownFolders> make_linux_known_folders();

}  // namespace quillet::platform
