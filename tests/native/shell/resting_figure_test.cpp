/*
 * Checks how figure frames are kept for one build, one frame to a scale, from merging a new frame
 * to reading it back from text or a file. with_resting_frame returns a new set only when there is
 * something to write, serializing and parsing carry the set through text, and resting_frame_for
 * picks a frame by build and scale. Damaged, missing or oversized input reads as a set with no
 * frames.
 */
#include "shell/resting_figure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillet::shell {
namespace {

using Json = nlohmann::json;

// The argument x lands in the fifth matrix entry, the horizontal offset, and the second image sits
// one to its left: frame_of(16) gives 16 and 15. The tests tell frames apart by that number.
FigureFrame frame_of(double x, std::string key = "/assets/head-AbCd1234.png") {
  FigureFrame f;
  f.scale = 0.375;
  f.images.push_back({std::move(key), {0.375, 0, 0, 0.375, x, 28}, 1});
  f.images.push_back({"/assets/tail-Zz.png", {0.37, 0.01, -0.01, 0.37, x - 1, 29.5}, 0.5});
  return f;
}

std::string text_of(const RestingFigures& figures) { return serialize_resting_figures(figures); }

TEST(RestingFigure, KeepsAFramePerScaleAndReadsItBack) {
  auto kept = with_resting_frame({}, "1.2.0", 1, frame_of(8));
  ASSERT_TRUE(kept);
  kept = with_resting_frame(*kept, "1.2.0", 2, frame_of(16));
  ASSERT_TRUE(kept);
  const RestingFigures read = parse_resting_figures(text_of(*kept));
  EXPECT_EQ(read.build, "1.2.0");
  ASSERT_EQ(read.frames.size(), 2u);
  const auto at_two = resting_frame_for(read, "1.2.0", 2);
  ASSERT_TRUE(at_two);
  ASSERT_EQ(at_two->images.size(), 2u);
  EXPECT_EQ(at_two->images[0].key, "/assets/head-AbCd1234.png");
  EXPECT_EQ(at_two->images[0].matrix, (std::array<double, 6>{0.375, 0, 0, 0.375, 16, 28}));
  EXPECT_EQ(at_two->images[1].matrix, (std::array<double, 6>{0.37, 0.01, -0.01, 0.37, 15, 29.5}));
  EXPECT_DOUBLE_EQ(at_two->images[1].opacity, 0.5);
  // The frame for scale 1 is still there after one for scale 2 was added.
  EXPECT_EQ(resting_frame_for(read, "1.2.0", 1)->images[0].matrix[4], 8);
  // Nothing kept for a scale it has not drawn at, nor for another build.
  EXPECT_FALSE(resting_frame_for(read, "1.2.0", 3));
  EXPECT_FALSE(resting_frame_for(read, "1.3.0", 1));
}

TEST(RestingFigure, WritesOnlyWhatChanged) {
  const RestingFigures one = *with_resting_frame({}, "1.2.0", 1, frame_of(8));
  // The same picture again: nothing to write.
  EXPECT_FALSE(with_resting_frame(one, "1.2.0", 1, frame_of(8)));
  // Moved by a pixel, it is kept in place of the old one.
  const auto moved = with_resting_frame(one, "1.2.0", 1, frame_of(9));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->frames.at(1).images[0].matrix[4], 9);
  // A new build keeps only its own.
  const RestingFigures two = *with_resting_frame(one, "1.2.0", 2, frame_of(16));
  // The set going in holds two frames of 1.2.0. Both are dropped with their build, which leaves
  // one frame and not three.
  const auto newer = with_resting_frame(two, "1.3.0", 1, frame_of(8));
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->build, "1.3.0");
  EXPECT_EQ(newer->frames.size(), 1u);
  // The preload list is the page's wish for this run, not part of the picture.
  FigureFrame with_preload = frame_of(8);
  with_preload.preload = {"/assets/a.png"};
  EXPECT_FALSE(with_resting_frame(one, "1.2.0", 1, with_preload));
  // Nothing to paint, or a scale no desktop has, is not kept.
  EXPECT_FALSE(with_resting_frame({}, "1.2.0", 1, FigureFrame{}));
  EXPECT_FALSE(with_resting_frame({}, "1.2.0", 0, frame_of(8)));
  EXPECT_FALSE(with_resting_frame({}, "1.2.0", kMaxRestingScale + 1, frame_of(8)));
}

TEST(RestingFigure, ADamagedFileReadsAsNothingKept) {
  const Json good = Json::parse(text_of(*with_resting_frame({}, "1.2.0", 1, frame_of(8))));
  // Changes one thing in a copy of a good file, so a rejection can only come from that change.
  const auto changed = [&](auto&& change) {
    Json j = good;
    change(j);
    return j.dump();
  };
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"frames": {}})",
      R"({"build": 1, "frames": {}})",
      R"({"build": "1.2.0", "frames": []})",
      changed([](Json& j) { j["frames"]["0"] = j["frames"]["1"]; }),
      changed([](Json& j) { j["frames"]["01"] = j["frames"]["1"]; }),
      changed([](Json& j) { j["frames"]["9"] = j["frames"]["1"]; }),
      changed([](Json& j) { j["frames"]["x"] = j["frames"]["1"]; }),
      changed([](Json& j) { j["frames"]["1"]["images"] = Json::array(); }),
      changed([](Json& j) { j["frames"]["1"]["images"][0][0] = "/../etc/passwd.png"; }),
      changed([](Json& j) { j["frames"]["1"]["images"][0][5] = 1e9; }),
      changed([](Json& j) { j["frames"]["1"]["scale"] = -1; }),
      changed([](Json& j) { j["frames"]["1"]["preload"] = {"/assets/a.png"}; }),
  };
  for (const std::string& text : cases) {
    const RestingFigures read = parse_resting_figures(text);
    // One bad entry empties the whole set: in the cases that add a frame under "0", "01", "9" or
    // "x", the good frame under "1" is still in the text and is not read either.
    EXPECT_TRUE(read.frames.empty()) << text;
    EXPECT_FALSE(resting_frame_for(read, "1.2.0", 1)) << text;
  }
  // The unchanged text still reads, so the cases above do not fail because of their base.
  EXPECT_TRUE(resting_frame_for(parse_resting_figures(good.dump()), "1.2.0", 1));
}

TEST(RestingFigure, ReadsTheFileOnlyWithinItsSize) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("resting-figure-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / std::string(kRestingFigureFile);
  EXPECT_TRUE(read_resting_figures(path).frames.empty());
  const std::string text = text_of(*with_resting_frame({}, "1.2.0", 1, frame_of(8)));
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // next line reads it.
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_TRUE(resting_frame_for(read_resting_figures(path), "1.2.0", 1));
  // Grown past any file we write: not read at all.
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(kMaxRestingFigureBytes, ' ');
  // Trailing spaces are valid after JSON, so only the size can explain the empty result.
  EXPECT_TRUE(read_resting_figures(path).frames.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillet::shell
