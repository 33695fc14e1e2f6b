/*
 * Answers the channel questions from the OS services it is handed; the overloads without a service
 * argument pass in those of system_platform(). The packaged answer is computed once and held,
 * while the installed and running tests ask the system again on each call. A service call that
 * fails counts as "no", so callers receive no error text.
 */
#include "store_coexist/install_channel.h"

#include <memory>

namespace quillet::store_coexist {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, so "QUILLET.EXE" matches "quillet.exe" and all other bytes must be
    // equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Member order matters: members are initialised from top to bottom, so folders must precede
// environment, which is built from it, and view must come last because it refers to all of them.
struct SystemPlatform {
  std::unique_ptr<platform::PackageIdentity> packages = platform::make_linux_package_identity();
  std::unique_ptr<platform::ProcessSnapshot> processes = platform::make_linux_process_snapshot();
  std::unique_ptr<platform::Registry> registry = platform::make_linux_registry();
  std::unique_ptr<platform::KnownFolders> folders = platform::make_linux_known_folders();
  std::unique_ptr<platform::Environment> environment = platform::make_linux_environment(*folders);
  std::unique_ptr<platform::ProcessLauncher> launcher = platform::make_linux_process_launcher();
  InstallPlatform view{*packages, *processes, *registry, *folders, *environment, *launcher};
};

}  // namespace

InstallPlatform& system_platform() {
  // Never deleted, so references held by other statics, such as the one in packaged_app_flag(),
  // stay valid while the process shuts down.
  static SystemPlatform* instance = new SystemPlatform();  // lives until the process ends
  return instance->view;
}

bool PackagedAppFlag::get() {
  std::call_once(m_once, [this] {
    const uint32_t result = m_identity.current_package_full_name();
    // An insufficient buffer still means that there is a package name to return, hence a packaged
    // process.
    m_value = result == platform::kErrorSuccess || result == platform::kErrorInsufficientBuffer;
  });
  return m_value;
}

PackagedAppFlag& packaged_app_flag() {
  static PackagedAppFlag flag(system_platform().packages);
  return flag;
}

bool is_packaged_app() { return packaged_app_flag().get(); }

bool is_store_package_installed(platform::PackageIdentity& packages, bool packaged) {
  if (packaged) return false;
  const auto answer = packages.packages_by_family(kStorePackageFamily);
  const bool ok = answer.result == platform::kErrorSuccess ||
                  answer.result == platform::kErrorInsufficientBuffer;
  // A successful query can still find nothing, so the count decides.
  return ok && answer.count != 0;
}

bool is_store_package_installed() {
  return is_store_package_installed(system_platform().packages, is_packaged_app());
}

bool is_edition_running(platform::ProcessSnapshot& processes, Edition edition) {
  const auto list = processes.processes();
  if (!list) return false;
  const uint32_t own = processes.current_process_id();
  for (const auto& entry : *list) {
    // Without the pid test this process would find itself when asked about its own edition.
    if (entry.pid == own ||
        !ascii_iequals(platform::decode_wide(entry.exe_file, 260), kExecutableName))
      continue;
    const auto family = processes.package_family(entry.pid);
    if (!family) continue;
    // Stays empty for a process of another package family or with another error code; an empty
    // optional equals neither edition, so such a process is passed over.
    std::optional<Edition> kind;
    if (family->result == platform::kAppModelErrorNoPackage) {
      kind = Edition::kSetupProgram;
    } else if (family->result == platform::kErrorSuccess &&
               platform::decode_wide(family->name, 128) == kStorePackageFamilyText) {
      kind = Edition::kStore;
    }
    if (kind == edition) return true;
  }
  return false;
}

bool is_edition_running(Edition edition) {
  return is_edition_running(system_platform().processes, edition);
}

}  // namespace quillet::store_coexist
