/*
 * Checks how writes are held back while an update is being prepared. A preparation has an id and a
 * set of window labels; a window may go on saving its own memo under that id until it
 * acknowledges, and other writes are refused. The tests go from the bare guard, through the
 * coroutines that check a write and take a share of its lock, to the commands that windows call.
 * The later tests reach one guard both directly and through the app's shared state.
 */
#include "update_guard/update_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/update_preparation.h"
#include "shell/fake/fake_app.h"
#include "support/eventually.h"

namespace quillet::update_guard {
namespace {

using namespace std::chrono_literals;

TEST(UpdateGuard, WriteRule) {
  enum class Prep { kNone, kRegistered };
  // Without a preparation a write passes only if it carries no token. During one, it passes only
  // with a token whose id and label match a registered window that has not yet answered. Labels
  // are compared with case, so "MEMO-a" is refused.
  const struct {
    Prep prep;
    std::optional<UpdateWriteToken> token;
    const char* ack_first;  // label answered (saved) before the check, or null
    bool refused;
  } kCases[] = {
      {Prep::kNone, std::nullopt, nullptr, false},
      {Prep::kNone, UpdateWriteToken{7, "memo-a"}, nullptr, true},
      {Prep::kRegistered, std::nullopt, nullptr, true},
      {Prep::kRegistered, UpdateWriteToken{8, "memo-a"}, nullptr, true},
      {Prep::kRegistered, UpdateWriteToken{7, "memo-b"}, nullptr, true},
      {Prep::kRegistered, UpdateWriteToken{7, "MEMO-a"}, nullptr, true},
      {Prep::kRegistered, UpdateWriteToken{7, "memo-a"}, "memo-a", true},
      {Prep::kRegistered, UpdateWriteToken{7, "memo-a"}, nullptr, false},
  };
  for (const auto& c : kCases) {
    UpdateGuard guard;
    if (c.prep == Prep::kRegistered) {
      ASSERT_TRUE(guard.begin_update_preparation(7, {"main", "memo-a"}));
    }
    if (c.ack_first) {
      // Answering gives up the window's right to write, so the same token that would pass is
      // refused afterwards.
      ASSERT_TRUE(guard.acknowledge_preparation(7, c.ack_first, true));
    }
    auto refused = guard.is_update_preparing(c.token);
    // This tests that the call itself succeeded; the answer is the bool inside.
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, c.refused) << (c.token ? c.token->label : "no token");
  }
}

TEST(UpdateGuard, PreparationBookkeeping) {
  UpdateGuard guard;
  EXPECT_EQ(guard.check_preparation_acks({}).error(), kStale);
  // The repeated "main" counts once, as the later check with two labels shows.
  ASSERT_TRUE(guard.begin_update_preparation(3, {"main", "memo-x", "main"}));
  EXPECT_EQ(guard.begin_update_preparation(4, {"main"}).error(), kBusy);
  // The first star opens the result, the second the optional id. It is still 3, so the refused
  // second preparation changed nothing.
  EXPECT_EQ(**guard.update_preparation_snapshot(), 3u);

  // An old id and an unregistered window get the same error.
  EXPECT_EQ(guard.acknowledge_preparation(2, "main", true).error(), kStale);
  EXPECT_EQ(guard.acknowledge_preparation(3, "calendar", true).error(), kStale);
  // The open windows must be exactly the registered ones: one missing or one extra is an error.
  // Their order does not matter.
  EXPECT_EQ(guard.check_preparation_acks({"main"}).error(), kWindowsChanged);
  EXPECT_EQ(guard.check_preparation_acks({"main", "calendar"}).error(), kWindowsChanged);
  // False means that the windows match but answers are still due; it is not a failure.
  EXPECT_FALSE(*guard.check_preparation_acks({"memo-x", "main"}));

  ASSERT_TRUE(guard.acknowledge_preparation(3, "main", false));
  // A second answer keeps the first.
  ASSERT_TRUE(guard.acknowledge_preparation(3, "main", true));
  // "memo-x" has not answered yet, but one window that could not save is enough to fail the check
  // at once.
  EXPECT_EQ(guard.check_preparation_acks({"main", "memo-x"}).error(), kSave);

  // Clearing makes room for a new preparation, which starts without the old answers.
  guard.clear_update_preparation();
  EXPECT_FALSE(guard.update_preparation_snapshot()->has_value());
  ASSERT_TRUE(guard.begin_update_preparation(5, {"main"}));
  ASSERT_TRUE(guard.acknowledge_preparation(5, "main", true));
  EXPECT_TRUE(*guard.check_preparation_acks({"main"}));

  guard.poison();
  EXPECT_EQ(guard.is_update_preparing(std::nullopt).error(), kInternal);
  EXPECT_EQ(guard.update_preparation_snapshot().error(), kInternal);
}

class GuardWithApp : public ::testing::Test {
 protected:
  GuardWithApp() { app.state().manage(guard); }

