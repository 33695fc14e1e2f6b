/*
 * Looks up window roles by label and compares the six flags of each with a table. The companion
 * and its two panels have roles of their own, and the other labels tried, the empty one included,
 * share one default that restores state and nothing else.
 */
#include "app/window_roles.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::app {
namespace {

using shell::WindowRole;

TEST(WindowRoles, NelloComesFirstHoldsHisFigureAndHisPanelsArePrimedWithNoStateOfTheirOwn) {
  const shell::WindowRoles roles = window_roles();
  const struct {
    const char* label;
    bool loads_first, primed_unseen, shows_at_once, restores_state, starts_in_corner, shows_figure;
  } kCases[] = {
      {"companion", true, false, true, true, true, true},
      {"companion-menu", false, true, true, false, false, false},
      {"companion-list", false, true, true, false, false, false},
      {"main", false, false, false, true, false, false},
      {"memo-1", false, false, false, true, false, false},
      {"timer-7", false, false, false, true, false, false},
      {"focus", false, false, false, true, false, false},
      {"calendar", false, false, false, true, false, false},
      {"reminder-3", false, false, false, true, false, false},
      {"", false, false, false, true, false, false},
      {"companion-menu-2", false, false, false, true, false, false},
  };
  // "companion-menu-2" must get the default role: a lookup by prefix would wrongly prime it and
  // show it at once. Numbered labels such as "memo-1" need no entry of their own.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const WindowRole& r = roles.of(c.label);
    EXPECT_EQ(r.loads_first, c.loads_first);
    EXPECT_EQ(r.primed_unseen, c.primed_unseen);
    EXPECT_EQ(r.shows_at_once, c.shows_at_once);
    EXPECT_EQ(r.restores_state, c.restores_state);
    EXPECT_EQ(r.starts_in_corner, c.starts_in_corner);
    EXPECT_EQ(r.shows_figure, c.shows_figure);
  }
}

}  // namespace
}  // namespace quillet::app
