#include "shell/figure_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::shell {
namespace {

// A frame told by the key of its one image.
FigureFrame frame(const std::string& name) {
  FigureFrame f;
  f.images.push_back({"/" + name + ".png", {1, 0, 0, 1, 0, 0}, 1});
  return f;
}

std::string name_of(const FigureFrame& f) {
  return f.images.empty() ? "" : f.images[0].key.substr(1, f.images[0].key.size() - 5);
}

// The window as the painter drives it: frames arrive from the page ("a"), the window paints ("|")
// and its frame clock ticks (">"), which paints too when the frame shown changed. `seen` is every
// frame the window painted, in turn.
std::vector<std::string> run(const std::vector<std::string>& steps, FigureQueue& q) {
  std::vector<std::string> seen;
  auto paint = [&] {
    q.painted();
    if (seen.empty() || seen.back() != name_of(q.shown())) seen.push_back(name_of(q.shown()));
  };
  for (const std::string& step : steps) {
    if (step == "|") {
      paint();
    } else if (step == ">") {
      if (q.advance()) paint();
    } else {
      q.push(frame(step));
    }
  }
  return seen;
}

TEST(FigureQueue, ShowsEveryFrameInTurnOnePerPaint) {
  const struct {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> seen;
    uint64_t dropped;
  } kCases[] = {
      {"frames slower than paints show at once",
       {"a", "|", "b", "|", "c", "|"},
       {"a", "b", "c"},
       0},
      {"a burst before a paint shows each frame, one a tick",
       {"a", "b", "c", "|", ">", ">", ">"},
       {"a", "b", "c"},
       0},
      // The top of a hop among them: the frame between two others is painted too.
      {"a frame arriving before the last one was painted waits",
       {"a", "|", "b", "top", ">", "|", ">", "c", "|", ">"},
       {"a", "b", "top", "c"},
       0},
      {"no tick shows a frame before the one shown is painted",
       {"a", "b", ">", ">", "|", ">", ">"},
       {"a", "b"},
       0},
      {"a long burst keeps the newest few",
       {"a", "1", "2", "3", "4", "5", "6", "|", ">", ">", ">", ">", ">"},
       {"a", "3", "4", "5", "6"},
       2},
  };
  for (const auto& c : kCases) {
    FigureQueue q;
    EXPECT_EQ(run(c.steps, q), c.seen) << c.what;
    EXPECT_FALSE(q.waiting()) << c.what;
    EXPECT_EQ(q.dropped(), c.dropped) << c.what;
  }
}

TEST(FigureQueue, TellsWhetherAFrameShowsAtOnce) {
  FigureQueue q;
  EXPECT_EQ(q.push(frame("a")), FigureQueue::Took::kShown);
  EXPECT_EQ(q.push(frame("b")), FigureQueue::Took::kWaiting);
  EXPECT_TRUE(q.waiting());
  EXPECT_FALSE(q.advance());
  q.painted();
  EXPECT_TRUE(q.advance());
  EXPECT_EQ(name_of(q.shown()), "b");
  EXPECT_FALSE(q.waiting());
}

TEST(FigureQueue, ClearingForgetsWhatWaitsAndShowsTheNextAtOnce) {
  FigureQueue q;
  q.push(frame("a"));
  q.push(frame("b"));
  q.push(frame("c"));
  q.clear();
  EXPECT_TRUE(q.shown().images.empty());
  EXPECT_FALSE(q.waiting());
  EXPECT_FALSE(q.advance());
  EXPECT_EQ(q.push(frame("d")), FigureQueue::Took::kShown);
  EXPECT_EQ(name_of(q.shown()), "d");
}

}  // namespace
}  // namespace quillet::shell
