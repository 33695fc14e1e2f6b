/*
 * Covers the two things a writing command does first: leave at the first failed step, and take
 * write access. The CO_TRY test runs a small coroutine and records how far it got. The access
 * tests run write_access and memo_write_access against a real update guard and a test database,
 * and count the guard's readers to see how long a share is held.
 */
#include "commands/access.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "commands/memo.h"
#include "shell/fake/fake_app.h"
#include "support/test_database.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {
namespace {

using Json = nlohmann::json;

// One prepared result for each kind CO_TRY has to unwrap: a value or an Error, a value or plain
// text, and a step without a value.
struct Steps {
  Result<int> first;
  std::expected<std::string, std::string> second;
  Result<> third;
};

// Shaped like a command: each step is taken in order and the first failure answers.
rt::Task<Answer> run_steps(const Steps& steps, int& reached) {
  // The steps are const, so each is copied into a local that CO_TRY can take the value out of.
  auto first = steps.first;
  const int number = CO_TRY(first);
  reached = 1;
  auto second = steps.second;
  const auto text = CO_TRY(second);
  reached = 2;
  auto third = steps.third;
  CO_TRY(third);
  reached = 3;
  co_return AnswerJson{{"number", number}, {"text", text}};
}

TEST(CoTry, TheFirstFailureAnswersAndLaterStepsDoNotRun) {
  const struct {
    const char* name;
    Steps steps;
    int reached;
    Answer answer;
  } kCases[] = {
      {"all pass", {7, "seven", {}}, 3, AnswerJson{{"number", 7}, {"text", "seven"}}},
      {"an Error answers its message",
       {fail("first failed", 5), "seven", {}},
       0,
       std::unexpected("first failed")},
      {"a text answers itself",
       {7, std::unexpected("second failed"), {}},
       1,
       std::unexpected("second failed")},
      {"a void step", {7, "seven", fail("third failed")}, 2, std::unexpected("third failed")},
  };
  rt::Runtime runtime(1, 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Counts the steps passed: a failure in the second step leaves it at 1, because the co_return
    // comes before the next assignment.
    int reached = 0;
    const Answer answer = runtime.block_on(run_steps(c.steps, reached));
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(answer, c.answer);
  }
}

class WriteAccessTest : public ::testing::Test {
 protected:
  // The database is left out on purpose: tests that need the pool register it themselves, and one
  // relies on its absence.
  WriteAccessTest() { app.shared.manage(guard); }

  Access take(const Call& call) { return app.runtime().block_on(write_access(call)); }
  Access take_for_memo(const Call& call, std::optional<uint64_t> request_id, std::string id) {
    return app.runtime().block_on(memo_write_access(call, request_id, id));
  }
  Call call(std::string label = "main") {
    return Call{&app, "save_memo_content", std::move(label), std::make_shared<const Json>()};
  }

  shell::fake::FakeApp app;
  testing::TestDatabase database;
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
};

TEST_F(WriteAccessTest, HoldsAShareOfTheGuardUntilDropped) {
  database.register_in(app.shared);
  {
    auto access = take(call());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->pool, database.pool());
    EXPECT_EQ(guard->lock().readers(), 1u);
    // An exclusive lock is what an update would need, and it cannot be had while the access is
    // alive.
    EXPECT_FALSE(guard->lock().try_write());
  }
  EXPECT_EQ(guard->lock().readers(), 0u);
}

TEST_F(WriteAccessTest, TheGuardRefusesBeforeThePoolIsLookedUp) {
  ASSERT_TRUE(guard->begin_update_preparation(7, {"main"}));
  // No pool is registered here, so getting the guard's refusal and not the missing-state text
  // proves which check runs first.
  EXPECT_EQ(take(call()), std::unexpected(std::string(update_guard::kUpdatePreparing)));
  EXPECT_EQ(take_for_memo(call("memo-other"), 7, "m1"),
            std::unexpected(std::string(update_guard::kForbidden)));
}

TEST_F(WriteAccessTest, AMissingPoolIsNamedAndNoShareIsKept) {
  EXPECT_EQ(
      take(call()),
      std::unexpected(std::string("command `save_memo_content`: state `pool` is not managed")));
  // The guard's share was taken before the pool lookup failed, and must be given back on that path
  // too.
  EXPECT_EQ(guard->lock().readers(), 0u);
}

TEST_F(WriteAccessTest, TheMemoWindowWritesDuringItsPreparation) {
  database.register_in(app.shared);
  ASSERT_TRUE(guard->begin_update_preparation(7, {"memo-m1"}));
  // Window label, request id and memo id all fit the running preparation; the refusal test above
  // sends the same request id from a window outside it.
  auto own = take_for_memo(call("memo-m1"), 7, "m1");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(guard->lock().readers(), 1u);
}

}  // namespace
}  // namespace quillet::commands
