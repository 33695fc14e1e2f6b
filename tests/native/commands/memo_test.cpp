/*
 * Drives the memo commands end to end against a test database and a fake app, and checks what the
 * page, the database and other windows would see. A test builds a call, runs the handler on the
 * app's runtime and reads the answer back from its reply text. Beside the commands, a second
 * database connection plants odd rows, holds locks or counts what is left, and the event log shows
 * which changes were announced. Setup steps announce changes too, so tests that check
 * announcements empty the log first. Later tests cover update preparation, row order, large bodies
 * and interrupted saves.
 */
#include "commands/memo.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "db/pool.h"
#include "models/memo.h"
#include "shell/bridge.h"
#include "shell/fake/fake_app.h"
#include "support/test_database.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {
namespace {

using Json = nlohmann::json;

class MemoCommands : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the database and the guard are in place before a
  // test can call a command.
  MemoCommands() {
    database.register_in(app.shared);
    app.shared.manage(guard);
  }

  // Each answer is judged as the page receives it: read back from its reply text.
  Answer run(AsyncHandler handler, std::string name, Json args = Json::object(),
             std::string label = "main") {
    // The call holds a plain pointer to the app, so it must not outlive the fixture. The label
    // plays the part of the window that sends the command.
    Call call{&app, std::move(name), std::move(label),
              std::make_shared<const Json>(std::move(args))};
    const std::string text = shell::envelope_text(app.runtime().block_on(handler(std::move(call))));
    auto reply = AnswerJson::parse(text);
    if (!reply.at("ok").get<bool>()) {
      // The code is optional in the reply, but one that is present must not be empty. That lets ""
      // stand for "no code" in the checks below.
      std::string code;
      if (reply.contains("code")) {
        code = reply.at("code").get<std::string>();
        EXPECT_FALSE(code.empty()) << text;
      }
      // A refusal carries its text under the same "value" key that a success uses for its result;
      // only "ok" tells them apart.
      return std::unexpected(Rejection(reply.at("value").get<std::string>(), std::move(code)));
    }
    return std::move(reply.at("value"));
  }
  // If the answer is a success after all, this records a failure and returns "", so the caller
  // never reads an error that does not exist.
  std::string rejection(const Answer& answer) {
    EXPECT_FALSE(answer.has_value()) << (answer ? answer->dump() : "");
    return answer ? std::string() : std::string(answer.error());
  }
  // The code beside the rejection's text in the reply ("" when the reply has none).
  std::string code(const Answer& answer) {
    EXPECT_FALSE(answer.has_value()) << (answer ? answer->dump() : "");
    return answer ? std::string() : answer.error().code;
  }
  std::string create(const std::string& title = "") {
    auto made = run(create_memo, "create_memo", {{"title", title}});
    // The streamed error is evaluated only when the check fails, so reading it here is valid. The
    // check does not stop the test, hence the fallback to an empty id below.
    EXPECT_TRUE(made) << made.error();
    return made ? made->at("id").get<std::string>() : std::string();
  }
  // Keys in extra are merged last and would replace an id or blocks of the same name. Tests use it
  // to add "updateRequestId".
  Answer save(const std::string& id, Json blocks, Json extra = Json::object(),
              std::string label = "main") {
    Json args = {{"id", id}, {"blocks", std::move(blocks)}};
    args.update(extra);
    return run(save_memo_content, "save_memo_content", std::move(args), std::move(label));
  }
  // Copies the answer into a Json, which sorts its keys. Comparisons made through this helper
  // therefore ignore field order; a test of the order has to dump the answer itself.
  Json get(const std::string& id) {
    auto memo = run(get_memo, "get_memo", {{"id", id}});
    EXPECT_TRUE(memo) << memo.error();
    return memo ? Json(*memo) : Json();
  }
  // "memo:changed" payloads as (id, kind), then forgets them.
  std::vector<std::pair<std::string, std::string>> notices() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : app.event_log.named("memo:changed"))
      out.emplace_back(e.payload["id"], e.payload["kind"]);
    // This clears the whole log, not just the events collected here. Calling the helper and
    // ignoring its result is how tests drop the events of their setup.
    app.event_log.clear();
    return out;
  }

  testing::TestDatabase database;
  // Opened from the database member, so it must stay declared after it. Being separate from the
  // connections the commands use, it can hold a lock against them and write rows no command would
  // write.
  db::Connection direct = database.connect();
  shell::fake::FakeApp app;
  // Shared with the app, so a test can start and acknowledge a preparation on the same guard the
  // commands consult.
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
};

using Notices = std::vector<std::pair<std::string, std::string>>;

