/*
 * Checks what happens at start when a copy installed by the setup program is found beside this
 * one. A running setup copy stops the start; an installed one only leads to a notice and, if it
 * has a database, a backup into "first" and "latest" under the documents folder. Faked registry,
 * processes, environment and folders steer check_store_coexistence, while the files and databases
 * are real ones in a temporary folder. The last test covers the folder helpers on their own.
 */
#include "store_coexist/coexistence.h"

#include <gtest/gtest.h>

#include "runtime/diagnostics.h"
#include "store_coexist/backup.h"
#include "support/data_folders.h"
#include "support/install_fakes.h"
#include "support/test_database.h"

namespace quillet::store_coexist {
namespace {

namespace fs = std::filesystem;
using testing::RecordedNotices;
using Notice = RecordedNotices::Notice;

// The fakes begin with valid folders but no setup copy. Tests add the uninstall key themselves,
// and notices pile up in one recorder until a test clears them.
class Coexistence : public ::testing::Test {
 protected:
  Coexistence() {
    fakes.environment.vars["APPDATA"] = (dir / "AppData" / "Roaming").string();
    fakes.folders.documents_folder = dir / "Documents";
  }

  fs::path source() const { return dir / "AppData" / "Roaming" / "dev.vantorel.quillet"; }
  fs::path root() const { return dir / "Documents" / "Quillet Backup"; }
  void install_setup_copy() { fakes.registry.add_key(std::string(kUninstallKey)); }

  testing::TempFolder dir;
  testing::InstallFakes fakes;
  RecordedNotices notices;
  RecordedDiagnostics diagnostics;
};

TEST_F(Coexistence, RunningSetupCopyStopsTheStartWithOrWithoutItsKey) {
  for (bool key : {false, true}) {
    // Fresh fakes for each round keep the key and the process of one case out of the other.
    testing::InstallFakes f;
    if (key) f.registry.add_key(std::string(kUninstallKey));
    f.processes.add_setup_copy(42, u"Quillet.exe");
    RecordedNotices n;
    EXPECT_FALSE(check_store_coexistence(f.platform, n));
    EXPECT_EQ(n.shown, (std::vector<Notice>{{"running", std::nullopt, std::nullopt}}));
  }
}

TEST_F(Coexistence, NoSetupCopyMeansNoNotice) {
  EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  EXPECT_TRUE(notices.shown.empty());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Coexistence, InstalledCopyWithoutDatabaseGetsTheBareNotice) {
  install_setup_copy();
  fs::create_directories(source());
  // Settings alone do not call for a backup: without quillet.db the notice carries neither message
  // nor path, and no backup folder is made.
  testing::write_file(source() / "settings.json", "{}");
  EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  EXPECT_EQ(notices.shown, (std::vector<Notice>{{"backup", std::nullopt, std::nullopt}}));
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Coexistence, BackupHoldsConsistentCopiesWithoutSideFiles) {
  install_setup_copy();
  testing::make_app_database(source());
  testing::write_file(source() / "settings.json", R"({"locale":"ko"})");
  testing::write_file(source() / "quillet.db-journal", "stale journal");
  {
    // The memo lives only in "-wal" while the source connection is open.
    testing::WalDatabase wal(source() / "quillet.db",
                             "INSERT INTO memos (id, title) VALUES ('m1', 'in the wal');");
    // Without this the test would prove nothing: the row has to be outside quillet.db, so that a
    // plain copy of that file would miss it. SQLite normally folds the log in and deletes it when
    // the last connection closes, hence the open wal.
    ASSERT_TRUE(fs::exists(source() / "quillet.db-wal"));
    EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  }
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"backup", "startup.nsisBackedUp", root().string()}}));
  EXPECT_TRUE(diagnostics.lines().empty());
  for (const char* copy : {"first", "latest"}) {
    SCOPED_TRACE(copy);
    const fs::path folder = root() / copy;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    // Comparing the whole set shows that neither the stale journal nor the write-ahead log was
    // copied along.
    EXPECT_EQ(names, (std::set<std::string>{"quillet.db", "settings.json"}));
    EXPECT_EQ(testing::read_file(folder / "settings.json"), R"({"locale":"ko"})");
    auto c = testing::connect_to(folder / "quillet.db");
    EXPECT_EQ(*c.fetch_one<std::string>("SELECT title FROM memos"), "in the wal");
  }
  EXPECT_FALSE(fs::exists(root() / "latest.partial"));
  EXPECT_FALSE(fs::exists(root() / "first.partial"));
}

