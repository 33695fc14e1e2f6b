/*
 * Checks the copying of a user's data from the setup program's folder to the Store package's
 * folder, from the bottom up: the probe for user rows, the file name classes, the export,
 * run_data_handoff on two folders, and hand_over_to_store_app around it all. SQLite files are real
 * and live in temporary folders; the top level adds fakes for the registry, processes and
 * launcher. Data moves only if the source has user rows, the Store database exists without any,
 * and the Store copy is not running. Lower levels return failures as messages, which the top level
 * turns into notices and diagnostics.
 */
#include "store_handoff/handoff.h"

#include <gtest/gtest.h>

#include "runtime/diagnostics.h"
#include "store_coexist/folder_export.h"
#include "support/data_folders.h"
#include "support/install_fakes.h"
#include "support/test_database.h"

namespace quillet::store_handoff {
namespace {

namespace fs = std::filesystem;
using store_coexist::database_has_user_data;
using store_coexist::export_database_copy;
using store_coexist::is_database_file;
using store_coexist::is_sqlite_side_file;
using store_coexist::path_with_suffix;
using testing::RecordedNotices;
using Notice = RecordedNotices::Notice;

// Gives a folder user data; the title is read back later to prove that the row arrived.
constexpr const char* kMemo = "INSERT INTO memos (id, title) VALUES ('m1', 'mine');";

// The default calendar that comes with the schema is not user data, but a second one is. Tables
// missing from an old or partial file are skipped rather than treated as errors, and a row in the
// old timer_sessions table still counts.
TEST(UserDataProbe, WhatCountsAsUserData) {
  const struct {
    const char* name;
    const char* sql;  // applied to a file with just these tables (no migrations) unless migrated
    bool migrated;
    bool user_data;
  } kCases[] = {
      {"fresh schema, default calendar only", "", true, false},
      {"a memo", kMemo, true, true},
      {"a second calendar", "INSERT INTO calendars (id, name) VALUES ('work', 'Work');", true,
       true},
      {"a timer", "INSERT INTO timers (id, name, duration_seconds) VALUES ('t', 'tea', 180);", true,
       true},
      {"old schema with a timer_sessions row",
       "CREATE TABLE timer_sessions (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO "
       "timer_sessions (title) VALUES ('x');",
       false, true},
      {"no calendars table, other tables empty",
       "CREATE TABLE memos (id TEXT); CREATE TABLE reminders (id INTEGER);", false, false},
      {"a table name needing quotes is never built from data", "CREATE TABLE \"memos; DROP\" (x);",
       false, false},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    testing::TempFolder dir;
    if (tc.migrated) {
      testing::make_app_database(dir.path(), tc.sql);
    } else {
      // Connecting creates the file, and the connection closes with this block, so the probe opens
      // a database that nothing else holds.
      auto c = testing::connect_to(dir / "quillet.db");
      testing::run_sql(c, tc.sql);
    }
    auto answer = database_has_user_data(dir / "quillet.db");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, tc.user_data);
  }
}

// Matching is by suffix and case-sensitive: a bare ".db" is a database, while "OLD.DB" is an
// ordinary file.
TEST(FolderExport, FileClasses) {
  const struct {
    const char* name;
    bool side;
    bool database;
  } kCases[] = {
      {"quillet.db-wal", true, false},
      {"-wal", true, false},
      {"-journal", true, false},
      {"x.db-journal", true, false},
      {"quillet.db", false, true},
      {".db", false, true},
      {"usage-analytics.sqlite", false, true},
      {"OLD.DB", false, false},
      {"settings.json", false, false},
      {"wal", false, false},
  };
  for (const auto& tc : kCases) {
    EXPECT_EQ(is_sqlite_side_file(tc.name), tc.side) << tc.name;
    // The database check is only consulted for names that are not side files, so its answer for a
    // side file is left open here.
    EXPECT_EQ(!tc.side && is_database_file(tc.name), tc.database) << tc.name;
  }
  // The suffix is appended to the whole name; replacing the extension would give "quillet.handoff"
  // instead.
  EXPECT_EQ(path_with_suffix("/a/quillet.db", ".handoff"), fs::path("/a/quillet.db.handoff"));
}

// The two paths are only composed, not created, so a test that needs an empty folder has to make
// it first.
class Handoff : public ::testing::Test {
 protected:
  fs::path source() const { return dir / "src"; }
  fs::path target() const { return dir / "dst"; }

