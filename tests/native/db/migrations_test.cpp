/*
 * Checks the built-in database migrations: their frozen texts, the schema they produce, the
 * databases they refuse and the way they convert older rows. A typical test brings a file in its
 * own temporary folder to an older version with migrate_to, inserts rows or alters the bookkeeping
 * table, then goes on with migrate_to or with open_database_in, the full start-up path. It then
 * reads the tables and applied_versions back, often after a failed open, to prove that the data
 * survived. A new migration means extending the golden list and the expected schema and version
 * lists here.
 */
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "support/test_database.h"

namespace quillet::db {
namespace {

using testing::TempFolder;

// Gives two lowercase digits per byte, high half first, so the 48 bytes of a SHA-384 sum become 96
// characters.
std::string hex(const Checksum& sum) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : sum) {
    // For the byte 0x8f, the shift gives 8 and the mask gives 15, which add '8' and then 'f'.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Opens the file as it is, without running migrations, so a test can prepare an old state or
// inspect what a failed open left. On an empty folder it starts a new database.
Connection open_file(const std::filesystem::path& file) {
  auto conn = Connection::open(ConnectionOptions{file});
  EXPECT_TRUE(conn) << conn.error().message;
  return std::move(*conn);
}

// Runs one or more statements. The assertion leaves only this helper, so the calling test is
// marked failed but continues with its next line.
void exec(Connection& c, const std::string& sql) {
  auto done = c.execute_script(sql);
  ASSERT_TRUE(done) << done.error().message << "\n" << sql;
}

// The type filter leaves out indexes, but SQLite's own sqlite_sequence table is included.
std::set<std::string> tables(Connection& c) {
  auto names = c.fetch_all<std::string>("SELECT name FROM sqlite_master WHERE type = 'table'");
  EXPECT_TRUE(names);
  return {names->begin(), names->end()};
}

// Lists successful rows only, in ascending order. The bookkeeping table must exist: an empty
// result means that it is there but records no success.
std::vector<int64_t> applied_versions(Connection& c) {
  auto v = c.fetch_all<int64_t>(std::string("SELECT version FROM ") + kMigrationsTable +
                                " WHERE success ORDER BY version");
  EXPECT_TRUE(v) << v.error().message;
  return *v;
}

// The migrations up to `last` only, as an older build had them.
std::vector<Migration> first_migrations(int64_t last) {
  std::vector<Migration> out;
  for (const auto& m : builtin_migrations()) {
    // The choice goes by version number, not by position in the list.
    if (m.version <= last) out.push_back(m);
  }
  return out;
}

// A database as the build with migrations 1..last left it.
void migrate_to(Connection& c, int64_t last) {
  // Versions already recorded are skipped, so a test can call this repeatedly on one connection
  // with rising numbers and look at the data in between.
  auto ran = run_migrations(c, first_migrations(last));
  ASSERT_TRUE(ran) << ran.error().message;
}

// Released texts are frozen: a changed byte refuses every database they migrated.
TEST(Migrations, TextsAreFrozen) {
  // Each hash is split over two adjacent literals, which the compiler joins into one string.
  const struct {
    int64_t version;
    const char* description;
    const char* sha384;
  } kGolden[] = {
      {1, "initial schema",
       "8fcb87f38c95cad5de475e20b125b0a16b2ad7b5b161680f7406e2240814dc20c9d12883bbf96758f07d40de44c"
       "1a411"},
      {2, "timer sessions",
       "63a0275686d7797cea6aad022af22b52ab72493b70c8c80d9cd4b8639e33f8f395819c84490e194c339cc0d88c4"
       "6e09c"},
      {3, "timers",
       "b24fab9f87e3b5aef5bac2fd75b6511af8c0dde95cc6602b42cc7f3432addb1ba235f22df85fd98050859c1e50d"
       "7963b"},
      {4, "focus",
       "2f1da45d8aa65cebc18d0536b88d6f7a15ff9d5e1ff1e76b9fd5e2d1f2537f0b9019dca6e7254789a31d44ffa2b"
       "942cb"},
      {5, "focus runtime",
       "9fc5398a73c91fd4d9c23b7983af2655033aa76608a6581c08345c294bc101964e900e1e2bb7503ab81175f7a73"
       "3e9c5"},
      {6, "focus goals",
       "f718075d8dcd58d65f7a4f2c7bbb11308bdf9f43f2d00bb128f4ad330d5c101e6588bcc137587cd111238a49b0e"
       "f19b4"},
      {7, "calendar",
       "152085258d94a06ba3f89c88de8c35433fbd7c45731ff9fb990fe9b2e86244ef94dc07a855197f3b2316e411ee5"
       "8f07f"},
  };
  const auto list = builtin_migrations();
  // Stops the test on a different length, since the loop below indexes both lists together. A
  // migration added without its golden row fails here.
  ASSERT_EQ(list.size(), std::size(kGolden));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, kGolden[i].version);
    EXPECT_EQ(list[i].description, kGolden[i].description);
    EXPECT_EQ(hex(list[i].checksum), kGolden[i].sha384)
        << "migration " << list[i].version << " changed";
    // The sum is also computed afresh from the text, so a text edited without its stored checksum
    // is caught as well.
    EXPECT_EQ(hex(sha384(list[i].sql)), kGolden[i].sha384);
  }
}

