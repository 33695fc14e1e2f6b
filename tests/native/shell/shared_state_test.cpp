/*
 * Checks that the first object registered for a type stays and is found from another thread.
 */
#include "shell/shared_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillet {
namespace {

struct Counter {
  int value;
};

TEST(SharedState, FirstRegistrationWins) {
  SharedState state;
  EXPECT_EQ(state.get<Counter>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(state.manage(std::make_shared<Counter>(Counter{2})));
  int seen = 0;
  // Joined at once, so seen is written before it is read.
  std::thread([&] { seen = state.get<Counter>()->value; }).join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace quillet