  testing::TempFolder dir;
};

// Missing source data is decided before the running Store copy is considered: the third row has
// both and expects kNoSourceData, not kDeferred. The rows after it all have a memo in the source,
// so the target's state and the running flag decide.
TEST_F(Handoff, OutcomeTable) {
  const struct {
    const char* name;
    bool source_db;
    const char* source_sql;
    bool target_db;
    const char* target_sql;
    bool store_running;
    HandoffOutcome outcome;
  } kCases[] = {
      {"no source database", false, "", true, "", false, HandoffOutcome::kNoSourceData},
      {"source with the default calendar only", true, "", true, "", false,
       HandoffOutcome::kNoSourceData},
      {"no source data while the Store copy runs", true, "", true, "", true,
       HandoffOutcome::kNoSourceData},
      {"no Store database", true, kMemo, false, "", false, HandoffOutcome::kNoStoreDatabase},
      {"Store copy running", true, kMemo, true, "", true, HandoffOutcome::kDeferred},
      {"Store copy has its own calendar", true, kMemo, true,
       "INSERT INTO calendars (id, name) VALUES ('c2', 'x');", false, HandoffOutcome::kKept},
      {"moved", true, kMemo, true, "", false, HandoffOutcome::kMoved},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    testing::TempFolder d;
    const fs::path src = d / "src", dst = d / "dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    if (tc.source_db) testing::make_app_database(src, tc.source_sql);
    if (tc.target_db) testing::make_app_database(dst, tc.target_sql);
    // The bytes are kept so that every outcome other than kMoved can be shown to leave an existing
    // Store database untouched, and not to create one where there was none.
    const std::string target_before = tc.target_db ? testing::read_file(dst / "quillet.db") : "";
    auto outcome = run_data_handoff(src, dst, tc.store_running);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, tc.outcome);
    if (tc.outcome == HandoffOutcome::kMoved) {
      auto c = testing::connect_to(dst / "quillet.db");
      EXPECT_EQ(*c.fetch_one<std::string>("SELECT title FROM memos"), "mine");
    } else if (tc.target_db) {
      EXPECT_EQ(testing::read_file(dst / "quillet.db"), target_before);
    } else {
      EXPECT_FALSE(fs::exists(dst / "quillet.db"));
    }
  }
}

TEST_F(Handoff, ExportFoldsTheWalAndReplacesTheTargetsSideFiles) {
  testing::make_app_database(source());
  testing::make_app_database(target());
  testing::write_file(source() / "settings.json", "{\"a\":1}");
  testing::write_file(source() / "backup" / "nested.db.txt", "plain");
  // This text is no database, so the export would fail if it opened the file through SQLite
  // instead of copying it.
  testing::write_file(source() / "OLD.DB", "capital suffix: copied byte for byte");
  // Side files belong to the database they were written for; left beside the replaced quillet.db,
  // they could be applied to the wrong content.
  testing::write_file(target() / "quillet.db-wal", "stale wal of the target");
  testing::write_file(target() / "quillet.db-journal", "stale journal");
  testing::write_file(target() / "quillet.db.handoff", "leftover temporary file");
  testing::write_file(target() / "only-in-target.txt", "stays");
  // A database in a subfolder has to be exported too; its single timer is counted at the end.
  testing::make_app_database(
      source() / "backup", "INSERT INTO timers (id, name, duration_seconds) VALUES ('t', 'n', 5);");
  {
    // The memo exists only in the "-wal" file while this object lives, so copying quillet.db alone
    // would lose it. The hand-off must run inside this block, because closing the last connection
    // would fold the log into the main file and the test would prove nothing.
    testing::WalDatabase wal(source() / "quillet.db", kMemo);
    auto outcome = run_data_handoff(source(), target(), false);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, HandoffOutcome::kMoved);
  }
  auto c = testing::connect_to(target() / "quillet.db");
  EXPECT_EQ(*c.fetch_one<std::string>("SELECT title FROM memos"), "mine");
  // The connection above may have made a "-wal" file of its own, so only one that still holds the
  // stale text is a failure.
  EXPECT_FALSE(fs::exists(target() / "quillet.db-wal") &&
               testing::read_file(target() / "quillet.db-wal") == "stale wal of the target");
  EXPECT_FALSE(fs::exists(target() / "quillet.db-journal"));
  EXPECT_FALSE(fs::exists(target() / "quillet.db.handoff"));
  EXPECT_EQ(testing::read_file(target() / "settings.json"), "{\"a\":1}");
  EXPECT_EQ(testing::read_file(target() / "OLD.DB"), "capital suffix: copied byte for byte");
  EXPECT_EQ(testing::read_file(target() / "backup" / "nested.db.txt"), "plain");
  EXPECT_EQ(testing::read_file(target() / "only-in-target.txt"), "stays");
  auto nested = testing::connect_to(target() / "backup" / "quillet.db");
  EXPECT_EQ(*nested.fetch_one<int64_t>("SELECT COUNT(*) FROM timers"), 1);
}

