/*
 * Takes the login entry away, moves the data if the rules allow it, reports the outcome and opens
 * the Store copy. run_data_handoff decides from the two folders and the running flag, and exports
 * only after every check has passed. Its errors go up to hand_over_data, which logs them and turns
 * them into kFailed, so the user gets a notice in every case.
 */
#include "store_handoff/handoff.h"

#include <system_error>

#include "runtime/diagnostics.h"
#include "store_coexist/folder_export.h"

namespace quillet::store_handoff {
namespace fs = std::filesystem;
using store_coexist::database_has_user_data;
using store_coexist::export_database_copy;
using store_coexist::InstallPlatform;

namespace {

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// explorer.exe by absolute path: programs are never looked up through a search path.
fs::path explorer_path(platform::Environment& env) {
  auto root = env.get("SystemRoot");
  if (!root) root = env.get("windir");
  std::string folder = root.value_or("C:\\Windows");
  // The separator is added only when it is missing: "C:\Windows" becomes
  // "C:\Windows\explorer.exe", and a folder that already ends in a slash gets no second one.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return fs::path(folder + "explorer.exe");
}

}  // namespace

std::optional<std::string> outcome_text(HandoffOutcome outcome) {
  switch (outcome) {
    case HandoffOutcome::kMoved:
      return "startup.storeDataMoved";
    case HandoffOutcome::kKept:
      return "startup.storeDataKept";
    case HandoffOutcome::kDeferred:
      return "startup.storeDataDeferred";
    case HandoffOutcome::kFailed:
      return "startup.storeDataFailed";
    case HandoffOutcome::kNoSourceData:
    case HandoffOutcome::kNoStoreDatabase:
      return std::nullopt;
  }
  return std::nullopt;
}

// The order of the checks fixes which outcome wins. With user data in the source, no target
// database and a running Store copy, the answer is kNoStoreDatabase and not kDeferred.
Result<HandoffOutcome> run_data_handoff(const fs::path& source, const fs::path& target,
                                        bool store_running) {
  const fs::path source_db = source / store_coexist::kDatabaseFile;
  if (!regular_file_at(source_db)) return HandoffOutcome::kNoSourceData;
  auto source_has_data = database_has_user_data(source_db);
  if (!source_has_data) return std::unexpected(source_has_data.error());
  // A database without user rows counts the same as no database, so an unused copy hands nothing
  // over.
  if (!*source_has_data) return HandoffOutcome::kNoSourceData;

  const fs::path target_db = target / store_coexist::kDatabaseFile;
  // Requiring the file also ensures that the target folder exists, which the export relies on.
  if (!regular_file_at(target_db)) return HandoffOutcome::kNoStoreDatabase;
  // Must precede the next probe, which opens the target for writing.
  if (store_running) return HandoffOutcome::kDeferred;

  auto target_has_data = database_has_user_data(target_db, db::OpenMode::kReadWrite);
  if (!target_has_data) return std::unexpected(target_has_data.error());
  // The export replaces the target's database, so anything the user has already made in the Store
  // copy rules it out.
  if (*target_has_data) return HandoffOutcome::kKept;

  // Files of the same name are replaced, but files found only in the target stay: this merges into
  // the folder and does not mirror the source.
  if (auto exported = export_database_copy(source, target); !exported)
    return std::unexpected(exported.error());
  return HandoffOutcome::kMoved;
}

HandoffOutcome hand_over_data(InstallPlatform& platform) {
  const auto appdata = platform.environment.get("APPDATA");
  const auto local = platform.environment.get("LOCALAPPDATA");
  if (!appdata || !local) {
    diagnostic("데이터 넘겨주기: AppData 경로를 찾지 못했다");
    return HandoffOutcome::kFailed;
  }
  const fs::path source = fs::path(*appdata) / store_coexist::kAppIdentifier;
  const fs::path target = fs::path(*local) / "Packages" / store_coexist::kStorePackageFamilyText /
                          "LocalCache" / "Roaming" / store_coexist::kAppIdentifier;
  // Taken once, before any database work: a Store copy started after this is not seen.
  const bool store_running =
      store_coexist::is_edition_running(platform.processes, store_coexist::Edition::kStore);
  auto outcome = run_data_handoff(source, target, store_running);
  if (!outcome) {
    diagnostic("데이터 넘겨주기 실패: " + outcome.error().message);
    return HandoffOutcome::kFailed;
  }
  return *outcome;
}

void hand_over_to_store_app(InstallPlatform& platform, store_coexist::StartupNotices& notices) {
  // Done before the data work, so the login entry is removed whatever the handoff's outcome. A
  // value that is already gone, as on a second start, is no error, and any other failure is only
  // logged.
  const uint32_t removed = platform.registry.delete_value(kRunKey, kRunValue);
  if (removed != platform::kErrorSuccess && removed != platform::kErrorFileNotFound) {
    diagnostic("자동 실행 값 삭제 실패: " + std::to_string(removed));
  }
  const HandoffOutcome outcome = hand_over_data(platform);
  notices.store_handoff(outcome_text(outcome));
  // The Store copy is already running here, so it is not launched. The next start of this copy
  // makes the decision afresh.
  if (outcome == HandoffOutcome::kDeferred) return;

  // Explorer opens a packaged app from this folder by its family name, "!" and application id.
  const std::string target = "shell:AppsFolder\\" +
                             std::string(store_coexist::kStorePackageFamilyText) + "!" +
                             std::string(kStoreAppId);
  if (auto launched =
          platform.launcher.launch_detached(explorer_path(platform.environment), {target});
      !launched) {
    diagnostic("Store판 실행 실패: " + launched.error().message);
  }
}

void hand_over_to_store_app(store_coexist::StartupNotices& notices) {
  hand_over_to_store_app(store_coexist::system_platform(), notices);
}

}  // namespace quillet::store_handoff
