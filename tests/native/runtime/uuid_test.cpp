/*
 * Draws 64 ids in one run and holds each to the hyphenated lowercase version 4 form and to
 * differing from those drawn before it.
 */
#include "runtime/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quillet {
namespace {

TEST(Uuid, VersionFourLowercaseAndFresh) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

}  // namespace
}  // namespace quillet
