#include "shell/reveal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::shell {
namespace {

// One step of a window's life: a show from hidden (a new round), a round's drawing or time limit,
// a hide, or the page asking for an opacity.
struct Step {
  enum Kind { kShow, kEnd, kHide, kWant } kind;
  uint64_t round = 0;  // kShow, kEnd
  double want = 0;     // kWant
  bool ends = false;   // what end() or cancel() answers
  double shows = 0;    // the window's opacity after the step
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(Reveal, EachShowEndsOnceAtItsFirstDrawingLimitOrHide) {
  using enum Step::Kind;
  const std::vector<Case> cases = {
      {"drawn", {{kShow, 1, 0, false, 0}, {kEnd, 1, 0, true, 1}}},
      {"the limit after the drawing changes nothing",
       {{kShow, 1, 0, false, 0}, {kEnd, 1, 0, true, 1}, {kEnd, 1, 0, false, 1}}},
      {"an answer for a round never begun", {{kEnd, 3, 0, false, 1}}},
      {"hidden before its drawing", {{kShow, 1, 0, false, 0}, {kHide, 0, 0, true, 1}}},
      {"a hide with nothing under way", {{kHide, 0, 0, false, 1}}},
      {"the first show's drawing does not end the second",
       {{kShow, 1, 0, false, 0},
        {kHide, 0, 0, true, 1},
        {kShow, 2, 0, false, 0},
        {kEnd, 1, 0, false, 0},
        {kEnd, 2, 0, true, 1}}},
      {"a late answer of an ended round leaves the window as it is",
       {{kShow, 1, 0, false, 0},
        {kEnd, 1, 0, true, 1},
        {kShow, 2, 0, false, 0},
        {kEnd, 1, 0, false, 0}}},
      {"the opacity asked for while unseen comes at the end",
       {{kShow, 1, 0, false, 0}, {kWant, 0, 0.5, false, 0}, {kEnd, 1, 0, true, 0.5}}},
      {"and after a hide",
       {{kWant, 0, 0.25, false, 0.25}, {kShow, 1, 0, false, 0}, {kHide, 0, 0, true, 0.25}}},
  };
  for (const Case& c : cases) {
    Reveal reveal;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case kShow:
          reveal.begin(step.round);
          break;
        case kEnd:
          EXPECT_EQ(reveal.end(step.round), step.ends) << c.name << " step " << i;
          break;
        case kHide:
          EXPECT_EQ(reveal.cancel(), step.ends) << c.name << " step " << i;
          break;
        case kWant:
          reveal.set_wanted(step.want);
          break;
      }
      EXPECT_EQ(reveal.opacity(), step.shows) << c.name << " step " << i;
    }
  }
}

}  // namespace
}  // namespace quillet::shell