TEST_F(Handoff, ExportFailuresAreMessages) {
  fs::create_directories(target());
  testing::write_file(source() / "broken.db",
                      "not a database at all, but long enough to look like one maybe");
  auto broken = export_database_copy(source(), target());
  ASSERT_FALSE(broken);
  // The message is the full path of the file followed by SQLite's own text, so the user's report
  // names the culprit.
  EXPECT_EQ(broken.error().message, (source() / "broken.db").string() + ": file is not a database");

  fs::remove(source() / "broken.db");
  fs::create_directories(source() / "sub");
  // The link leads back to the source, so a walk that follows it goes sub/up/sub/up and so on
  // until the system refuses the path. The broken file was removed first so that its error cannot
  // come up instead.
  fs::create_directory_symlink(source(), source() / "sub" / "up");
  auto loop = export_database_copy(source(), target());
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message.find("Too many levels of symbolic links"), std::string::npos);

  // A missing file is an error, not an empty database without user data.
  auto probe = database_has_user_data(dir / "missing.db");
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().message.starts_with((dir / "missing.db").string() + ": "));
}

// A setup-program copy's machine: both data folders under a temporary folder, every seam faked.
struct Scene {
  Scene() {
    fakes.environment.vars["APPDATA"] = (dir / "Roaming").string();
    fakes.environment.vars["LOCALAPPDATA"] = (dir / "Local").string();
    fakes.environment.vars["SystemRoot"] = "C:\\Windows";
  }
  fs::path source() const { return dir / "Roaming" / "dev.vantorel.quillet"; }
  // The Store package's private counterpart of the roaming folder, found through LOCALAPPDATA,
  // whereas the source is found through APPDATA.
  fs::path target() const {
    return dir / "Local" / "Packages" / "Vantorel.Quillet_7q2x5tkd4wmvc" / "LocalCache" /
           "Roaming" / "dev.vantorel.quillet";
  }

  // The diagnostics recorder is not passed in: it collects lines merely by being alive during the
  // call.
  void run() { hand_over_to_store_app(fakes.platform, notices); }

  testing::TempFolder dir;
  testing::InstallFakes fakes;
  RecordedNotices notices;
  RecordedDiagnostics diagnostics;
};

class HandOverToStore : public ::testing::Test, public Scene {};