TEST_F(MemoCommands, SimultaneousSavesAndCreatesAllSucceed) {
  // Every exit and update saves all memo windows at once; none may meet "database is locked".
  const std::vector<std::string> ids{create(), create(), create()};
  Json blocks = Json::array();
  for (int b = 0; b < 20; ++b) {
    // The extra pair of braces around the item makes "items" an array holding one object.
    blocks.push_back({{"type", "checklist"},
                      {"content", "c"},
                      {"position", b},
                      {"items", {{{"text", "a"}, {"checked", false}, {"position", 0}}}}});
  }
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 60; ++i) {
    Json args = {{"id", ids[i % ids.size()]}, {"blocks", blocks}};
    Call call{&app, "save_memo_content", "main", std::make_shared<const Json>(std::move(args))};
    // Spawning returns at once with a future, so the calls can overlap; run() would finish each
    // one before starting the next.
    answers.push_back(asio::co_spawn(app.runtime().executor(), save_memo_content(std::move(call)),
                                     asio::use_future));
    // True for 20 of the 60 rounds (0, 3, ... 57), so 80 answers are collected in total.
    if (i % 3 == 0) {
      Call made{&app, "create_memo", "main", std::make_shared<const Json>(Json{{"title", "t"}})};
      answers.push_back(
          asio::co_spawn(app.runtime().executor(), create_memo(std::move(made)), asio::use_future));
    }
  }
  // Waiting begins only after everything has been started; a get() inside the loop above would put
  // the calls in sequence.
  for (auto& a : answers) {
    auto answer = a.get();
    EXPECT_TRUE(answer) << answer.error();
  }
}