TEST(Migrations, FreshFileHoldsTheFinalSchema) {
  testing::TestDatabase db;
  auto c = db.connect();
  // The whole set is compared, so a leftover table from an older form, such as timer_sessions,
  // fails the test just as a missing one does.
  const std::set<std::string> expected = {
      "window_states",   "memos",        "memo_blocks",    "checklist_items", "reminders",
      "calendar_events", "app_settings", "timers",         "focus_sessions",  "focus_goal_runtime",
      "focus_runtime",   "calendars",    "calendar_items", "calendar_undo",   kMigrationsTable,
      "sqlite_sequence"};
  EXPECT_EQ(tables(c), expected);
  EXPECT_EQ(applied_versions(c), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));

  auto cal = c.fetch_all<std::string, std::string, std::string, int64_t>(
      "SELECT id, name, color, visible FROM calendars");
  ASSERT_TRUE(cal);
  ASSERT_EQ(cal->size(), 1u);
  // The migrations themselves insert this one calendar: its name is empty, and it is orange and
  // visible.
  EXPECT_EQ((*cal)[0], std::make_tuple(std::string("default"), std::string(""),
                                       std::string("orange"), int64_t{1}));
  for (const char* t : {"memos", "timers", "focus_sessions", "focus_runtime", "focus_goal_runtime",
                        "calendar_items"}) {
    EXPECT_EQ(*c.fetch_one<int64_t>(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }
  // The name filter drops the indexes that SQLite creates by itself for keys and unique columns.
  auto index_names = c.fetch_all<std::string>(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY "
      "name");
  EXPECT_EQ(*index_names, (std::vector<std::string>{
                              "calendar_items_calendar", "idx_calendar_events_starts_at",
                              "idx_checklist_items_block_position", "idx_focus_completed_at",
                              "idx_memo_blocks_memo_position", "idx_reminders_remind_at"}));
  auto times = c.fetch_all<int64_t>(std::string("SELECT execution_time FROM ") + kMigrationsTable);
  for (int64_t t : *times) EXPECT_GE(t, 0);
}

TEST(Migrations, SecondRunAppliesNothing) {
  TempFolder dir;
  // The first open creates and migrates the file. The returned database is dropped at once, and
  // the test goes on with a plain connection.
  ASSERT_TRUE(open_database_in(dir.path()));
  auto c = open_file(dir / kDatabaseFileName);
  exec(c, "INSERT INTO memos (id, title) VALUES ('m', 't')");
  // Install and execution times are read too, so a migration recorded again would show even if the
  // version list stayed the same.
  auto before = c.fetch_all<int64_t, std::string, int64_t>(
      std::string("SELECT version, installed_on, execution_time FROM ") + kMigrationsTable);
  ASSERT_TRUE(open_database_in(dir.path()));
  auto after = c.fetch_all<int64_t, std::string, int64_t>(
      std::string("SELECT version, installed_on, execution_time FROM ") + kMigrationsTable);
  EXPECT_EQ(*before, *after);
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM memos"), 1);
}

// Refusals and their precedence: partly applied, then a foreign version, then checksums.
TEST(Migrations, RefusalsComeInTheirFixedOrder) {
  // The cases overlap on purpose-built rows: "partly applied first" has a failed row for version
  // 9, which this build does not know either, and must report the failed state. "smallest foreign"
  // records 8 and 10 and must name 8.
  const struct {
    const char* name;
    std::vector<int64_t> recorded;  // bookkeeping rows with success true and the build's checksum
    std::vector<int64_t> dirty;     // rows with success false
    DatabaseOpenError::Kind kind;
    // The foreign version for kUnknownMigration, but 0 for the kOther case, where only the text
    // names the migration.
    int64_t version;
    // The Korean messages say that the database has a migration applied which this build does not
    // know, and give its number.
    std::string text;
  } kCases[] = {
      {"newer build",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {},
       DatabaseOpenError::Kind::kUnknownMigration,
       8,
       "이 빌드가 모르는 마이그레이션 8이 적용된 DB"},
      {"gap then foreign",
       {1, 2, 3, 4, 5, 9},
       {},
       DatabaseOpenError::Kind::kUnknownMigration,
       9,
       "이 빌드가 모르는 마이그레이션 9이 적용된 DB"},
      {"smallest foreign",
       {1, 2, 3, 4, 5, 6, 7, 8, 10},
       {},
       DatabaseOpenError::Kind::kUnknownMigration,
       8,
       "이 빌드가 모르는 마이그레이션 8이 적용된 DB"},
      {"partly applied first",
       {1, 2, 3, 4, 5, 6, 7},
       {9},
       DatabaseOpenError::Kind::kOther,
       0,
       "migration 9 is partially applied"},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    TempFolder dir;
    {
      // The inner scope closes this connection before the file size is taken and the database is
      // opened again.
      auto c = open_file(dir / kDatabaseFileName);
      // Real schema for the versions this build has, fake rows for the rest.
      int64_t highest_known = 0;
      // Finds the unbroken run of known versions from 1 upwards. For 1 to 5 and 9 it stops at 5;
      // for 1 to 8 it stops at 7, and 8 becomes a fake row.
      for (int64_t v : tc.recorded) {
        if (v <= 7 && v == highest_known + 1) highest_known = v;
      }
      // This has to come before the fake rows go in, because the bookkeeping table does not exist
      // until the migrations have run.
      migrate_to(c, highest_known);
      for (int64_t v : tc.recorded) {
        if (v > highest_known) {
          // The one-byte checksum matches nothing, but that does not matter here: a foreign
          // version is refused before checksums are compared.
          ASSERT_TRUE(c.execute(std::string("INSERT INTO ") + kMigrationsTable +
                                    " (version, description, success, checksum, execution_time) "
                                    "VALUES (?, 'x', TRUE, x'00', 1)",
                                v));
        }
      }
      for (int64_t v : tc.dirty) {
        // Same fake row with success FALSE, which marks a migration that began and did not finish.
        ASSERT_TRUE(c.execute(std::string("INSERT INTO ") + kMigrationsTable +
                                  " (version, description, success, checksum, execution_time) "
                                  "VALUES (?, 'x', FALSE, x'00', 1)",
                              v));
      }
    }
    const auto before = std::filesystem::file_size(dir / kDatabaseFileName);
    auto opened = open_database_in(dir.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, tc.kind);
    EXPECT_EQ(opened.error().version, tc.version);
    EXPECT_EQ(opened.error().text(), tc.text);
    auto c = open_file(dir / kDatabaseFileName);
    // Nothing was applied: migrations 6 and 7 stay missing in "gap then foreign".
    EXPECT_EQ(tables(c).count("calendars") == 1, tc.recorded.size() >= 7);
    // With the size from before the open, this checks that the refusal did not grow or shrink the
    // file.
    EXPECT_EQ(std::filesystem::file_size(dir / kDatabaseFileName), before);
  }
}

TEST(Migrations, DiagnosticsOfTheStartUp) {
  // The Korean text says that the program does not start because a newer version wrote the
  // database, with the migration number in brackets. The second message says that initializing the
  // database failed, followed by the cause.
  EXPECT_EQ(newer_database_diagnostic(8), "더 새 버전이 쓴 DB라 시작하지 않는다(마이그레이션 8)");
  EXPECT_EQ(open_failure_diagnostic(DatabaseOpenError{DatabaseOpenError::Kind::kOther, 0, "boom"}),
            "DB 초기화 실패: boom");
}

TEST(Migrations, ModifiedMigrationStopsTheWalk) {
  TempFolder dir;
  auto c = open_file(dir / kDatabaseFileName);
  migrate_to(c, 3);
  // Version 1 keeps its true checksum, so the walk passes it and stops at version 2.
  ASSERT_TRUE(c.execute(std::string("UPDATE ") + kMigrationsTable +
                        " SET checksum = x'0102' WHERE version = 2"));
  auto opened = open_database_in(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, DatabaseOpenError::Kind::kOther);
  EXPECT_EQ(opened.error().text(), "migration 2 was previously applied but has been modified");
  // Versions 4 to 7 were still pending and stay so: a mismatch on an earlier version prevents
  // everything after it.
  EXPECT_EQ(applied_versions(c), (std::vector<int64_t>{1, 2, 3}));
}

TEST(Migrations, MissingMigrationInTheMiddleIsApplied) {
  TempFolder dir;
  auto c = open_file(dir / kDatabaseFileName);
  migrate_to(c, 2);
  // Versions 1, 2 and 4 recorded: 3 is applied, 4 compared, 5..7 applied. Migration 4's
  // effect is simulated by applying its text by hand.
  exec(c, std::string(builtin_migrations()[3].sql));
  // The true checksum is bound here because version 4 is compared during the open, and a made-up
  // one would be refused as modified.
  ASSERT_TRUE(c.execute(std::string("INSERT INTO ") + kMigrationsTable +
                            " (version, description, success, checksum, execution_time) VALUES (4, "
                            "'focus', TRUE, ?, 5)",
                        std::span<const uint8_t>(builtin_migrations()[3].checksum)));
  ASSERT_TRUE(open_database_in(dir.path()));
  EXPECT_EQ(applied_versions(c), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(tables(c).count("timers"), 1u);
}

TEST(Migrations, TablesWithoutBookkeepingFailOnMigrationOne) {
  TempFolder dir;
  {
    auto c = open_file(dir / kDatabaseFileName);
    // Running the text directly creates the tables of migration 1 but records nothing, so the open
    // below starts again from version 1 and meets tables that already exist.
    exec(c, std::string(builtin_migrations()[0].sql));
    exec(c, "INSERT INTO memos (id, title) VALUES ('keep', 'me')");
  }
  auto opened = open_database_in(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, DatabaseOpenError::Kind::kOther);
  // Only part of the message is searched for, as more text may stand around it.
  EXPECT_NE(
      opened.error().text().find("while executing migration 1: table window_states already exists"),
      std::string::npos)
      << opened.error().text();
  auto c = open_file(dir / kDatabaseFileName);
  EXPECT_EQ(*c.fetch_one<std::string>("SELECT title FROM memos"), "me");
  // The bookkeeping table was created, yet the failed migration left no successful row in it.
  EXPECT_TRUE(applied_versions(c).empty());
}

TEST(Migrations, BadFilesAndFoldersFailWithoutTouchingData) {
  TempFolder dir;
  // Not a database: the open fails and the bytes stay.
  const std::string junk = "this is not a database, but it is the user's file\n";
  {
    std::filesystem::create_directories(dir / "junk");
    std::FILE* f = std::fopen((dir / "junk" / kDatabaseFileName).c_str(), "wb");
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  auto opened = open_database_in(dir / "junk");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, DatabaseOpenError::Kind::kOther);
  // An unchanged length stands for the untouched content of the user's file.
  EXPECT_EQ(std::filesystem::file_size(dir / "junk" / kDatabaseFileName), junk.size());

  // A folder under a plain file cannot be created.
  auto blocked = open_database_in(dir / "junk" / kDatabaseFileName / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text().find("sub"), std::string::npos);
}

// ---- conversions of older data ---------------------------------------------------------------

TEST(Migrations, LegacyTimerSessionsBecomeCompletedFocusSessions) {
  TempFolder dir;
  auto c = open_file(dir / kDatabaseFileName);
  // Stopping at version 1 gives the oldest form of timer_sessions, the one with the completed
  // column that the rows below fill.
  migrate_to(c, 1);
  exec(c, R"(
    INSERT INTO timer_sessions (id, title, duration_seconds, started_at, ended_at, completed, created_at)
    VALUES (1, 'done', 1500, '2024-01-01 10:00:00', '2024-01-01 10:25:00', 1, '2024-01-01 10:00:00'),
           (2, 'given up', 1500, '2024-01-02 10:00:00', NULL, 0, '2024-01-02 10:00:00'),
           (3, NULL, 600, '2024-01-03 09:00:00', NULL, 1, '2024-01-03 08:59:00');
  )");
  // Version 5 is the stop because cycle_number is still there to be read; the later migrations
  // remove it.
  migrate_to(c, 5);
  auto rows =
      c.fetch_all<int64_t, std::optional<std::string>, int64_t, int64_t, std::string, std::string>(
          "SELECT id, title, duration_seconds, cycle_number, started_at, completed_at FROM "
          "focus_sessions ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  // Row 2 was not completed and is left behind, while the ids of the other two stay as they were.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(
      (*rows)[0],
      std::make_tuple(int64_t{1}, std::optional<std::string>("done"), int64_t{1500}, int64_t{1},
                      std::string("2024-01-01 10:00:00"), std::string("2024-01-01 10:25:00")));
  // No ended_at: migration 2 set updated_at to created_at, which migration 5 takes.
  EXPECT_EQ((*rows)[1], std::make_tuple(int64_t{3}, std::optional<std::string>(), int64_t{600},
                                        int64_t{1}, std::string("2024-01-03 09:00:00"),
                                        std::string("2024-01-03 08:59:00")));
  // The remaining migrations change the columns but must keep both sessions.
  migrate_to(c, 7);
  auto cols = c.fetch_all<std::string>("SELECT name FROM pragma_table_info('focus_sessions')");
  EXPECT_EQ(*cols, (std::vector<std::string>{"id", "title", "duration_seconds", "started_at",
                                             "completed_at"}));
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_sessions"), 2);
  EXPECT_EQ(tables(c).count("timer_sessions"), 0u);
}

TEST(Migrations, SecondFormTimerRowsMoveToFocus) {
  TempFolder dir;
  auto c = open_file(dir / kDatabaseFileName);
  migrate_to(c, 3);
  // One completed timer, one cancelled timer and one completed break. Only the first may reach
  // focus_sessions in its final form.
  exec(c, R"(
    INSERT INTO timer_sessions (id, title, mode, status, duration_seconds, remaining_seconds, cycle_number,
                                started_at, ended_at, created_at, updated_at)
    VALUES (1, 'kept', 'timer', 'completed', 60, 0, 7, NULL, NULL, '2024-02-01 08:00:00', '2024-02-01 08:01:00'),
           (2, 'dropped', 'timer', 'cancelled', 60, 30, 0, NULL, NULL, '2024-02-01 09:00:00', '2024-02-01 09:00:00'),
           (3, NULL, 'short_break', 'completed', 300, 0, 0, NULL, NULL, '2024-02-01 10:00:00', '2024-02-01 10:05:00');
  )");
  migrate_to(c, 4);
  // Migration 4 renames the mode "timer" to "focus". This is read now because the next step drops
  // the rows that are not completed focus runs.
  EXPECT_EQ(*c.fetch_one<std::string>("SELECT mode FROM focus_sessions WHERE id = 1"), "focus");
  migrate_to(c, 5);
  auto rows = c.fetch_all<int64_t, int64_t, std::string, std::string>(
      "SELECT id, cycle_number, started_at, completed_at FROM focus_sessions");
  // The surviving row had cycle_number 7 but comes out with 1, so the old count is not carried
  // over.
  ASSERT_EQ(rows->size(), 1u);
  // started_at NULL takes created_at; completed_at the first of ended_at, updated_at, created_at.
  EXPECT_EQ((*rows)[0], std::make_tuple(int64_t{1}, int64_t{1}, std::string("2024-02-01 08:00:00"),
                                        std::string("2024-02-01 08:01:00")));
}

TEST(Migrations, FirstFormRunsBecomeGoals) {
  const struct {
    const char* name;
    const char* run;  // the focus_runtime row of the first form
    // Empty when no goal row may exist. The running case has 1500 - 900 = 600 seconds behind it,
    // yet its goal starts with 0 focused seconds; only the completed run is credited, with its
    // full 1500.
    std::optional<std::tuple<int64_t, int64_t, std::string>> goal;  // target, focused, status
    // Empty when the run itself must be gone, as for the paused break, which leaves neither a goal
    // nor a run.
    std::optional<std::string> run_status;
  } kCases[] = {
      {"running focus",
       "INSERT INTO focus_runtime (singleton_id, title, mode, status, duration_seconds, "
       "remaining_seconds, "
       "deadline_epoch_ms, last_heartbeat_epoch_ms, cycle_number) VALUES (1, 'write', 'focus', "
       "'running', 1500, 900, "
       "1700000900000, 1700000600000, 2)",
       std::make_tuple(int64_t{1500}, int64_t{0}, std::string("active")), "running"},
      {"completed focus",
       "INSERT INTO focus_sessions (id, title, duration_seconds, cycle_number, started_at, "
       "completed_at) VALUES "
       "(5, 'write', 1500, 1, 'a', 'b'); "
       "INSERT INTO focus_runtime (singleton_id, title, mode, status, duration_seconds, "
       "remaining_seconds, "
       "cycle_number, completed_at, completed_focus_id) VALUES (1, 'write', 'focus', 'completed', "
       "1500, 0, 1, "
       "'2024-01-01 10:25:00', 5)",
       std::make_tuple(int64_t{1500}, int64_t{1500}, std::string("completed")), "completed"},
      {"break run is dropped",
       "INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, "
       "remaining_seconds, cycle_number) "
       "VALUES (1, 'short_break', 'paused', 300, 120, 0)",
       std::nullopt, std::nullopt},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    TempFolder dir;
    auto c = open_file(dir / kDatabaseFileName);
    // Version 5 is the last one with the first form of focus_runtime, so the row must go in
    // exactly here.
    migrate_to(c, 5);
    exec(c, tc.run);
    migrate_to(c, 7);
    // The outer result tells whether the query worked, the inner optional whether a row was found.
    // The comparison below uses the inner one, so a missing row can be an expected outcome.
    auto goal = c.fetch_optional<int64_t, int64_t, std::string>(
        "SELECT target_focus_seconds, focused_seconds, status FROM focus_goal_runtime WHERE "
        "singleton_id = 1");
    ASSERT_TRUE(goal) << goal.error().message;
    EXPECT_EQ(*goal, tc.goal);
    auto run = c.fetch_optional<std::string>("SELECT status FROM focus_runtime");
    EXPECT_EQ(*run, tc.run_status);
  }
  // The running run keeps its deadline and heartbeat under the goal.
  TempFolder dir;
  auto c = open_file(dir / kDatabaseFileName);
  migrate_to(c, 5);
  exec(c, kCases[0].run);
  // Migration 6 is the one that puts the run under a goal, so its result is read before migration
  // 7 runs.
  migrate_to(c, 6);
  auto run = c.fetch_one<int64_t, int64_t, int64_t, int64_t>(
      "SELECT goal_singleton_id, remaining_seconds, deadline_epoch_ms, last_heartbeat_epoch_ms "
      "FROM focus_runtime");
  // The values are copied, not recomputed: remaining_seconds stays 900 although deadline minus
  // heartbeat is 300,000 ms, or 300 seconds.
  EXPECT_EQ(*run, std::make_tuple(int64_t{1}, int64_t{900}, int64_t{1700000900000},
                                  int64_t{1700000600000}));
  auto kept = c.fetch_one<int64_t>("SELECT completed_focus_id IS NULL FROM focus_runtime");
  EXPECT_EQ(*kept, 1);
}

TEST(Migrations, ConversionThatBreaksAConstraintRollsBack) {
  TempFolder dir;
  {
    auto c = open_file(dir / kDatabaseFileName);
    // The first form of the table still accepts a duration of 0, which lets the bad row in.
    migrate_to(c, 1);
    // duration 0 fails migration 2's CHECK (duration_seconds > 0).
    exec(
        c,
        "INSERT INTO timer_sessions (title, duration_seconds, started_at) VALUES ('zero', 0, 'x')");
  }
  auto opened = open_database_in(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().text().find("while executing migration 2: CHECK constraint failed"),
            std::string::npos)
      << opened.error().text();
  auto c = open_file(dir / kDatabaseFileName);
  // The failed migration 2 is not recorded and the later ones were not tried, so the file still
  // counts as version 1.
  EXPECT_EQ(applied_versions(c), (std::vector<int64_t>{1}));
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM timer_sessions"), 1);
  // No intermediate table may be left behind, or the next attempt would start from a
  // half-converted schema.
  EXPECT_EQ(tables(c).count("timer_sessions_legacy"), 0u);
}

TEST(Migrations, FinalSchemaRefusesWhatItMust) {
  testing::TestDatabase db;
  auto c = db.connect();
  // With a goal in place, the focus_runtime rows refused below cannot fail merely for lack of one.
  exec(c,
       "INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) VALUES (1, 60, "
       "'active')");
  // Each statement breaks one rule of the final schema, among them a second goal, a block without
  // its memo, a blank timer name, a duration one above 86400 and the removal of a calendar that
  // still has items.
  const char* kRefused[] = {
      "INSERT INTO focus_goal_runtime (singleton_id, target_focus_seconds, status) VALUES (2, 60, "
      "'active')",
      "INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, remaining_seconds) "
      "VALUES (2, 'focus', 'paused', 60, 30)",
      "INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, remaining_seconds) "
      "VALUES (1, 'focus', 'running', 60, 30)",  // running without deadline
      "INSERT INTO memo_blocks (memo_id, type, position) VALUES ('missing', 'text', 0)",
      "INSERT INTO timers (id, name, duration_seconds) VALUES ('t', '   ', 60)",
      "INSERT INTO timers (id, name, duration_seconds) VALUES ('t', 'x', 86401)",
      "DELETE FROM calendars WHERE id = 'default' AND EXISTS (SELECT 1 FROM calendar_items)",
  };
  // Needed before the loop: without an item, the EXISTS condition of the last statement would be
  // false, nothing would be deleted and the statement would succeed.
  exec(c,
       "INSERT INTO calendar_items (id, calendar_id, body, revision) VALUES ('e', 'default', '{}', "
       "1)");
  for (const char* sql : kRefused) {
    EXPECT_FALSE(c.execute_script(sql)) << sql;
  }
  // Deleting the goal takes the run with it; deleting a memo takes its blocks and lines.
  exec(
      c,
      "INSERT INTO focus_runtime (singleton_id, mode, status, duration_seconds, remaining_seconds) "
      "VALUES (1, 'focus', 'paused', 60, 30)");
  // SQLite enforces foreign keys per connection and by default leaves them off, so this cascade
  // depends on how the connection is set up as well as on the schema.
  exec(c, "DELETE FROM focus_goal_runtime");
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM focus_runtime"), 0);
  exec(c,
       "INSERT INTO memos (id, title) VALUES ('m', 't'); "
       "INSERT INTO memo_blocks (id, memo_id, type, position) VALUES (1, 'm', 'checklist', 0); "
       "INSERT INTO checklist_items (block_id, text, position) VALUES (1, 'a', 0); DELETE FROM "
       "memos;");
  // The delete had to pass through two levels, from the memo to its block and from the block to
  // the checklist line.
  EXPECT_EQ(*c.fetch_one<int64_t>("SELECT COUNT(*) FROM checklist_items"), 0);
}

}  // namespace
}  // namespace quillet::db
