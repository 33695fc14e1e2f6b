#include "json/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/build.h"

namespace quillet::json {
namespace {

// The writer's bytes are the library's own for every text, well-formed or not.
TEST(TextWriter, WritesWhatTheValueDumpsTo) {
  const std::string kTexts[] = {
      "",
      "plain",
      "\"quoted\" \\ /",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul\0inside", 10),
      "메모 メモ 备忘 \xf0\x9f\x90\xbc",
      "a\xff",                   // a byte never in UTF-8
      "\xc3",                    // a sequence cut short
      "\xc0\xaf",                // an overlong slash
      "\xed\xa0\x80",            // a surrogate
      "\xf4\x90\x80\x80",        // past U+10FFFF
      "ok \xe2\x82 then \"x\"",  // a cut sequence before more text to escape
  };
  for (const std::string& text : kTexts) {
    TextWriter out;
    out.string(text);
    EXPECT_EQ(out.take(), compact_text(Ordered(text))) << text;
  }
  const int64_t kNumbers[] = {0, -1, 42, std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max()};
  for (const int64_t n : kNumbers) {
    TextWriter out;
    out.integer(n);
    EXPECT_EQ(out.take(), compact_text(Ordered(n)));
  }
  TextWriter out;
  out.raw("[").boolean(true).raw(",").boolean(false).raw(",").null().raw("]");
  EXPECT_EQ(out.take(), "[true,false,null]");
}

}  // namespace
}  // namespace quillet::json
