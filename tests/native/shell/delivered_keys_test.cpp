/*
 * Runs a DeliveredKeys counter through scripted key presses, input method commits, page starts and
 * window closes, and checks the running totals of two window labels after each step. A case begins
 * with a fresh counter, so its numbers are totals since the case began or since that label was
 * last reset. The second test works at the limit of how many presses are remembered for telling a
 * returning key from a new one.
 */
#include "shell/delivered_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::shell {
namespace {

// One thing that happens to a window's view, and what each window has been handed after it.
struct Step {
  // The two commit kinds differ in the During value they pass on. kCommit is expected to add one,
  // while kCommitInKey adds nothing, because the press around it has been counted already.
  enum Kind { kKey, kCommit, kCommitInKey, kReload, kClose } kind;
  std::string label;
  uint32_t time = 0;  // kKey
  uint32_t keycode = 0;
  // Both totals are checked whichever label the step touched, so a count leaking from one window
  // into the other fails the case.
  uint64_t memo = 0;  // delivered("memo-1") after the step
  uint64_t calendar = 0;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(DeliveredKeys, CountsWhatEachWindowsPageWasHanded) {
  using enum Step::Kind;
  // Time and keycode together tell a press. Keycodes 50 and 38 at time 10 count as two, a second
  // {10, 50} leaves the total at 1, and {12, 50} brings it to 2.
  const std::vector<Case> cases = {
      {"keys", {{kKey, "memo-1", 10, 38, 1, 0}, {kKey, "memo-1", 11, 38, 2, 0}}},
      {"a shifted letter is two presses",
       {{kKey, "memo-1", 10, 50, 1, 0}, {kKey, "memo-1", 10, 38, 2, 0}}},
      {"an unhandled key coming back is counted once",
       {{kKey, "memo-1", 10, 50, 1, 0},
        {kKey, "memo-1", 10, 50, 1, 0},
        {kKey, "memo-1", 12, 50, 2, 0}}},
      {"each window its own",
       {{kKey, "memo-1", 10, 38, 1, 0},
        {kKey, "calendar", 10, 38, 1, 1},
        {kKey, "calendar", 11, 39, 1, 2}}},
      {"an input method's commits",
       {{kKey, "memo-1", 10, 38, 1, 0},
        {kCommitInKey, "memo-1", 0, 0, 1, 0},
        {kCommit, "memo-1", 0, 0, 2, 0},
        {kCommit, "memo-1", 0, 0, 3, 0}}},
      {"a window closed mid-way",
       {{kKey, "memo-1", 10, 38, 1, 0},
        {kKey, "calendar", 11, 38, 1, 1},
        {kClose, "memo-1", 0, 0, 0, 1},
        {kKey, "calendar", 12, 38, 0, 2},
        {kKey, "memo-1", 13, 38, 1, 2}}},
      {"a view reloaded counts from zero",
       {{kKey, "memo-1", 10, 38, 1, 0},
        {kCommit, "memo-1", 0, 0, 2, 0},
        {kReload, "memo-1", 0, 0, 0, 0},
        {kKey, "memo-1", 11, 38, 1, 0}}},
      {"a key that comes back after a reload is not the new page's",
       {{kKey, "memo-1", 10, 38, 1, 0},
        {kReload, "memo-1", 0, 0, 0, 0},
        {kKey, "memo-1", 10, 38, 0, 0}}},
      {"unknown windows were handed nothing",
       {{kReload, "memo-1", 0, 0, 0, 0}, {kClose, "calendar", 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    DeliveredKeys keys;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      switch (s.kind) {
        case kKey:
          keys.on_key_press(s.label, {s.time, s.keycode});
          break;
        case kCommit:
          keys.on_commit(s.label, DeliveredKeys::During::kNothing);
          break;
        case kCommitInKey:
          keys.on_commit(s.label, DeliveredKeys::During::kKeyPress);
          break;
        case kReload:
          // A page start zeroes the count but keeps the remembered presses: {10, 38} coming back
          // after a reload must leave 0.
          keys.on_page_started(s.label);
          break;
        case kClose:
          keys.forget(s.label);
          break;
      }
      EXPECT_EQ(keys.delivered("memo-1"), s.memo) << c.name << " step " << i;
      EXPECT_EQ(keys.delivered("calendar"), s.calendar) << c.name << " step " << i;
    }
  }
}

TEST(DeliveredKeys, RemembersEnoughPressesForAQueueOfThem) {
  DeliveredKeys keys;
  const auto n = static_cast<uint32_t>(DeliveredKeys::kRemembered);
  for (uint32_t t = 0; t < n; ++t) EXPECT_TRUE(keys.on_key_press("memo-1", {t, 38}));
  // The oldest still remembered comes back: not counted; the one before it was forgotten.
  EXPECT_FALSE(keys.on_key_press("memo-1", {0, 38}));
  // Time n is new and pushes time 0 out of the memory, so the same press counts as new in the next
  // line.
  EXPECT_TRUE(keys.on_key_press("memo-1", {n, 38}));
  EXPECT_TRUE(keys.on_key_press("memo-1", {0, 38}));
  // The loop gives n, the refused repeat nothing, and time n and the second time 0 one each.
  EXPECT_EQ(keys.delivered("memo-1"), n + 2);
}

}  // namespace
}  // namespace quillet::shell
