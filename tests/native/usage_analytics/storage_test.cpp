/*
 * Covers the SQLite file that keeps the install identity, the consent flag and an outbox of
 * reports held until they are acknowledged. Each test gets its own temporary folder, works through
 * the storage functions, and checks the outcome by reopening the database or by plain SQL on a
 * separate connection. Storing also trims: store_usage_report writes its rows, drops those that
 * are too old or exceed the size cap, and answers how many it dropped.
 */
#include "usage_analytics/storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "runtime/uuid.h"

namespace quillet::usage_analytics {
namespace {

class UsageStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("quillet-usage-" + new_uuid_v4());
    std::filesystem::create_directories(dir);
  }
  // Runs after a failed assertion too, so an aborted test does not leave its folder behind.
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs SQL on a second connection, as a person editing the file would.
  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    // A fatal assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_open((dir / kUsageDatabaseFile).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The message is allocated by SQLite and must be released with its own function, after it has
    // been printed. A null pointer is accepted.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The default condition is true for every row, so a call without arguments counts the whole
  // outbox.
  int64_t count(const std::string& where = "1") {
    sqlite3* db = nullptr;
    sqlite3_open((dir / kUsageDatabaseFile).c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM outbox WHERE " + where).c_str(), -1, &st,
                       nullptr);
    sqlite3_step(st);
    // The value has to be read before the statement is finalized.
    const int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }

  static Report report(std::string session, std::string day, int64_t observed, int64_t seq = 1,
                       size_t padding = 0) {
    Report r;
    r.install_id = "i";
    r.session_id = std::move(session);
    // Padding inflates the version text, which lets a test choose the size of the stored row.
    r.version = std::string(padding, 'v');
    r.day = std::move(day);
    r.seq = seq;
    r.observed_at = observed;
    return r;
  }

  std::filesystem::path dir;
};

TEST_F(UsageStorageTest, FirstOpenMakesAnIdentityThatLaterOpensKeep) {
  auto first = open_usage_database(dir).value();
  ASSERT_TRUE(first.install_id);
  EXPECT_TRUE(first.enabled);
  // Releases this handle on the database first, so the next open has to find the identity in the
  // file.
  first.pool.reset();
  auto again = open_usage_database(dir).value();
  EXPECT_EQ(again.install_id, first.install_id);
  again.pool.reset();

  sql("UPDATE identity SET enabled=2");
  EXPECT_FALSE(open_usage_database(dir)->enabled);  // only 1 reads as on

  // A missing id counts as a new identity: a fresh id is made and consent returns to on, although
  // the row said 0.
  sql("UPDATE identity SET install_id=NULL, enabled=0");
  auto renewed = open_usage_database(dir).value();
  EXPECT_TRUE(renewed.enabled);
  EXPECT_NE(renewed.install_id, first.install_id);
}

TEST_F(UsageStorageTest, OpenFailsWithoutTheFolder) {
  EXPECT_FALSE(open_usage_database(dir / "missing"));
}

TEST_F(UsageStorageTest, TheOneConnectionIsLentToOneCallerAtATime) {
  // The 20 ms limit makes the expected timeout arrive quickly.
  auto pool = UsagePool::open(dir / kUsageDatabaseFile, std::chrono::milliseconds(20)).value();
  // Each attempt runs on a thread of its own, which also drops what it got.
  auto attempt = [&pool] {
    Result<> outcome;
    // The thread is joined at once, so outcome is fully written before it is returned and the
    // captured references stay valid.
    std::thread([&] {
      auto lease = pool->acquire();
      if (!lease) outcome = std::unexpected(lease.error());
    }).join();
    return outcome;
  };
  auto held = pool->acquire();
  ASSERT_TRUE(held);
  auto waited = attempt();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "pool timed out while waiting for an open connection");
  // Assigning an error over the held lease destroys it, which hands the connection back and lets
  // the next attempt succeed.
  held = fail("given back");
  EXPECT_TRUE(attempt());
}

TEST_F(UsageStorageTest, ConsentOffEmptiesTheOutboxAndNeverReplacesTheId) {
  auto db = open_usage_database(dir).value();
  ASSERT_TRUE(store_usage_report(*db.pool, {report("s", "2024-01-01", 100)}, 100));
  // An id is already stored, so other-id is ignored while the consent change and the clearing of
  // the outbox take effect.
  ASSERT_TRUE(save_usage_consent(*db.pool, "other-id", false));
  EXPECT_EQ(count(), 0);
  // Consent can be changed without giving an id; the reopened database shows that the stored one
  // is still there.
  ASSERT_TRUE(save_usage_consent(*db.pool, std::nullopt, true));
  db.pool.reset();
  auto reopened = open_usage_database(dir).value();
  EXPECT_EQ(reopened.install_id, db.install_id);
  EXPECT_TRUE(reopened.enabled);
}

