#include "shell/window_state.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(WindowState, KeepsTheManagedWindowsAndDropsDamagedEntries) {
  EXPECT_EQ(kWindowStateMask, 0x37u);
  EXPECT_EQ(kWindowStateMask & kStateVisible, 0u);
  EXPECT_TRUE(window_state_managed("main"));
  EXPECT_TRUE(window_state_managed("companion"));
  EXPECT_FALSE(window_state_managed("companion-menu"));
  EXPECT_FALSE(window_state_managed("companion-list"));

  WindowStates states;
  states["main"] = {800, 600, 10, 20, true, false, true, false};
  states["companion"] = {160, 180, 1500, 900, false, false, false, false};
  states["companion-menu"] = {420, 116, 0, 0};
  const WindowStates back = parse_window_states(serialize_window_states(states));
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("main"), states["main"]);
  EXPECT_EQ(back.at("companion"), states["companion"]);

  const auto parsed = parse_window_states(R"({
    "main": {"width": 900, "height": 700, "x": 5, "y": 6},
    "companion": {"width": "wide", "height": 1, "x": 0, "y": 0},
    "memo-1": {"width": 0, "height": 10, "x": 0, "y": 0},
    "companion-list": {"width": 1, "height": 1, "x": 0, "y": 0}})");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.at("main").width, 900);
  EXPECT_TRUE(parse_window_states("not json").empty());
}

}  // namespace
}  // namespace quillet::shell
