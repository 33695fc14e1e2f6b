/*
 * Checks both directions of the bridge as text: JSON messages read into a kind, a name or target
 * and a body, and answers written back as envelopes. Reading either gives a message or an error
 * string, and the tests pin the exact wording of those errors. Replies are compared character for
 * character, so key order and escaping count as part of the result.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillet::shell {
namespace {

using Json = nlohmann::json;
using Kind = BridgeMessage::Kind;

// A shell call without args gets an empty object as its body, while an event without a payload
// gets null.
TEST(BridgeMessage, ReadsEachKindWithItsDefaults) {
  auto invoke = read_bridge_message(R"({"kind":"invoke","cmd":"get_memo","args":{"id":"m1"}})");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, Kind::kInvoke);
  EXPECT_EQ(invoke->name, "get_memo");
  EXPECT_EQ(*invoke->body, Json::parse(R"({"id":"m1"})"));

  auto shell = read_bridge_message(R"({"kind":"shell","op":"window.show"})");
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_EQ(shell->kind, Kind::kShell);
  EXPECT_EQ(*shell->body, Json::object());

  auto emit = read_bridge_message(
      R"({"kind":"emitTo","label":"main","event":"x:y","payload":{"zeta":1,"alpha":[2]}})");
  ASSERT_TRUE(emit) << emit.error();
  EXPECT_EQ(emit->kind, Kind::kEmitTo);
  EXPECT_EQ(emit->to, "main");
  // The payload's text keeps "zeta" ahead of "alpha" as sent. The parsed body could not show this,
  // since nlohmann::json sorts object keys.
  EXPECT_EQ(emit->payload_text, R"({"zeta":1,"alpha":[2]})");
  EXPECT_EQ((*emit->body)["alpha"], Json::parse("[2]"));

  auto bare = read_bridge_message(R"({"kind":"emit","event":"x:y"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->payload_text, "null");
  EXPECT_TRUE(bare->body->is_null());
}

// A plain nlohmann parse keeps the last of two equal keys, so the first case would quietly act on
// "real" instead of "nope". The repeat is refused at the top level, in args, in a payload and in
// an object inside an array. The remaining cases lack a required field, leave it empty, are not an
// object, break off early or name an unknown kind.
TEST(BridgeMessage, RefusesARepeatedKeyAtAnyDepthAndMalformedMessages) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {R"({"kind":"invoke","cmd":"delete_memo","args":{"id":"nope","id":"real"}})",
       "duplicate field `id`"},
      {R"({"kind":"invoke","cmd":"save_memo_content","args":{"id":"m","blocks":[{"type":"text","type":"bullet"}]}})",
       "duplicate field `type`"},
      {R"({"kind":"invoke","cmd":"get_memo","cmd":"delete_memo","args":{}})",
       "duplicate field `cmd`"},
      {R"({"kind":"emit","event":"a:b","payload":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"({"kind":"invoke","args":{}})", "malformed call"},
      {R"([1,2])", "malformed call"},
      {R"({"kind":"invoke")", "malformed call"},
      {R"({"kind":"emit","event":""})", "malformed event"},
      {R"({"kind":"emitTo","event":"a:b"})", "malformed event"},
      {R"({"kind":"teleport"})", "unknown call kind: teleport"},
  };
  for (const auto& c : kCases) {
    auto read = read_bridge_message(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(BridgeMessage, RefusesNestingTooDeepForAnyKind) {
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  // Each head leaves two objects open, which the "}}" added below closes. The text is therefore
  // well-formed JSON, and depth is the one thing left to refuse.
  for (const std::string head : {R"({"kind":"invoke","cmd":"create_memo","args":{"title":)",
                                 R"({"kind":"shell","op":"store.set","args":{"value":)",
                                 R"({"kind":"emit","event":"a:b","payload":{"x":)"}) {
    auto read = read_bridge_message(head + deep + "}}");
    ASSERT_FALSE(read) << head;
    EXPECT_EQ(read.error(), "JSON nested deeper than 512 levels") << head;
  }
}

// Fields come out in the order they were set: sorted keys would put "deadlineEpochMs" first, not
// "name". A success puts its JSON under "value", and a rejection puts its message there with "ok"
// false. The stray byte 0xFF comes out as the three bytes EF BF BD, the Unicode replacement
// character.
TEST(ReplyEnvelope, CarriesTheAnswersOwnTextAndABareOrCodedRejection) {
  commands::AnswerJson record = commands::AnswerJson::object();
  record["name"] = "Tea";
  record["durationSeconds"] = 180;
  record["deadlineEpochMs"] = nullptr;
  const struct {
    commands::Answer answer;
    const char* text;
  } kCases[] = {
      {record,
       R"({"ok":true,"value":{"name":"Tea","durationSeconds":180,"deadlineEpochMs":null}})"},
      {commands::AnswerJson(nullptr), R"({"ok":true,"value":null})"},
      {std::unexpected(std::string("updatePreparing")),
       R"({"ok":false,"value":"updatePreparing"})"},
      {std::unexpected(std::string("say \"no\"\n")), R"({"ok":false,"value":"say \"no\"\n"})"},
      // A coded rejection carries its code beside the text; an empty code is no code.
      {std::unexpected(commands::Rejection("memo not found: a\"b", "memo-not-found")),
       R"({"ok":false,"value":"memo not found: a\"b","code":"memo-not-found"})"},
      {std::unexpected(commands::Rejection("disk full", "")),
       R"({"ok":false,"value":"disk full"})"},
      // Invalid UTF-8 from a stored text never makes the answer unwritable.
      {commands::AnswerJson(std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}"},
      // An answer written as text already goes in as it stands.
      {commands::written_answer(R"([{"b":1,"a":"x"}])"),
       R"({"ok":true,"value":[{"b":1,"a":"x"}]})"},
  };
  for (const auto& c : kCases) EXPECT_EQ(envelope_text(c.answer), c.text);
}

}  // namespace
}  // namespace quillet::shell