TEST_F(UsageStorageTest, UpsertKeepsOneRowPerSessionAndDay) {
  auto db = open_usage_database(dir).value();
  ASSERT_TRUE(store_usage_report(*db.pool, {report("s", "d1", 100, 1)}, 100));
  // The row for s and d1 is replaced and d2 is added, so three reports leave two rows.
  ASSERT_TRUE(
      store_usage_report(*db.pool, {report("s", "d1", 200, 2), report("s", "d2", 200, 2)}, 200));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count("day='d1' AND seq=2 AND observed_at=200"), 1);
}

TEST_F(UsageStorageTest, AgeCutAtExactlyThirtyDays) {
  auto db = open_usage_database(dir).value();
  const int64_t now = 10'000'000'000;
  // Storing with time 0 gets both rows in untrimmed; with the real time, the older one would be
  // dropped by this very write.
  ASSERT_TRUE(store_usage_report(
      *db.pool,
      {report("edge", "d", now - kOutboxMaxAgeMs), report("old", "d", now - kOutboxMaxAgeMs - 1)},
      0));
  EXPECT_EQ(count(), 2);  // a clock before 1970 (now 0) cuts nothing
  // An empty list still runs the trimming. The row aged exactly kOutboxMaxAgeMs stays, and the one
  // a millisecond older goes.
  EXPECT_EQ(store_usage_report(*db.pool, {}, now).value(), 1u);
  EXPECT_EQ(count("session_id='edge'"), 1);
}

TEST_F(UsageStorageTest, SizeCapDropsTheOldestAndTieBreaksByRowid) {
  auto db = open_usage_database(dir).value();
  // Two such rows, about 4 MB, fit under the cap and a third does not, so each overflow should
  // cost exactly one row.
  const size_t big = 2'000'000;
  // Three rows of ~2 MB with the same observed_at: the one inserted first is the oldest.
  ASSERT_EQ(
      store_usage_report(*db.pool, {report("a", "d", 5, 1, big), report("b", "d", 5, 1, big)}, 5)
          .value(),
      0u);
  EXPECT_EQ(store_usage_report(*db.pool, {report("c", "d", 5, 1, big)}, 5).value(), 1u);
  EXPECT_EQ(count("session_id='a'"), 0);
  // An update keeps the row's rowid (so "b" stays older than "c").
  ASSERT_TRUE(store_usage_report(*db.pool, {report("b", "d", 5, 2, big)}, 5));
  // Had the rewrite given b a new rowid, c would now be the oldest and would be dropped in its
  // place.
  EXPECT_EQ(store_usage_report(*db.pool, {report("e", "d", 5, 1, big)}, 5).value(), 1u);
  EXPECT_EQ(count("session_id='b'"), 0);
  // A single report above the cap is dropped by the write that stored it.
  EXPECT_EQ(store_usage_report(*db.pool, {report("huge", "d", 9, 1, 5'300'000)}, 9).value(), 3u);
  EXPECT_EQ(count(), 0);
}

TEST_F(UsageStorageTest, BatchReadAndAcknowledgeMatchSeq) {
  auto db = open_usage_database(dir).value();
  std::vector<Report> eleven;
  // observed_at rises with the index, so s0 is the oldest and a batch of ten leaves out s10.
  for (int i = 0; i < 11; ++i) eleven.push_back(report("s" + std::to_string(i), "d", 100 + i));
  ASSERT_TRUE(store_usage_report(*db.pool, eleven, 200));
  auto payloads = read_outbox_payloads(*db.pool, 10).value();
  ASSERT_EQ(payloads.size(), 10u);
  EXPECT_EQ(read_report(payloads.front())->session_id, "s0");
  // A row rewritten with a higher seq survives the acknowledgement of the old one.
  ASSERT_TRUE(store_usage_report(*db.pool, {report("s0", "d", 150, 2)}, 200));
  // The acknowledged copies all carry seq 1. That removes s1 to s9, while s0, now at seq 2, does
  // not match and s10 was not in the batch, so two rows remain.
  ASSERT_TRUE(delete_acknowledged(*db.pool, {eleven.begin(), eleven.begin() + 10}));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count("session_id='s0' AND seq=2"), 1);
}

}  // namespace
}  // namespace quillet::usage_analytics
