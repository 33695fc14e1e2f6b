/*
 * Checks the exact text envelope_text writes: a success carries its JSON value, a rejection its
 * plain error string.
 */
#include "shell/reply.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(ReplyEnvelope, CarriesTheAnswersOwnTextAndABareRejection) {
  // Whole texts are compared, so the keys must keep the order they are added in here, and a null
  // field is written out, not dropped.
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
      // Invalid UTF-8 from a stored text never makes the answer unwritable.
      {commands::AnswerJson(std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(envelope_text(c.answer), c.text);
}

}  // namespace
}  // namespace quillet::shell