TEST_F(MemoCommands, APassWaitsForAHeldWriteLockTitleAndBodyAlike) {
  // A memo window's pass writes the title, then the body. The title's UPDATE runs outside a
  // transaction of its own, yet it needs the same write lock and the same busy wait as the body's
  // BEGIN IMMEDIATE: a lock held elsewhere delays both, and both land once it goes.
  const std::string id = create();
  // IMMEDIATE takes the write lock right away. A plain BEGIN would take none until its first
  // write, and the commands would not have to wait.
  direct.execute_script("BEGIN IMMEDIATE").value();
  auto spawn = [&](AsyncHandler handler, std::string name, Json args) {
    Call call{&app, std::move(name), "memo-" + id, std::make_shared<const Json>(std::move(args))};
    return asio::co_spawn(app.runtime().executor(), handler(std::move(call)), asio::use_future);
  };
  auto title = spawn(update_memo_meta, "update_memo_meta",
                     {{"id", id}, {"title", "paths"}, {"pinned", false}});
  auto body = spawn(
      save_memo_content, "save_memo_content",
      {{"id", id}, {"blocks", {{{"type", "text"}, {"content", "/usr/share"}, {"position", 0}}}}});
  // Held over a window: neither lands while the lock is held.
  EXPECT_EQ(title.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // The 300 ms spent on the title have passed for the body too, so a zero wait is enough to see
  // that it is still pending.
  EXPECT_EQ(body.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The lock has to go before either get() below, or those would wait on commands that are
  // themselves waiting for this connection.
  direct.execute_script("COMMIT").value();
  const Answer titled = title.get();
  const Answer bodied = body.get();
  EXPECT_TRUE(titled) << titled.error();
  EXPECT_TRUE(bodied) << bodied.error();
  // Read only after both answers are in, because the two writes may take the lock in either order.
  const Json memo = get(id);
  EXPECT_EQ(memo["title"], "paths");
  EXPECT_EQ(memo["blocks"][0]["content"], "/usr/share");
}

TEST_F(MemoCommands, PassesMeetingListReadsAllLand) {
  // Each write announces the memo, and every list window reads the list again at once: those
  // reads meet the next write of the pass. None of them may make a write fail.
  const std::vector<std::string> ids{create(), create()};
  std::vector<std::future<Answer>> answers;
  auto spawn = [&](AsyncHandler handler, std::string name, Json args) {
    Call call{&app, std::move(name), "main", std::make_shared<const Json>(std::move(args))};
    answers.push_back(
        asio::co_spawn(app.runtime().executor(), handler(std::move(call)), asio::use_future));
  };
  // Each round starts five calls, two writes and three reads, so 200 overlap in all. The rounds
  // alternate between the two memos, giving each 20.
  for (int i = 0; i < 40; ++i) {
    const std::string& id = ids[i % ids.size()];
    spawn(update_memo_meta, "update_memo_meta",
          {{"id", id}, {"title", "t" + std::to_string(i)}, {"pinned", false}});
    spawn(list_memos, "list_memos", Json::object());
    spawn(save_memo_content, "save_memo_content",
          {{"id", id},
           {"blocks", {{{"type", "text"}, {"content", std::to_string(i)}, {"position", 0}}}}});
    spawn(get_memo, "get_memo", {{"id", id}});
    spawn(list_memos, "list_memos", Json::object());
  }
  for (auto& a : answers) {
    auto answer = a.get();
    EXPECT_TRUE(answer) << answer.error();
  }
}

TEST_F(MemoCommands, CreateAnswersTheStoredMemoWithOneEmptyTextBlock) {
  // The database starts without memos, so later counts in this test need no allowance for old
  // rows.
  EXPECT_EQ(*run(list_memos, "list_memos"), Json::array());
  const std::string id = create("  leading blanks");
  // The pattern is that of a random (version 4) UUID in lower case: the third group starts with 4
  // and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // Nothing was cleared before this, so the single entry also shows that creating announces the
  // memo once and that listing announces nothing.
  EXPECT_EQ(notices(), (Notices{{id, "upserted"}}));
  Json memo = get(id);
  EXPECT_EQ(memo["title"], "  leading blanks");
  EXPECT_EQ(memo["pinned"], false);
  EXPECT_EQ(memo["createdAt"].get<std::string>().size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
  // Stops the test on a wrong count, since the next line takes a reference to the first element.
  ASSERT_EQ(memo["blocks"].size(), 1u);
  const Json& block = memo["blocks"][0];
  EXPECT_EQ(block["memoId"], id);
  EXPECT_EQ(block["type"], "text");
  EXPECT_EQ(block["content"], "");
  EXPECT_EQ(block["position"], 0);
  EXPECT_EQ(block["items"], Json::array());

  // The title is no key: the same one twice makes two memos.
  const std::string other = create("  leading blanks");
  EXPECT_NE(other, id);
  EXPECT_EQ(run(list_memos, "list_memos")->size(), 2u);
}

// The replies reach the page as text: the keys stand in the records' field order.
TEST_F(MemoCommands, RepliesKeepTheRecordsFieldOrder) {
  const std::string id = create("t");
  // The save replaces the block that create() made, so the pattern below has to match one block
  // only.
  ASSERT_TRUE(save(id, Json::parse(R"([{"type":"checklist","content":null,"position":1,
                                        "items":[{"text":"a","checked":true,"position":0}]}])")));
  // The id can go into the pattern unescaped because it holds just hex digits and hyphens. Row ids
  // and times vary between runs and are matched by shape.
  const std::string memo =
      R"(\{"id":")" + id +
      R"(","title":"t","pinned":false,"createdAt":"[0-9: -]{19}","updatedAt":"[0-9: -]{19}",)"
      R"("blocks":\[\{"id":\d+,"memoId":")" +
      id +
      R"(","type":"checklist","content":null,"position":1,)"
      R"("items":\[\{"id":\d+,"blockId":\d+,"text":"a","checked":true,"position":0\}\]\}\]\})";
  // Dumps the answer directly rather than through get(), whose Json would sort the keys and hide a
  // wrong order.
  const std::string got = run(get_memo, "get_memo", {{"id", id}})->dump();
  EXPECT_TRUE(std::regex_match(got, std::regex(memo))) << got;
  // The list is expected to hold exactly this one memo, so this has to run before the next create.
  const std::string listed = run(list_memos, "list_memos")->dump();
  EXPECT_TRUE(std::regex_match(listed, std::regex("\\[" + memo + "\\]"))) << listed;
  const std::string made = run(create_memo, "create_memo", {{"title", ""}})->dump();
  EXPECT_TRUE(std::regex_match(
      made, std::regex(R"(\{"id":"[0-9a-f-]{36}","title":"","pinned":false,"createdAt":"[^"]+",)"
                       R"("updatedAt":"[^"]+","blocks":\[\{"id":\d+,"memoId":"[0-9a-f-]{36}",)"
                       R"("type":"text","content":"","position":0,"items":\[\]\}\]\})")))
      << made;
  EXPECT_EQ(memo::change_notice(id, memo::MemoChangeKind::kDeleted).dump(),
            R"({"id":")" + id + R"(","kind":"deleted"})");
}

TEST_F(MemoCommands, UnknownIdsAreNotFound) {
  const std::string id = create();
  // Drops the notice of the create, so that the check for no notices after the loop speaks for the
  // refused commands alone.
  notices();
  // Ids are compared with their case: the upper-cased id of an existing memo must be refused like
  // one that was never given out.
  std::string upper = id;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& missing : {upper, std::string(""), std::string("nope")}) {
    const std::string text = "memo not found: " + missing;
    // The page tells a deletion by the code beside the text, which stays as it was.
    for (const Answer& answer :
         {run(get_memo, "get_memo", {{"id", missing}}), save(missing, Json::array()),
          run(update_memo_meta, "update_memo_meta",
              {{"id", missing}, {"title", "x"}, {"pinned", true}}),
          run(delete_memo, "delete_memo", {{"id", missing}})}) {
      EXPECT_EQ(rejection(answer), text);
      EXPECT_EQ(code(answer), memo::kNotFoundCode);
    }
  }
  EXPECT_TRUE(notices().empty());
  // Other refusals of the same commands carry no code.
  const Answer unnamed = run(get_memo, "get_memo");
  EXPECT_NE(rejection(unnamed), "");
  EXPECT_EQ(code(unnamed), "");
  // Uses the id of an existing memo, so the refusal comes from the malformed blocks and not from a
  // missing memo.
  const Answer untyped = save(id, Json("not blocks"));
  EXPECT_NE(rejection(untyped), "");
  EXPECT_EQ(code(untyped), "");
}

