/*
 * Checks the two steps from a page's rectangles to a window's input region. parse_input_rects
 * reads CSS rectangles from JSON or fails with an error text, and device_input_region scales them
 * to whole device pixels and cuts them to the window.
 */
#include "shell/input_region.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillet::shell {
namespace {

TEST(InputRegion, ReportedPartsBecomeWholeDevicePixelsInsideTheWindow) {
  // Nello's hit and pet areas in his 160 x 180 window.
  const std::vector<CssRect> areas = {{17, 57, 126, 108}, {34, 57, 92, 52}};
  struct Case {
    const char* name;
    std::vector<CssRect> rects;
    double device_per_css;
    // The window size is in device pixels, so the same window is 160 x 180 at scale 1 and 320 x
    // 360 at scale 2.
    int width, height;
    std::vector<DeviceRect> expected;
  };
  // Edges are rounded, not sizes. At scale 1.5 the span 10.4 to 15.6 becomes 15.6 to 23.4 and
  // widens to 15 to 24, a width of 9. Rounding the width 7.8 by itself would give 8 and miss a
  // pixel the area touches.
  const Case cases[] = {
      {"scale 1", areas, 1, 160, 180, {{17, 57, 126, 108}, {34, 57, 92, 52}}},
      {"scale 2", areas, 2, 320, 360, {{34, 114, 252, 216}, {68, 114, 184, 104}}},
      {"fractions widen outward", {{10.4, 20.6, 5.2, 5.2}}, 1.5, 160, 180, {{15, 30, 9, 9}}},
      {"cut to the window", {{-10, -10, 30, 300}}, 1, 160, 180, {{0, 0, 20, 180}}},
      {"outside the window falls away", {{200, 0, 10, 10}, {0, 190, 10, 10}}, 1, 160, 180, {}},
      {"empty rectangles fall away", {{5, 5, 0, 10}, {5, 5, 10, 0}}, 1, 160, 180, {}},
      {"no scale", areas, 0, 160, 180, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_input_region(c.rects, c.device_per_css, c.width, c.height), c.expected)
        << c.name;
  }
}

TEST(InputRegion, ThePagesRectanglesAreCheckedBeforeAnyIsUsed) {
  using nlohmann::json;
  std::string error;
  auto ok = parse_input_rects(json::parse(R"([{"x": 17, "y": 57.5, "width": 126, "height": 108}])"),
                              error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(*ok, (std::vector<CssRect>{{17, 57.5, 126, 108}}));
  // An empty array is a valid answer with no rectangles, which differs from a failed parse.
  EXPECT_TRUE(parse_input_rects(json::array(), error)->empty());

  json too_many = json::array();
  for (size_t i = 0; i <= kMaxInputRects; ++i)
    too_many.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  // A missing member and one of the wrong type share a message. 1e9 is finite but beyond the
  // limit, and a width of -1 is within it, so negative sizes have a check of their own.
  const std::pair<json, std::string> bad[] = {
      {json::object(), "rects: expected an array"},
      {json(nullptr), "rects: expected an array"},
      {too_many, "rects: at most 16 rectangles"},
      {json::parse(R"([5])"), "rects: each rectangle must be an object"},
      {json::parse(R"([{"x": 0, "y": 0, "width": 1}])"),
       "rects: `height` must be a finite number within ±100000"},
      {json::parse(R"([{"x": "0", "y": 0, "width": 1, "height": 1}])"),
       "rects: `x` must be a finite number within ±100000"},
      {json::parse(R"([{"x": 1e9, "y": 0, "width": 1, "height": 1}])"),
       "rects: `x` must be a finite number within ±100000"},
      {json::parse(R"([{"x": 0, "y": 0, "width": -1, "height": 1}])"),
       "rects: width and height must not be negative"},
  };
  for (const auto& [input, message] : bad) {
    // Clearing keeps the message of the case before from passing for this one's.
    error.clear();
    EXPECT_FALSE(parse_input_rects(input, error)) << input.dump();
    EXPECT_EQ(error, message) << input.dump();
  }
}

}  // namespace
}  // namespace quillet::shell
