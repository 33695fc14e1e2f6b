#pragma once

// The installer launcher of the Linux build. The verified package bytes (never anything
// unverified) are written to a fresh owner-only file with a fixed name inside the program's own
// owner-only folder, created exclusively so nothing else can be swapped in, and that file is
// started by its absolute path with no shell and no arguments. The package is an executable
// that installs Quillet for the current user.
//
// Threads: any; `launch` blocks for the write.

#include <filesystem>
#include <memory>

#include "platform/process_launcher.h"
#include "updater/service.h"

namespace quillet::updater {

inline constexpr const char* kInstallerFolder = "updates";
inline constexpr const char* kInstallerFile = "quillet-installer";

// `data_dir`: the app-data folder; the installer goes to `data_dir/updates/quillet-installer`.
std::shared_ptr<InstallerLauncher> make_file_installer_launcher(
    std::filesystem::path data_dir, std::shared_ptr<platform::ProcessLauncher> processes);

// Writes `package` to `path` as a new owner-only executable (exclusive create; a stale file of
// an earlier attempt is removed first). Answers the failure text.
[[nodiscard]] Result<> write_installer_file(const std::filesystem::path& path,
                                            const std::string& package);

}  // namespace quillet::updater