TEST_F(MemoCommands, DeleteRemovesEverythingOnceAndAnswersNull) {
  const std::string id = create();
  ASSERT_TRUE(save(
      id,
      Json::parse(
          R"([{"type":"bullet","position":0,"items":[{"text":"x","checked":false,"position":0}]}])")));
  notices();
  auto deleted = run(delete_memo, "delete_memo", {{"id", id}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(notices(), (Notices{{id, "deleted"}}));
  // A second delete is refused instead of passing silently, and as the check below shows, it
  // announces nothing.
  EXPECT_EQ(rejection(run(delete_memo, "delete_memo", {{"id", id}})), "memo not found: " + id);
  EXPECT_EQ(rejection(run(get_memo, "get_memo", {{"id", id}})), "memo not found: " + id);
  EXPECT_TRUE(notices().empty());
  // This was the only memo, so a sum of 0 over both tables proves that its blocks and their items
  // went with it.
  EXPECT_EQ(
      *direct.fetch_one<int64_t>(
          "SELECT (SELECT COUNT(*) FROM memo_blocks) + (SELECT COUNT(*) FROM checklist_items)"),
      0);
}

TEST_F(MemoCommands, SaveReplacesTheWholeBodyAsSent) {
  const std::string id = create();
  // Sets the time far back because stored times have whole seconds: a save within the same second
  // as the create would otherwise look as if it had not touched the time.
  direct.execute("UPDATE memos SET updated_at = '2000-01-01 00:00:00' WHERE id = ?", id).value();
  notices();
  // Object and array forms; positions stored as sent and read back ordered, ties in stored order.
  auto saved = save(id, Json::parse(R"([
      {"type":"text","content":"first five","position":5,"items":[{"text":"dropped","checked":true,"position":0}]},
      ["bullet", "kept content", 5, [["b", true, 2], ["a", false, 1]]],
      {"type":"checklist","position":-1,"items":[{"text":"done","checked":true,"position":0},
                                                  {"text":"todo","checked":false,"position":0}]},
      ["checklist", null, 9],
      {"type":"text","position":10,"unknown":"ignored"}
  ])"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(notices(), (Notices{{id, "upserted"}}));
  Json memo = get(id);
  EXPECT_NE(memo["updatedAt"], "2000-01-01 00:00:00");
  const Json& b = memo["blocks"];
  ASSERT_EQ(b.size(), 5u);
  // The positions were sent as 5, 5, -1, 9, 10 and come back as -1, 5, 5, 9, 10. The two at 5 keep
  // the order they were sent in, so b[1] is the text block and b[2] the bullet one.
  EXPECT_EQ(b[0]["position"], -1);
  EXPECT_EQ(b[0]["items"].size(), 2u);
  // Both items have position 0, so they too keep the order they were sent in.
  EXPECT_EQ(b[0]["items"][0]["text"], "done");
  EXPECT_EQ(b[0]["items"][0]["checked"], true);
  EXPECT_EQ(b[1]["content"], "first five");
  // The item sent under the text block is dropped without refusing the save.
  EXPECT_EQ(b[1]["items"], Json::array());
  EXPECT_EQ(b[2]["type"], "bullet");
  EXPECT_EQ(b[2]["content"], "kept content");
  ASSERT_EQ(b[2]["items"].size(), 2u);
  // Items were sent as "b" at 2 and "a" at 1, so they come back swapped. items[1] is therefore
  // "b", which was sent checked.
  EXPECT_EQ(b[2]["items"][0]["text"], "a");
  EXPECT_EQ(b[2]["items"][1]["checked"], false);  // bullets are stored unchecked
  // Null content sent in the array form and content left out of the object form (b[4]) both read
  // back as null.
  EXPECT_EQ(b[3]["content"], nullptr);
  EXPECT_EQ(b[3]["items"], Json::array());
  EXPECT_EQ(b[4]["content"], nullptr);
  // Two checklist items and two bullet items. A fifth row would be the one sent under the text
  // block.
  EXPECT_EQ(*direct.fetch_one<int64_t>("SELECT COUNT(*) FROM checklist_items"), 4);

  // Every save gives new ids; an empty body leaves no block.
  const int64_t old_id = b[0]["id"];
  // The new block has the type and position of the old b[0], yet must get a higher id: blocks are
  // replaced, not matched up and updated.
  ASSERT_TRUE(save(id, Json::parse(R"([{"type":"checklist","position":-1,"items":[]}])")));
  EXPECT_GT(get(id)["blocks"][0]["id"].get<int64_t>(), old_id);
  ASSERT_TRUE(save(id, Json::array()));
  EXPECT_EQ(get(id)["blocks"], Json::array());
}

TEST_F(MemoCommands, RefusedSavesKeepTheOldBody) {
  const std::string id = create();
  const Json body = Json::parse(R"([{"type":"text","content":"keep me","position":0}])");
  ASSERT_TRUE(save(id, body));
  notices();
  // The first two cases are well formed and fail on the table's own constraint; the others fail on
  // their shape. The first puts a valid block before the bad one, so a save that stored blocks one
  // by one without undoing them would show. Items may be left out, but not given as null.
  const struct {
    const char* blocks;
    const char* fragment;  // of the rejection
  } kCases[] = {
      {R"([{"type":"text","position":0},{"type":"Checklist","position":1}])",
       "CHECK constraint failed"},
      {R"([{"type":"heading","position":0}])", "CHECK constraint failed"},
      {R"([{"type":"checklist","position":0,"items":[{"text":"x","checked":1,"position":0}]}])",
       "checked"},
      {R"([{"type":"text","position":1.5}])", "position"},
      {R"([{"type":"text","position":0,"items":null}])", "items"},
      {R"([["text", null]])", "position"},
      {R"([["text", null, 0, [], "extra"]])", "expected 4 elements, found 5"},
      {R"([{"type":"text","content":null}])", "missing field `position`"},
      {R"([{"type":"text","position":0,"items":[["x", true]]}])", "position"},
  };
  for (const auto& tc : kCases) {
    const std::string text = rejection(save(id, Json::parse(tc.blocks)));
    EXPECT_NE(text.find(tc.fragment), std::string::npos) << tc.blocks << " -> " << text;
    // The old body is read again after every case, so damage is reported beside the input that
    // caused it.
    EXPECT_EQ(get(id)["blocks"][0]["content"], "keep me") << tc.blocks;
  }
  EXPECT_TRUE(notices().empty());
}

TEST_F(MemoCommands, MetaUpdateWritesTitleAndPin) {
  const std::string id = create("old");
  notices();
  // An empty title is accepted as a value; it does not mean "leave unchanged".
  ASSERT_TRUE(
      run(update_memo_meta, "update_memo_meta", {{"id", id}, {"title", ""}, {"pinned", true}}));
  Json memo = get(id);
  EXPECT_EQ(memo["title"], "");
  EXPECT_EQ(memo["pinned"], true);
  // The same values again still count as a change.
  direct.execute("UPDATE memos SET updated_at = '2000-01-01 00:00:00' WHERE id = ?", id).value();
  ASSERT_TRUE(
      run(update_memo_meta, "update_memo_meta", {{"id", id}, {"title", ""}, {"pinned", true}}));
  EXPECT_NE(get(id)["updatedAt"], "2000-01-01 00:00:00");
  // One notice for each accepted update, the repeated one included. The reads in between add none.
  EXPECT_EQ(notices(), (Notices{{id, "upserted"}, {id, "upserted"}}));
  // The update is not partial: leaving out a field is refused, and the text names the field.
  EXPECT_NE(rejection(run(update_memo_meta, "update_memo_meta", {{"id", id}, {"title", "x"}}))
                .find("pinned"),
            std::string::npos);
}

TEST_F(MemoCommands, WritesDuringAnUpdatePreparation) {
  const std::string id = create();
  const std::string own = "memo-" + id;
  const Json meta = {{"id", id}, {"title", "t"}, {"pinned", false}};
  // Works on a copy, so meta itself stays free of a request id for the calls that must be refused
  // without one.
  auto meta_with = [&](Json extra) {
    Json a = meta;
    a.update(extra);
    return a;
  };
  // A request id from another window is forbidden, with or without a preparation.
  EXPECT_EQ(rejection(save(id, Json::array(), {{"updateRequestId", 7}}, "main")), "forbidden");
  // The memo's own window may send a request id, but with no preparation running it matches
  // nothing and the write is refused.
  EXPECT_EQ(rejection(save(id, Json::array(), {{"updateRequestId", 7}}, own)), "updatePreparing");
  // A null id counts as none at all, so it is not forbidden even from another window.
  EXPECT_TRUE(save(id, Json::array(), {{"updateRequestId", nullptr}}, "main"));

  // Starts preparation 7 and names the two windows it expects an answer from. From here on a write
  // needs both the matching id and the memo's own window.
  ASSERT_TRUE(guard->begin_update_preparation(7, {own, "main"}));
  EXPECT_EQ(rejection(save(id, Json::array())), "updatePreparing");
  EXPECT_EQ(rejection(run(update_memo_meta, "update_memo_meta", meta, own)), "updatePreparing");
  EXPECT_EQ(rejection(save(id, Json::array(), {{"updateRequestId", 8}}, own)), "updatePreparing");
  // The id is right but the window is wrong, and the answer is "forbidden" rather than
  // "updatePreparing": the window decides first.
  EXPECT_EQ(rejection(save(id, Json::array(), {{"updateRequestId", 7}}, "main")), "forbidden");
  EXPECT_EQ(rejection(run(create_memo, "create_memo", {{"title", ""}})), "updatePreparing");
  EXPECT_EQ(rejection(run(delete_memo, "delete_memo", {{"id", id}})), "updatePreparing");
  EXPECT_TRUE(save(id, Json::array(), {{"updateRequestId", 7}}, own));
  EXPECT_TRUE(run(update_memo_meta, "update_memo_meta", meta_with({{"updateRequestId", 7}}), own));
  // Reads carry no request id and go on working during the preparation.
  EXPECT_TRUE(run(list_memos, "list_memos"));
  EXPECT_TRUE(run(get_memo, "get_memo", {{"id", id}}));
  // After its acknowledgement a window has no more writes to make. The same save that passed above
  // is now refused, although "main" has not answered yet.
  ASSERT_TRUE(guard->acknowledge_preparation(7, own, true));
  EXPECT_EQ(rejection(save(id, Json::array(), {{"updateRequestId", 7}}, own)), "updatePreparing");
}

TEST_F(MemoCommands, ReadingTakesRowsAsStored) {
  const std::string id = create();
  // Rows written by hand: item rows under a text block, a bullet item stored checked, NULL content.
  direct.execute_script("DELETE FROM memo_blocks;").value();
  // Both planted blocks get position 3 and fixed ids, so the checks can tell that a tie reads in
  // the order 100, 101.
  direct
      .execute(
          "INSERT INTO memo_blocks (id, memo_id, type, content, position) VALUES (100, ?, 'text', "
          "NULL, 3)",
          id)
      .value();
  direct
      .execute(
          "INSERT INTO memo_blocks (id, memo_id, type, content, position) VALUES (101, ?, "
          "'bullet', NULL, 3)",
          id)
      .value();
  // Nothing here passes through a save, which would have dropped the orphan and unchecked the
  // bullet. The stored 5 checks that any nonzero number reads as true.
  direct
      .execute_script(
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (100, 'orphan', "
          "1, 0);"
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (101, 'b', 5, "
          "0);")
      .value();
  Json blocks = get(id)["blocks"];
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]["id"], 100);
  EXPECT_EQ(blocks[0]["items"], Json::array());
  EXPECT_EQ(blocks[0]["content"], nullptr);
  // Reading does not repeat the rule that bullets are unchecked; that is applied when saving.
  EXPECT_EQ(blocks[1]["items"][0]["checked"], true);
}

// The list reads all memos at once; each of its records is what reading that memo alone gives.
TEST_F(MemoCommands, TheListHoldsEachMemoAsItsOwnReadGivesIt) {
  // Titles that need escaping, and text past ASCII, are written alike by both answers.
  const std::string a = create("a \"quoted\" \\ line\nbreak\ttab\x01\x1f \x7f 메모 メモ 备忘");
  // This memo keeps the empty text block it was created with, also at position 0, so together with
  // the rows planted below three of its blocks share a position.
  const std::string b = create("b");
  const std::string c = create("c");
  ASSERT_TRUE(save(a, Json::parse(R"([{"type":"checklist","content":null,"position":0,
      "items":[{"text":"x","checked":true,"position":1},{"text":"w","checked":false,"position":0}]},
      {"type":"text","content":"t","position":1},
      {"type":"bullet","content":null,"position":2,"items":[{"text":"d","checked":false,"position":0}]}])")));
  ASSERT_TRUE(
      save(c, Json::parse(R"([{"type":"bullet","content":null,"position":0,"items":[]}])")));
  // Hand-written rows: two blocks on one position, items under a text block.
  direct
      .execute(
          "INSERT INTO memo_blocks (id, memo_id, type, content, position) VALUES (900, ?, 'text', "
          "'second', 0)",
          b)
      .value();
  direct
      .execute(
          "INSERT INTO memo_blocks (id, memo_id, type, content, position) VALUES (901, ?, "
          "'checklist', NULL, 0)",
          b)
      .value();
  // The cast stores the bytes as text without checking them, which is how text that is not valid
  // UTF-8 gets into the column.
  direct
      .execute_script(
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (900, 'orphan', "
          "0, 0);"
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (901, 'p', 0, 0);"
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (901, 'q', 1, "
          "0);"
          // Bytes that are not UTF-8, stored by some other writer: replaced the same way.
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (901, "
          "CAST(X'61FFC3' AS TEXT), 0, 1);")
      .value();
  const Json listed = *run(list_memos, "list_memos");
  ASSERT_EQ(listed.size(), 3u);
  // Compares parsed values, so a difference in field order would pass here. The next test compares
  // the reply text itself.
  for (const Json& memo : listed) EXPECT_EQ(memo, get(memo["id"])) << memo["title"];
}

// Hundreds of memos whose rows were written in no useful order (blocks of many memos
// interleaved, positions shuffled and shared, items added to blocks long after them, rows of no
// memo or no list block): the list's reply is, byte for byte, each memo's own read in table order.
TEST_F(MemoCommands, TheListOfScrambledRowsIsEachMemosOwnReadInTableOrder) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(61);
  // Gives 0 to n - 1, for n above 0. Plain modulo is used since the results of the standard
  // distributions differ between libraries.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> ids;
  std::vector<int64_t> blocks;
  {
    // One transaction holds all 4500 inserts, which spares a commit for each of them.
    auto tx = db::Transaction::begin_write(direct).value();
    for (int m = 0; m < 300; ++m) {
      // Ids in no order, so table order and id order differ.
      ids.push_back(std::to_string(random()) + "-" + std::to_string(m));
      // The days run from 10 to 18, so the 300 memos share nine update times in mixed order, and a
      // list sorted by time would not match the expected table order.
      direct
          .execute("INSERT INTO memos (id, title, pinned, updated_at) VALUES (?, ?, ?, ?)",
                   ids.back(), "memo " + std::to_string(m), m % 7 == 0,
                   "2026-12-" + std::to_string(10 + pick(9)) + " 08:00:00")
          .value();
    }
    const char* kTypes[] = {"text", "checklist", "bullet"};
    for (int b = 0; b < 1200; ++b) {
      const std::string type = kTypes[pick(3)];
      // Stays empty for the two list types, which stores NULL.
      std::optional<std::string> content;
      if (type == "text") content = "block " + std::to_string(b);
      // The row id is kept so items can be attached later. Positions fall between -1 and 3, and
      // 1200 blocks over 300 memos make ties common.
      blocks.push_back(
          direct
              .execute(
                  "INSERT INTO memo_blocks (memo_id, type, content, position) VALUES (?, ?, ?, ?)",
                  ids[pick(static_cast<int>(ids.size()))], type, content, pick(5) - 1)
              .value()
              .last_insert_rowid);
    }
    // Blocks are picked whatever their type, so many items land under text blocks and must be
    // missing from the reply.
    for (int i = 0; i < 3000; ++i) {
      direct
          .execute(
              "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (?, ?, ?, ?)",
              blocks[pick(static_cast<int>(blocks.size()))], "item " + std::to_string(i),
              i % 3 == 0, pick(4))
          .value();
    }
    tx.commit().value();
  }
  // Rows of no memo and of no block, as a writer without foreign keys may leave them.
  direct
      .execute_script(
          "PRAGMA foreign_keys = OFF;"
          "INSERT INTO memo_blocks (memo_id, type, content, position) VALUES ('nobody', 'bullet', "
          "NULL, 0);"
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES ((SELECT "
          "max(id) FROM memo_blocks), 'of nobody', 0, 0);"
          "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (987654321, "
          "'of no block', 0, 0);"
          "PRAGMA foreign_keys = ON;")
      .value();

  std::string expected = R"({"ok":true,"value":[)";
  // The expected order is the table's insertion order, which neither the random ids nor the update
  // times follow.
  auto stored = direct.prepare("SELECT id FROM memos ORDER BY rowid").value();
  for (bool first = true; stored.step().value(); first = false) {
    const std::string id = stored.row().get<std::string>(0).value();
    std::vector<memo::Memo> one;
    one.push_back(memo::load_memo(direct, id).value());
    const std::string text = memo::to_text(one);
    if (!first) expected += ',';
    // to_text writes a list, so the single memo arrives in square brackets. Starting at 1 and
    // taking size - 2 characters strips them: "[{}]" has 4 characters, and the 2 from index 1 are
    // "{}".
    expected.append(text, 1, text.size() - 2);
  }
  expected += "]}";

  Call call{&app, "list_memos", "main", std::make_shared<const Json>(Json::object())};
  // Goes around run(), which parses the reply; only the raw text can be compared byte for byte.
  const std::string reply = shell::envelope_text(app.runtime().block_on(list_memos(call)));
  // The form with both end iterators stops at the shorter text, so replies of different length are
  // handled.
  const auto differ = std::mismatch(reply.begin(), reply.end(), expected.begin(), expected.end());
  // Compares inside EXPECT_TRUE so that a failure prints an offset instead of two very long texts.
  EXPECT_TRUE(reply == expected) << "the first difference is at byte "
                                 << (differ.first - reply.begin()) << " of " << expected.size();
}

TEST_F(MemoCommands, LargeBodyRoundTrips) {
  const std::string id = create();
  Json blocks = Json::array();
  for (int b = 0; b < 1000; ++b) {
    Json items = Json::array();
    for (int i = 0; i < 10; ++i)
      items.push_back({{"text", "item " + std::to_string(b) + "." + std::to_string(i)},
                       {"checked", i % 2 == 0},
                       {"position", i}});
    blocks.push_back({{"type", "checklist"},
                      {"content", nullptr},
                      {"position", b},
                      {"items", std::move(items)}});
  }
  ASSERT_TRUE(save(id, blocks));
  Json memo = get(id);
  ASSERT_EQ(memo["blocks"].size(), 1000u);
  // Samples eight blocks (0, 137, ... 959) instead of checking all 1000.
  for (int b = 0; b < 1000; b += 137) {
    const Json& block = memo["blocks"][b];
    EXPECT_EQ(block["position"], b);
    ASSERT_EQ(block["items"].size(), 10u);
    EXPECT_EQ(block["items"][9]["text"], "item " + std::to_string(b) + ".9");
    EXPECT_EQ(block["items"][4]["checked"], true);
  }
}

// A save interrupted half-way, by SQLite or by the process dying, leaves the old body whole.
TEST_F(MemoCommands, InterruptedSaveLeavesTheOldBody) {
  const std::string id = create();
  ASSERT_TRUE(save(id, Json::parse(R"([{"type":"text","content":"old","position":0}])")));
  std::vector<memo::BlockInput> big;
  // 200 blocks with two items each give SQLite enough work for the interruption below to fall
  // inside the replacement.
  for (int b = 0; b < 200; ++b)
    big.push_back({"checklist", "new", b, {{"x", true, 0}, {"y", false, 1}}});

  {
    // SQLite aborts a statement in the middle of the replacement.
    auto conn = database.pool()->try_acquire();
    auto tx = db::Transaction::begin_write(**conn);
    int steps = 0;
    // SQLite calls this about every 50 virtual machine steps, and a nonzero result aborts the
    // running statement. The first 40 calls return 0 and the 41st returns 1.
    sqlite3_progress_handler((*conn)->handle(), 50,
                             [](void* n) { return ++*static_cast<int*>(n) > 40 ? 1 : 0; }, &steps);
    auto replaced = memo::replace_memo_body(**conn, id, big);
    // The handler points at the local steps and would go on aborting statements, so it is removed
    // before the connection is given up.
    sqlite3_progress_handler((*conn)->handle(), 0, nullptr, nullptr);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message, "interrupted");
  }
  // Stands outside the block above because the uncommitted transaction must have ended before the
  // body is read.
  EXPECT_EQ(get(id)["blocks"][0]["content"], "old");

  // The process ends with the transaction open: the next open rolls the hot journal back.
  const std::filesystem::path file = database.file();
  // The statement runs in a child process, so leaving the transaction open there does not end this
  // test. The child opens its own connection, as SQLite connections must not be carried over a
  // fork. Code 2 marks a replacement that failed, so code 0 means the new body was written in full
  // and only the commit was missing.
  EXPECT_EXIT(
      {
        auto c = db::Connection::open(db::ConnectionOptions{file});
        auto tx = db::Transaction::begin_write(*c);
        if (!memo::replace_memo_body(*c, id, big)) std::_Exit(2);
        std::_Exit(0);  // no commit, no rollback, no close
      },
      ::testing::ExitedWithCode(0), "");
  Json memo = get(id);
  ASSERT_EQ(memo["blocks"].size(), 1u);
  EXPECT_EQ(memo["blocks"][0]["content"], "old");
}

}  // namespace
}  // namespace quillet::commands
