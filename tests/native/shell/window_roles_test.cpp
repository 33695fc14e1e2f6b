/*
 * Checks the lookup of a window's role by its label, including the default role returned for
 * labels the table does not hold.
 */
#include "shell/window_roles.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(WindowRoles, AWindowTheTableDoesNotNameHasTheDefaultRole) {
  const WindowRole kDefault;
  EXPECT_FALSE(kDefault.loads_first);
  EXPECT_FALSE(kDefault.primed_unseen);
  EXPECT_FALSE(kDefault.shows_at_once);
  EXPECT_TRUE(kDefault.restores_state);
  EXPECT_FALSE(kDefault.starts_in_corner);

  EXPECT_EQ(WindowRoles().of("anything"), kDefault);
  // Fields left out of a designated initializer keep their defaults, which is why "first" still
  // restores its state below although its entry never mentions it.
  const WindowRoles roles({{"first", {.loads_first = true, .shows_at_once = true}},
                           {"panel", {.primed_unseen = true, .restores_state = false}}});
  EXPECT_TRUE(roles.of("first").loads_first);
  EXPECT_TRUE(roles.of("first").shows_at_once);
  EXPECT_TRUE(roles.of("first").restores_state);
  EXPECT_TRUE(roles.of("panel").primed_unseen);
  EXPECT_FALSE(roles.of("panel").restores_state);
  // Labels are matched whole and by case.
  for (const char* other : {"", "Panel", "panel ", "panel-2", "firs"})
    EXPECT_EQ(roles.of(other), kDefault) << other;
}

}  // namespace
}  // namespace quillet::shell