TEST_F(Coexistence, LaterBackupsReplaceLatestAndKeepFirst) {
  install_setup_copy();
  testing::make_app_database(source(), "INSERT INTO memos (id, title) VALUES ('m1', 'one');");
  // The first run fills both "first" and "latest" with one memo. After the second insert only
  // "latest" may change, which gives the counts 1 and 2 below.
  ASSERT_TRUE(check_store_coexistence(fakes.platform, notices));
  {
    auto c = testing::connect_to(source() / "quillet.db");
    testing::run_sql(c, "INSERT INTO memos (id, title) VALUES ('m2', 'two');");
  }
  // An interrupted earlier start left a work folder behind: it is rebuilt, not mixed in.
  testing::write_file(root() / "latest.partial" / "stray.txt", "left over");
  ASSERT_TRUE(check_store_coexistence(fakes.platform, notices));
  auto first = testing::connect_to(root() / "first" / "quillet.db");
  auto latest = testing::connect_to(root() / "latest" / "quillet.db");
  EXPECT_EQ(*first.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"), 1);
  EXPECT_EQ(*latest.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"), 2);
  EXPECT_FALSE(fs::exists(root() / "latest" / "stray.txt"));
  EXPECT_FALSE(fs::exists(root() / "latest.partial"));
}

TEST_F(Coexistence, FirstAsAPlainFileCountsAsPresent) {
  testing::make_app_database(source());
  testing::write_file(root() / "first", "not a folder");
  // Called directly, without the registry check or notices. Whatever is named "first" is left
  // alone, even a plain file, and the backup still succeeds through "latest".
  auto outcome = backup_installer_data(source(), root());
  EXPECT_EQ(outcome.kind, BackupOutcome::Kind::kBackedUp);
  EXPECT_EQ(testing::read_file(root() / "first"), "not a folder");
  EXPECT_TRUE(fs::exists(root() / "latest" / "quillet.db"));
}

TEST_F(Coexistence, MissingFoldersOrAFailedBackupOnlyWarn) {
  install_setup_copy();
  fakes.environment.vars.erase("APPDATA");
  // The start goes on even though the backup failed; the user gets a notice and the reason goes to
  // the diagnostics.
  EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"backup", "startup.nsisBackupFailed", std::nullopt}}));
  EXPECT_TRUE(
      diagnostics.contains("NSIS판 데이터 백업 실패: 문서 폴더나 AppData 경로를 찾지 못했다"));

  // A "quillet.db" that is no database fails the export; "latest" and "first" stay as they were.
  notices.shown.clear();
  fakes.environment.vars["APPDATA"] = (dir / "AppData" / "Roaming").string();
  testing::write_file(source() / "quillet.db",
                      "garbage that is not sqlite, long enough to have a header.....");
  testing::write_file(root() / "latest" / "keep.txt", "older backup");
  EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"backup", "startup.nsisBackupFailed", std::nullopt}}));
  bool logged = false;
  for (const auto& line : diagnostics.lines()) {
    // Only the prefix with the file's path is compared, as the rest of the line is the error's own
    // wording.
    logged = logged || line.starts_with(
                           "NSIS판 데이터 백업 실패: " + (source() / "quillet.db").string() + ": ");
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(testing::read_file(root() / "latest" / "keep.txt"), "older backup");
  EXPECT_FALSE(fs::exists(root() / "first"));

  // An empty documents path is the other way to have no place for the backup, and it ends in the
  // same warning.
  fakes.folders.documents_folder.clear();
  notices.shown.clear();
  EXPECT_TRUE(check_store_coexistence(fakes.platform, notices));
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"backup", "startup.nsisBackupFailed", std::nullopt}}));
}

TEST(FolderOperations, MessagesAndLoops) {
  testing::TempFolder dir;
  // Removing what is not there counts as success, so callers need not check first.
  EXPECT_TRUE(remove_folder_tree(dir / "missing"));
  auto renamed = rename_path(dir / "a", dir / "b");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message,
            (dir / "a").string() + " -> " + (dir / "b").string() + ": No such file or directory");

  testing::write_file(dir / "src" / "sub" / "f.txt", "x");
  // The link points back to its own ancestor, so a copy that follows links would go down
  // src/sub/loop/sub/loop without end. The error must name the link where the circle closes.
  fs::create_directory_symlink(dir / "src", dir / "src" / "sub" / "loop");
  auto copied = copy_folder_recursive(dir / "src", dir / "dst");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message,
            (dir / "src" / "sub" / "loop").string() + ": Too many levels of symbolic links");
}

}  // namespace
}  // namespace quillet::store_coexist