TEST_F(HandOverToStore, MovesDataTellsTheUserAndOpensTheStoreCopy) {
  fakes.registry.set_value("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Quillet",
                           "\"C:\\quillet.exe\"");
  testing::make_app_database(source(), kMemo);
  testing::make_app_database(target());
  run();
  EXPECT_TRUE(fakes.registry.keys["Software\\Microsoft\\Windows\\CurrentVersion\\Run"].empty());
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"handoff", "startup.storeDataMoved", std::nullopt}}));
  ASSERT_EQ(fakes.launcher.launches.size(), 1u);
  // On Linux a backslash is an ordinary character in a path, so this equality holds only if the
  // program path is joined with a backslash and not with "/".
  EXPECT_EQ(fakes.launcher.launches[0].program, fs::path("C:\\Windows\\explorer.exe"));
  EXPECT_EQ(fakes.launcher.launches[0].arguments,
            std::vector<std::string>{"shell:AppsFolder\\Vantorel.Quillet_7q2x5tkd4wmvc!Quillet"});
  EXPECT_TRUE(diagnostics.lines().empty());
  auto c = testing::connect_to(target() / "quillet.db");
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"), 1);

  // The next start finds the data there: kept, and the Store copy is opened again.
  RecordedNotices again;
  // Kept is reported only when the source still has user data, so this also shows that the first
  // run copied the memo and did not remove it from the source.
  hand_over_to_store_app(fakes.platform, again);
  EXPECT_EQ(again.shown, (std::vector<Notice>{{"handoff", "startup.storeDataKept", std::nullopt}}));
  EXPECT_EQ(fakes.launcher.launches.size(), 2u);
}

TEST_F(HandOverToStore, RunningStoreCopyDefersAndIsNotOpened) {
  testing::make_app_database(source(), kMemo);
  testing::make_app_database(target());
  // A process with the Store family is enough for the copy to count as running.
  fakes.processes.add_packaged(77, u"Vantorel.Quillet_7q2x5tkd4wmvc");
  run();
  EXPECT_EQ(notices.shown,
            (std::vector<Notice>{{"handoff", "startup.storeDataDeferred", std::nullopt}}));
  EXPECT_TRUE(fakes.launcher.launches.empty());
}

TEST_F(HandOverToStore, FailuresAreReportedAndTheStoreCopyStillOpens) {
  const struct {
    const char* name;
    void (*arrange)(Scene&);
    // No value still means that a notice is shown, one with an empty outcome: with no source data
    // there is nothing to tell about the move.
    std::optional<std::string> outcome;
    std::vector<std::string> diagnostics;
  } kCases[] = {
      {"no source data, missing Run value", [](Scene&) {}, std::nullopt, {}},
      {"Run value cannot be deleted",
       [](Scene& t) { t.fakes.registry.delete_result = 5; },
       std::nullopt,
       {"자동 실행 값 삭제 실패: 5"}},
      {"LOCALAPPDATA not set",
       [](Scene& t) { t.fakes.environment.vars.erase("LOCALAPPDATA"); },
       "startup.storeDataFailed",
       {"데이터 넘겨주기: AppData 경로를 찾지 못했다"}},
      {"broken source database",
       [](Scene& t) { testing::write_file(t.source() / "quillet.db", std::string(200, 'x')); },
       "startup.storeDataFailed",
       {}},
      {"the Store copy cannot be started",
       [](Scene& t) { t.fakes.launcher.failure = "no such program"; },
       std::nullopt,
       {"Store판 실행 실패: no such program"}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    // Each case gets its own folders, fakes and recorders beside the fixture's, so nothing carries
    // over.
    Scene t;
    tc.arrange(t);
    t.run();
    EXPECT_EQ(t.notices.shown, (std::vector<Notice>{{"handoff", tc.outcome, std::nullopt}}));
    // The attempt is counted even when the launcher fails, so every case expects exactly one.
    EXPECT_EQ(t.fakes.launcher.launches.size(), 1u);
    for (const auto& line : tc.diagnostics) EXPECT_TRUE(t.diagnostics.contains(line)) << line;
    // For the broken database only the start of the line is checked, since the rest depends on the
    // temporary path. Cases with neither an outcome nor expected lines must stay silent.
    if (tc.outcome && tc.diagnostics.empty()) {
      EXPECT_TRUE(t.diagnostics.contains("데이터 넘겨주기 실패: "));
    }
    if (!tc.outcome && tc.diagnostics.empty()) {
      EXPECT_TRUE(t.diagnostics.lines().empty());
    }
  }
}

}  // namespace
}  // namespace quillet::store_handoff
