/*
 * Combines two facts, a running setup-program copy and its uninstall key, into the decision to
 * start. Only a running copy returns false; a failed backup is logged and shown, but the start
 * goes on. Each path past the key test ends in exactly one installer_backup notice.
 */
#include "store_coexist/coexistence.h"

#include <filesystem>

#include "runtime/diagnostics.h"
#include "store_coexist/backup.h"

namespace quillet::store_coexist {

bool check_store_coexistence(InstallPlatform& platform, StartupNotices& notices) {
  // The running test comes first and does not depend on the uninstall key: two copies must
  // never open the same data at once.
  const bool running = is_edition_running(platform.processes, Edition::kSetupProgram);
  const bool installed = platform.registry.can_open_key(kUninstallKey);
  if (running) {
    notices.installer_running();
    return false;
  }
  if (!installed) return true;

  const auto appdata = platform.environment.get("APPDATA");
  const auto documents = platform.folders.documents();
  // An empty Documents path would turn the backup root into a path relative to the working
  // directory, so it counts as not found.
  if (!appdata || !documents || documents->empty()) {
    diagnostic("NSIS판 데이터 백업 실패: 문서 폴더나 AppData 경로를 찾지 못했다");
    notices.installer_backup("startup.nsisBackupFailed", std::nullopt);
    return true;
  }
  const std::filesystem::path source = std::filesystem::path(*appdata) / kAppIdentifier;
  const std::filesystem::path root = *documents / kBackupRootName;
  const BackupOutcome outcome = backup_installer_data(source, root);
  switch (outcome.kind) {
    case BackupOutcome::Kind::kBackedUp:
      notices.installer_backup("startup.nsisBackedUp", outcome.text);
      break;
    case BackupOutcome::Kind::kNothingToBackUp:
      // With neither key nor folder, the user is told only that the other copy is installed.
      notices.installer_backup(std::nullopt, std::nullopt);
      break;
    case BackupOutcome::Kind::kFailed:
      // The detailed message goes to the diagnostics alone; the notice carries just the general
      // failure text.
      diagnostic("NSIS판 데이터 백업 실패: " + outcome.text);
      notices.installer_backup("startup.nsisBackupFailed", std::nullopt);
      break;
  }
  return true;
}

bool check_store_coexistence(StartupNotices& notices) {
  return check_store_coexistence(system_platform(), notices);
}

}  // namespace quillet::store_coexist
