/*
 * Pins down how JSON text turns into typed values: which numbers, nulls, repeated keys and nesting
 * depths are accepted, and what the errors say. Text goes through a parser first, and the result
 * is then read through Args or decode. Args is given a pointer to the parsed value, so the tests
 * keep that value in a local while they read. StartInput serves as the sample record, and
 * decode_as lets one table cover several integer types.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

namespace quillet::json {
namespace {

struct StartInput {
  std::string mode;
  std::optional<std::string> title;
  int64_t duration;

  // The order of the field calls matters: when the record arrives as an array, its elements are
  // taken in this order, so ["break", "t", 300] gives mode, title and duration. In the object form
  // the keys may come in another order.
  static Decoded<StartInput> decode(RecordReader& r) {
    StartInput in;
    in.mode = TRY(r.field<std::string>("mode"));
    in.title = TRY(r.field<std::optional<std::string>>("title"));
    in.duration = TRY(r.field<int64_t>("durationSeconds"));
    return in;
  }
};

// Selects the template argument of Args::get at run time, so rows of one table can ask for
// different types.
enum class Kind { kI64, kU64, kU8, kOptU64 };

// Parse errors and decode errors come back through the same channel. {"n": 1, "n": 2} is refused
// by parse_strict and does not reach get, while {"n": 256} parses and then fails in get<uint8_t>.
std::expected<std::string, std::string> decode_as(Kind kind, const std::string& text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  Args args(&*parsed, "probe");
  auto show = [](auto v) -> std::expected<std::string, std::string> {
    if (!v) return std::unexpected(v.error());
    // True when the decoded value is itself an optional; then *v is the optional and **v the
    // number. std::to_string promotes uint8_t to int, so 255 comes out as digits and not as a
    // character.
    if constexpr (requires { v->has_value(); }) {
      return v->has_value() ? std::to_string(**v) : std::string("none");
    } else {
      return std::to_string(*v);
    }
  };
  switch (kind) {
    case Kind::kI64:
      return show(args.get<int64_t>("n"));
    case Kind::kU64:
      return show(args.get<uint64_t>("n"));
    case Kind::kU8:
      return show(args.get<uint8_t>("n"));
    case Kind::kOptU64:
      return show(args.get<std::optional<uint64_t>>("n"));
  }
  return "";
}

TEST(Decode, IntegerAndNullRules) {
  // 1.0 and 1e3 are whole by value but are refused for their spelling. 9223372036854775807 is the
  // largest int64_t; one more is refused instead of wrapping. For an optional, null and a missing
  // key both give "none".
  const struct {
    Kind kind;
    const char* text;
    const char* value;  // null: refused
  } kCases[] = {
      {Kind::kI64, R"({"n": 5})", "5"},
      {Kind::kI64, R"({"n": -5})", "-5"},
      {Kind::kI64, R"({"n": 1.5})", nullptr},
      {Kind::kI64, R"({"n": 1.0})", nullptr},
      {Kind::kI64, R"({"n": 1e3})", nullptr},
      {Kind::kI64, R"({"n": 9223372036854775807})", "9223372036854775807"},
      {Kind::kI64, R"({"n": 9223372036854775808})", nullptr},
      {Kind::kI64, R"({"n": "5"})", nullptr},
      {Kind::kI64, R"({})", nullptr},
      {Kind::kU64, R"({"n": -1})", nullptr},
      {Kind::kU64, R"({"n": 18446744073709551615})", "18446744073709551615"},
      {Kind::kU8, R"({"n": 255})", "255"},
      {Kind::kU8, R"({"n": 256})", nullptr},
      {Kind::kU8, R"({"n": -1})", nullptr},
      {Kind::kOptU64, R"({"n": null})", "none"},
      {Kind::kOptU64, R"({})", "none"},
      {Kind::kOptU64, R"({"n": 3, "other": true})", "3"},
      {Kind::kOptU64, R"({"n": 1, "n": 2})", nullptr},
  };
  for (const auto& c : kCases) {
    auto got = decode_as(c.kind, c.text);
    if (c.value == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text << " decoded as " << got.value_or("");
    } else {
      // ASSERT leaves the test on failure, so the dereference below only runs on a held value.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, c.value) << c.text;
    }
  }
}

TEST(Decode, FailureNamesKeyAndCommand) {
  auto parsed = parse_strict(R"({"durationSeconds": 1.5})");
  Args args(&*parsed, "create_timer");
  auto got = args.get<int64_t>("durationSeconds");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("durationSeconds"), std::string::npos);
  EXPECT_NE(got.error().find("create_timer"), std::string::npos);

  // Raw bytes: the first JSON argument reports the failure.
  Args raw(nullptr, "create_memo");
  auto title = raw.get<std::string>("title");
  ASSERT_FALSE(title);
  EXPECT_NE(title.error().find("`title`"), std::string::npos);
}

TEST(Decode, RepeatedKeyIsRefusedAtAnyDepth) {
  auto bad = parse_strict(R"({"input": {"mode": "a", "mode": "b"}})");
  ASSERT_FALSE(bad);
  // The error carries the inner key that repeats, not the enclosing "input".
  EXPECT_EQ(bad.error().repeated_key, "mode");
  // The same key in sibling objects is not a repetition.
  EXPECT_TRUE(parse_strict(R"([{"a": 1}, {"a": 2}])"));
  EXPECT_FALSE(parse_strict(R"({"a": )"));
}

TEST(Decode, NotedRepeatsMarkTheObjectThatHeldThem) {
  auto noted = parse_noting_repeats(R"({"a":[{"k":1},{"k":1,"k":2}],"b":{"k":0},"c":1,"c":2})");
  ASSERT_TRUE(noted) << noted.error().message;
  const Json& v = noted->value;
  const RepeatedKeys& r = noted->repeated;
  EXPECT_TRUE(r.holds(v, "c"));
  EXPECT_FALSE(r.holds(v, "a"));
  EXPECT_TRUE(r.holds(v["a"][1], "k"));
  EXPECT_FALSE(r.holds(v["a"][0], "k"));
  EXPECT_FALSE(r.holds(v["b"], "k"));
  EXPECT_EQ(v["a"][1]["k"], 2);  // the last value stays, as the strict parser would keep it
  // The copy has equal contents but no marks: they belong to the object inside noted, so a lookup
  // has to use that very object.
  const Json copy = v;
  EXPECT_FALSE(r.holds(copy, "c"));

  // Invalid and too deep texts fail as the strict parser fails them.
  EXPECT_FALSE(parse_noting_repeats(R"({"a":1,"a":)"));
  EXPECT_FALSE(parse_noting_repeats(std::string(kMaxJsonDepth + 1, '[')));

  // A record refuses only its own keys among the repeats, at any depth it reads.
  auto record = parse_noting_repeats(R"({"input":{"mode":"a","x":1,"x":2,"durationSeconds":1}})");
  ASSERT_TRUE(record);
  // x repeats here, but StartInput does not read it, so the record passes. In the next text mode
  // repeats, and the error is prefixed with the index of the array element.
  auto read = decode<StartInput>(record->value["input"], &record->repeated);
  EXPECT_TRUE(read) << read.error();
  record = parse_noting_repeats(R"([{"mode":"a","durationSeconds":1,"mode":"b"}])");
  ASSERT_TRUE(record);
  auto refused = decode<std::vector<StartInput>>(record->value, &record->repeated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "item 0: duplicate field `mode`");
}

TEST(Decode, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
  const auto nested = [](size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
  };
  // The limit is inclusive: exactly kMaxJsonDepth levels still parse.
  EXPECT_TRUE(parse_strict(nested(kMaxJsonDepth)));
  auto deep = parse_strict(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "JSON nested deeper than 512 levels");
  // Far deeper than any stack could copy: refused the same way, at once.
  EXPECT_FALSE(parse_strict(nested(200'000)));
  // The object adds a level of its own to the 600 arrays.
  EXPECT_FALSE(parse_strict_ordered(R"({"a":)" + nested(600) + "}"));
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string text = R"({"a":")" + std::string(1000, '[') + R"(\"{{{","b":[1]})";
  // Only the outer object and the array under b count, which makes 2 levels.
  EXPECT_TRUE(json_depth_within(text, 2));
  EXPECT_TRUE(parse_strict(text));
  // Object, array, object, array: 4 levels, so a limit of 3 refuses the text and a limit of 4
  // accepts it.
  EXPECT_FALSE(json_depth_within(R"({"a":[{"b":[]}]})", 3));
  EXPECT_TRUE(json_depth_within(R"({"a":[{"b":[]}]})", 4));
}

TEST(Decode, RecordAsObjectOrArray) {
  auto object = parse_strict(R"({"input": {"durationSeconds": 60, "mode": "focus", "x": 1}})");
  auto from_object = Args(&*object, "start_focus").get<StartInput>("input");
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->mode, "focus");
  EXPECT_FALSE(from_object->title.has_value());
  EXPECT_EQ(from_object->duration, 60);

  auto array = parse_strict(R"({"input": ["break", "t", 300]})");
  auto from_array = Args(&*array, "start_focus").get<StartInput>("input");
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->title.value(), "t");
  EXPECT_EQ(from_array->duration, 300);

  auto missing = parse_strict(R"({"input": {"mode": "focus"}})");
  auto refused = Args(&*missing, "start_focus").get<StartInput>("input");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("durationSeconds"), std::string::npos);

  // One element more than the three fields is an error, whereas the unknown key x in the object
  // form above is ignored. The null is a valid empty title, so only the length is wrong.
  auto too_long = parse_strict(R"({"input": ["a", null, 1, 2]})");
  EXPECT_FALSE(Args(&*too_long, "start_focus").get<StartInput>("input"));
}

}  // namespace
}  // namespace quillet::json
