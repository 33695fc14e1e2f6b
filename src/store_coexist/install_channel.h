#pragma once

// Which install channel this copy came from, and what the other copy is doing: the packaged
// flag (the Store copy runs with package identity), the Store-package test and the
// running-copy test. Start-up runs these before anything else is built:
//
//   if (store_coexist::is_store_package_installed()) {   // a setup-program copy, Store copy
//   present
//     store_handoff::hand_over_to_store_app(notices);    // then return: build nothing
//   } else if (store_coexist::is_packaged_app() &&
//   !store_coexist::check_store_coexistence(notices)) {
//     return;                                            // a setup-program copy is running
//   }
//
// On Linux the copy is never packaged and no Store package exists, so both tests answer false
// and start-up goes straight on. The overloads taking an `InstallPlatform` are for tests.
//
// Threads: the main thread at start-up; the packaged flag may be read from any thread.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/package_identity.h"
#include "platform/process_launcher.h"
#include "platform/process_snapshot.h"
#include "platform/registry.h"

namespace quillet::store_coexist {

inline constexpr std::u16string_view kStorePackageFamily = u"Vantorel.Quillet_7q2x5tkd4wmvc";
inline constexpr std::string_view kStorePackageFamilyText = "Vantorel.Quillet_7q2x5tkd4wmvc";
inline constexpr std::string_view kExecutableName = "quillet.exe";
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet";
inline constexpr std::string_view kAppIdentifier = "dev.vantorel.quillet";
inline constexpr std::string_view kDatabaseFile = "quillet.db";

// The OS services the install-channel code uses; the process's own set is `system_platform()`.
struct InstallPlatform {
  platform::PackageIdentity& packages;
  platform::ProcessSnapshot& processes;
  platform::Registry& registry;
  platform::KnownFolders& folders;
  platform::Environment& environment;
  platform::ProcessLauncher& launcher;
};

// The Linux implementations, built on first use and kept for the process.
InstallPlatform& system_platform();

// The packaged flag: computed on the first read (GetCurrentPackageFullName answering 0 or 122
// means packaged), then held. Concurrent first readers wait for the one computation.
class PackagedAppFlag {
 public:
  explicit PackagedAppFlag(platform::PackageIdentity& identity) : m_identity(identity) {}
  bool get();

 private:
  platform::PackageIdentity& m_identity;
  std::once_flag m_once;
  bool m_value = false;
};

// The process's flag, over `system_platform()`.
PackagedAppFlag& packaged_app_flag();
bool is_packaged_app();

// True when this process is not packaged and the Store package family has a package installed
// for the user.
bool is_store_package_installed();
bool is_store_package_installed(platform::PackageIdentity& packages, bool packaged);

enum class Edition { kStore, kSetupProgram };

// True when another process named "quillet.exe" (ignoring ASCII case) of that edition runs.
bool is_edition_running(Edition edition);
bool is_edition_running(platform::ProcessSnapshot& processes, Edition edition);

}  // namespace quillet::store_coexist
