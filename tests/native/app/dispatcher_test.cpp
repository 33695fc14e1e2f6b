/*
 * Checks how a call by name finds its row in a command table and gets one answer. The real table
 * is held against a fixed list of main-thread names and against the page's TypeScript interface,
 * read from the source tree. The other tests send calls through AppFixture::invoke or straight to
 * handle_invoke, mostly with small recording handlers. Such a handler leaves a value in the app's
 * state once its arguments decode, which tells a refusal before the body from a failure inside it.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/app_fixture.h"
#include "i18n/app_locale.h"

namespace quillet::app {
namespace {

using testing::AppFixture;

TEST(CommandTable, FiftySixExactNamesNineAnsweredOnTheMainThread) {
  // Names outside this list must be marked async: the loop compares in both directions, so
  // changing a command's kind fails until the list agrees.
  const std::set<std::string_view> kSync = {
      "get_game_mode",        "hide_companion",         "get_activity_snapshot",
      "set_activity_consent", "set_app_locale",         "get_update_state",
      "request_app_exit",     "get_update_preparation", "acknowledge_update_preparation"};
  std::set<std::string_view> names;
  for (const auto& row : command_table()) {
    // insert reports false for a name already in the set, so a duplicate row is named here rather
    // than just upsetting the count below.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(row.answered == Answered::kSync, kSync.contains(row.name)) << row.name;
    // A handler of the wrong kind would never be reached.
    EXPECT_EQ(row.answered == Answered::kSync ? row.async == nullptr : row.sync == nullptr, true)
        << row.name;
  }
  EXPECT_EQ(names.size(), 56u);

  // Near misses of real names (one letter more or less, other case, a trailing blank) must find
  // nothing, because lookup takes the exact whole name.
  const struct {
    const char* name;
    bool found;
  } kCases[] = {
      {"get_memo", true},
      {"acknowledge_update_preparation", true},
      {"get_memos", false},
      {"get_mem", false},
      {"acknowledge_update_preparatio", false},
      {"Get_memo", false},
      {"GET_MEMO", false},
      {"get_memo ", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(find_command(c.name) != nullptr, c.found) << c.name;
}

// The page's table of commands (ui/src/bridge/commands.ts): the names of `interface Commands`,
// one member a line at the first indent.
std::set<std::string> page_command_names() {
  // A file that cannot be opened leaves the text empty, so the searches fail and the caller gets
  // an empty set, which it treats as an error.
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/ui/src/bridge/commands.ts");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const auto begin = source.find("export interface Commands {");
  // The first closing brace at column zero ends the interface; indented ones are passed over. If
  // begin is npos, this search gives npos too.
  const auto end = source.find("\n}", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string body = source.substr(begin, end - begin);
  std::set<std::string> names;
  // Exactly two spaces after the newline keep nested fields out: a member `get_memo: {` at that
  // indent matches, the same text at four spaces does not.
  const std::regex member(R"(\n  ([a-z_]+): \{)");
  for (std::sregex_iterator it(body.begin(), body.end(), member), done; it != done; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(CommandTable, MatchesThePagesTableOfCommands) {
  std::set<std::string> native;
  for (const auto& row : command_table()) native.emplace(row.name);
  const auto page = page_command_names();
  ASSERT_FALSE(page.empty()) << "no `interface Commands` in ui/src/bridge/commands.ts";
  for (const auto& name : native)
    EXPECT_TRUE(page.contains(name)) << name << " is not in the page's table";
  for (const auto& name : page)
    EXPECT_TRUE(native.contains(name)) << name << " is not a native command";
}

// Stores the decoded value before it can fail, so the value marks that the body ran: 7 answers, -5
// is an error, 99 throws, and 1.5 fails to decode and leaves no mark.
commands::Answer recording_sync(const commands::Call& call) {
  auto value = call.args().get<int64_t>("value");
  if (!value) return std::unexpected(value.error());
  call.app->state().manage(std::make_shared<int64_t>(*value));
  if (*value < 0) return std::unexpected(std::string("negative"));
  if (*value == 99) throw std::runtime_error("boom");
  return nlohmann::json{{"value", *value}};
}

// Takes the call by value so that the coroutine frame owns it across suspension. The stored label
// marks that the body ran and shows which window called.
rt::Task<commands::Answer> recording_async(commands::Call call) {
  auto flag = call.args().get<std::optional<bool>>("flag");
  if (!flag) co_return std::unexpected(flag.error());
  call.app->state().manage(std::make_shared<std::string>(call.label));
  if (flag->value_or(false)) throw std::runtime_error("async boom");
  co_return nullptr;
}

// The last row has no handler of either kind; a call to it must still be answered, with a
// rejection that names it.
constexpr CommandSpec kTestTable[] = {
    {"sync_cmd", Answered::kSync, recording_sync},
    {"async_cmd", Answered::kAsync, nullptr, recording_async},
    {"unbuilt_cmd", Answered::kAsync},
};

TEST(Dispatcher, AnswersEachCallOnceAndDecodingFailuresNeverReachTheBody) {
  AppFixture f;
  const struct {
    const char* name;
    nlohmann::json args;
    std::optional<nlohmann::json> value;  // none: rejected
    const char* rejection_fragment;
    bool body_ran;
  } kCases[] = {
      {"sync_cmd", {{"value", 7}}, nlohmann::json{{"value", 7}}, "", true},
      {"sync_cmd", {{"value", 1.5}}, std::nullopt, "argument `value`", false},
      {"sync_cmd", nlohmann::json::object(), std::nullopt, "`sync_cmd`", false},
      {"sync_cmd", {{"value", -5}}, std::nullopt, "negative", true},
      {"sync_cmd", {{"value", 99}}, std::nullopt, "boom", true},
      {"async_cmd", nlohmann::json::object(), nlohmann::json(nullptr), "", true},
      {"async_cmd", {{"flag", "yes"}}, std::nullopt, "argument `flag`", false},
      {"async_cmd", {{"flag", true}}, std::nullopt, "async boom", true},
      {"unbuilt_cmd", nlohmann::json::object(), std::nullopt, "unbuilt_cmd", false},
  };
  for (const auto& c : kCases) {
    // A new app for each case, since a mark left by an earlier one would make a refused call look
    // as if its body had run.
    AppFixture fresh;
    auto out = fresh.invoke(c.name, c.args, "memo-1", kTestTable);
    ASSERT_TRUE(out.handled) << c.name;
    ASSERT_TRUE(out.answer->has_value()) << c.name << " " << c.args.dump();
    EXPECT_EQ(out.replies->load(), 1);
    const auto& answer = **out.answer;
    if (c.value) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(*answer, *c.value);
    } else {
      ASSERT_FALSE(answer.has_value()) << c.name;
      EXPECT_NE(answer.error().find(c.rejection_fragment), std::string::npos) << answer.error();
    }
    const bool ran = fresh.app.state().get<int64_t>() != nullptr ||
                     fresh.app.state().get<std::string>() != nullptr;
    EXPECT_EQ(ran, c.body_ran) << c.name << " " << c.args.dump();
  }
}

TEST(Dispatcher, BodyFailureTextReachesTheCallerBare) {
  AppFixture f;
  auto out = f.invoke("sync_cmd", {{"value", -1}}, "main", kTestTable);
  // Compares the whole answer, not a fragment, so a command name put in front of the handler's own
  // text would fail here.
  EXPECT_EQ(**out.answer, commands::Answer(std::unexpected(std::string("negative"))));
}

TEST(Dispatcher, AsyncCommandSeesTheCallingWindowLabel) {
  AppFixture f;
  f.invoke("async_cmd", nlohmann::json::object(), "calendar", kTestTable);
  ASSERT_NE(f.app.state().get<std::string>(), nullptr);
  EXPECT_EQ(*f.app.state().get<std::string>(), "calendar");
}

TEST(Dispatcher, RawBytesAreRefusedByTheFirstArgument) {
  AppFixture f;
  std::optional<commands::Answer> answer;
  // The null pointer means the call carries no JSON arguments. Capturing locals by reference works
  // because a sync command replies before handle_invoke returns.
  Invocation inv{commands::Call{&f.app, "sync_cmd", "main", nullptr},
                 shell::Reply([&](commands::Answer a) { answer = a; })};
  ASSERT_TRUE(handle_invoke(inv, kTestTable));
  ASSERT_TRUE(answer && !answer->has_value());
  EXPECT_NE(answer->error().find("argument `value`"), std::string::npos) << answer->error();
  EXPECT_EQ(f.app.state().get<int64_t>(), nullptr);
}

TEST(Dispatcher, UnknownNameIsLeftToTheShellAndRunsNothing) {
  AppFixture f;
  for (const char* name :
       {"Set_app_locale", "set_app_locale_", "set_app_local", "no_such_command"}) {
    bool replied = false;
    Invocation inv{
        commands::Call{&f.app, name, "main",
                       std::make_shared<const nlohmann::json>(nlohmann::json{{"locale", "ko"}})},
        shell::Reply([&](commands::Answer) { replied = true; })};
    EXPECT_FALSE(handle_invoke(inv));
    // The call is handed back untouched for the shell's own "not found" answer.
    EXPECT_EQ(inv.call.name, name);
    EXPECT_FALSE(inv.reply.answered());
    EXPECT_FALSE(replied);
  }
  EXPECT_EQ(f.app.main.pending(), 0u);
  EXPECT_EQ(f.app.state().get<AppLocaleState>(), nullptr);
}

TEST(Dispatcher, RegisteredCommandWithoutItsStateIsRefusedNamingIt) {
  AppFixture f;
  // The fixture manages no AppLocaleState, so the arguments decode and the call then fails at the
  // state lookup.
  auto out = f.invoke("set_app_locale", {{"locale", "ko"}});
  ASSERT_TRUE(out.handled);
  ASSERT_FALSE((*out.answer)->has_value());
  EXPECT_NE((*out.answer)->error().find("AppLocale"), std::string::npos);
  EXPECT_NE((*out.answer)->error().find("set_app_locale"), std::string::npos);
}

}  // namespace
}  // namespace quillet::app