  Outcome<WriteShare> memo_write(std::optional<uint64_t> id, std::string label, std::string memo) {
    // Waits for the coroutine to finish. The returned share is held by the caller, and in the
    // checks below it is dropped at the end of the statement.
    return app.runtime().block_on(guard_memo_write(app, id, std::move(label), std::move(memo)));
  }

  shell::fake::FakeApp app;
  std::shared_ptr<UpdateGuard> guard = std::make_shared<UpdateGuard>();
};

TEST_F(GuardWithApp, MemoWriteFromItsOwnWindowPassesUntilItAcknowledges) {
  EXPECT_EQ(memo_write(9, "memo-a", "a").error(), kUpdatePreparing);  // no preparation yet
  EXPECT_TRUE(memo_write(std::nullopt, "main", "a"));

  ASSERT_TRUE(guard->begin_update_preparation(9, {"main", "memo-a"}));
  EXPECT_EQ(app.runtime().block_on(guard_database_write(app)).error(), kUpdatePreparing);
  EXPECT_EQ(memo_write(std::nullopt, "memo-a", "a").error(), kUpdatePreparing);
  // A window may write only its own memo: "main" writing a, and "memo-a" writing b, are forbidden
  // even with the right id. With the right window but id 8, the refusal is the usual one for a
  // running preparation.
  EXPECT_EQ(memo_write(9, "main", "a").error(), kForbidden);
  EXPECT_EQ(memo_write(9, "memo-a", "b").error(), kForbidden);
  EXPECT_EQ(memo_write(8, "memo-a", "a").error(), kUpdatePreparing);
  EXPECT_TRUE(memo_write(9, "memo-a", "a"));
  ASSERT_TRUE(guard->acknowledge_preparation(9, "memo-a", true));
  EXPECT_EQ(memo_write(9, "memo-a", "a").error(), kUpdatePreparing);
}

TEST_F(GuardWithApp, WriterWaitingBehindInstallationIsRefusedWhenAPreparationBegan) {
  // Holding the write side stands in for a running installation, so a writer that asks now has to
  // queue.
  auto write_side = guard->lock().try_write();
  ASSERT_TRUE(write_side);
  std::atomic<int> outcome{0};  // 1 granted, 2 refused
  // The app and the result are parameters because they are then kept in the coroutine's frame.
  // Captures would live in the temporary lambda, which is gone before the coroutine ends.
  app.runtime().spawn([](shell::App& app, std::atomic<int>& outcome) -> rt::Task<void> {
    auto share = co_await guard_database_write(app);
    outcome = share ? 1 : (share.error() == kUpdatePreparing ? 2 : 3);
  }(app, outcome));
  // The writer has to be queued before the preparation begins. Otherwise it could be refused on
  // arrival, and the check after waiting would not be tested.
  testing::eventually([&] { return guard->lock().waiting() != 0; });
  ASSERT_EQ(guard->lock().waiting(), 1u);
  ASSERT_TRUE(guard->begin_update_preparation(1, {"main"}));
  // Now the waiting writer gets its turn, finds the preparation that began meanwhile, and is
  // refused.
  write_side->release();
  testing::eventually([&] { return outcome != 0; });
  EXPECT_EQ(outcome.load(), 2);
  // The refused request gave its share back.
  EXPECT_EQ(guard->lock().readers(), 0u);
  EXPECT_TRUE(guard->lock().try_write());
}

TEST_F(GuardWithApp, HandshakeCommandsAnswerForTheCallingWindow) {
  using commands::Call;
  auto call = [&](std::string name, std::string label, nlohmann::json args) {
    return Call{&app, std::move(name), std::move(label), std::make_shared<const nlohmann::json>(std::move(args))};
  };
  // With no preparation the command answers JSON null, otherwise the id.
  EXPECT_EQ(*commands::get_update_preparation(call("get_update_preparation", "main", {})), nullptr);
  ASSERT_TRUE(guard->begin_update_preparation(12, {"main", "memo-a"}));
  EXPECT_EQ(*commands::get_update_preparation(call("get_update_preparation", "main", {})), 12);

  // The window is identified by the label of the call, not by an argument, so a window
  // acknowledges for itself.
  auto ack = call("acknowledge_update_preparation", "memo-a", {{"requestId", 12}, {"saved", true}});
  EXPECT_EQ(*commands::acknowledge_update_preparation(ack), nullptr);
  EXPECT_FALSE(*guard->check_preparation_acks({"main", "memo-a"}));  // main still pending

  // A negative id fails while the arguments are read, and the message names the field.
  auto negative = call("acknowledge_update_preparation", "main", {{"requestId", -1}, {"saved", true}});
  EXPECT_NE(commands::acknowledge_update_preparation(negative).error().find("requestId"), std::string::npos);
  auto stranger = call("acknowledge_update_preparation", "calendar", {{"requestId", 12}, {"saved", true}});
  EXPECT_EQ(commands::acknowledge_update_preparation(stranger).error(), kStale);
}

}  // namespace
}  // namespace quillet::update_guard
