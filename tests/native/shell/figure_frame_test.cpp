/*
 * Feeds JSON frames to parse_figure_frame and checks that well-formed ones come back as a scale, a
 * list of images and an optional preload list, while a malformed part makes the whole frame fail.
 * It also checks figure_key_valid, the rule for image paths, and transformed_bounds, which gives
 * the box around a rectangle after a six-number matrix is applied.
 */
#include "shell/figure_frame.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillet::shell {
namespace {

using Json = nlohmann::json;

// An image is an array of exactly eight elements: the key, six matrix numbers and the opacity. The
// last two matrix numbers are the offset, so the defaults scale by 0.375 and move by (8, 20.5).
Json image(Json key = "/assets/head-AbCd1234.png") {
  return Json::array({key, 0.375, 0, 0, 0.375, 8, 20.5, 1});
}

// nlohmann turns a brace list into an object when each element is a pair starting with a string,
// which is the case here.
Json frame(Json images) { return Json{{"scale", 0.375}, {"images", std::move(images)}}; }

TEST(FigureFrame, ReadsTheImagesBackToFront) {
  const auto got = parse_figure_frame(frame(
      Json::array({image(), Json::array({"/assets/eye-left.svg", 1, 0.1, -0.1, 1, -3, 4, 0.5})})));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_DOUBLE_EQ(got->scale, 0.375);
  ASSERT_EQ(got->images.size(), 2u);
  EXPECT_EQ(got->images[0].key, "/assets/head-AbCd1234.png");
  EXPECT_EQ(got->images[0].matrix, (std::array<double, 6>{0.375, 0, 0, 0.375, 8, 20.5}));
  EXPECT_EQ(got->images[1].key, "/assets/eye-left.svg");
  EXPECT_DOUBLE_EQ(got->images[1].opacity, 0.5);
  // A frame without images is valid, and the preload list may be left out, as it is here.
  EXPECT_TRUE(parse_figure_frame(frame(Json::array()))->images.empty());
  Json later = frame(Json::array());
  later["preload"] = {"/assets/a.png", "/assets/b.svg"};
  EXPECT_EQ(parse_figure_frame(later)->preload,
            (std::vector<std::string>{"/assets/a.png", "/assets/b.svg"}));
}

TEST(FigureFrame, RefusesWhatDoesNotFit) {
  Json many = Json::array();
  // The loop includes kMaxFigureImages itself, so it builds one image too many.
  for (size_t i = 0; i <= kMaxFigureImages; ++i) many.push_back(image());
  // Types are strict: the string "1" is not taken for a number, nor is null. An image of seven or
  // nine elements is refused, not padded or cut. Ranges hold too: a scale of 0 or 9, a matrix
  // entry of 65, an offset of 16385 either way and an opacity of 1.01 or -0.01 all fail. Keys in
  // preload are checked like those of images.
  const Json cases[] = {
      Json::array(),
      Json{{"images", Json::array()}},
      Json{{"scale", 0}, {"images", Json::array()}},
      Json{{"scale", -1}, {"images", Json::array()}},
      Json{{"scale", 9}, {"images", Json::array()}},
      Json{{"scale", "1"}, {"images", Json::array()}},
      Json{{"scale", 1}},
      Json{{"scale", 1}, {"images", Json::object()}},
      frame(many),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, 0})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, 0, 1, 1})})),
      frame(Json::array({Json::array({7, 1, 0, 0, 1, 0, 0, 1})})),
      frame(Json::array({Json::array({"/assets/a.png", "1", 0, 0, 1, 0, 0, 1})})),
      frame(Json::array({Json::array({"/assets/a.png", 65, 0, 0, 1, 0, 0, 1})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 16385, 0, 1})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, -16385, 1})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, 0, 1.01})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, 0, -0.01})})),
      frame(Json::array({Json::array({"/assets/a.png", 1, 0, 0, 1, 0, 0, nullptr})})),
      frame(Json::array({image("/index.html")})),
      Json{{"scale", 1}, {"images", Json::array()}, {"preload", "/assets/a.png"}},
      Json{{"scale", 1}, {"images", Json::array()}, {"preload", {"/assets/../a.png"}}},
      Json{{"scale", 1}, {"images", Json::array()}, {"preload", {1}}},
      Json{{"scale", 1},
           {"images", Json::array()},
           {"preload", Json(std::vector<std::string>(kMaxFigurePreload + 1, "/a.png"))}},
  };
  for (const Json& c : cases) {
    EXPECT_FALSE(parse_figure_frame(c)) << c.dump();
  }
}

TEST(FigureFrame, KeysArePlainImagePathsOfTheBundle) {
  const std::pair<const char*, bool> cases[] = {
      {"/assets/head-AbCd1234.png", true},
      {"/assets/pet-eye-closed-left-x_Y.svg", true},
      {"/a.png", true},
      {"", false},
      {"assets/head.png", false},
      {"/assets/head.jpg", false},
      {"/assets/head.png?x=1", false},
      {"/assets/../secret.png", false},
      {"/assets/./head.png", false},
      {"/assets//head.png", false},
      {"//host/head.png", false},
      {"/assets/he ad.png", false},
      {"/assets/%2e%2e.png", false},
      {"/assets/head\\x.png", false},
      {"/assets/\xc3\xa9.png", false},
  };
  for (const auto& [key, valid] : cases) EXPECT_EQ(figure_key_valid(key), valid) << key;
  // The slash and ".png" take five bytes, so this key is exactly kMaxFigureKeyBytes long and the
  // next one is a byte longer.
  EXPECT_TRUE(figure_key_valid("/" + std::string(kMaxFigureKeyBytes - 5, 'a') + ".png"));
  EXPECT_FALSE(figure_key_valid("/" + std::string(kMaxFigureKeyBytes - 4, 'a') + ".png"));
}

TEST(FigureFrame, BoundsOfATransformedRectangle) {
  // The rectangle goes in as x, y, width, height and comes out as left, top, right, bottom. In the
  // quarter turn below, x runs from 1 to 3 and y from 1 to 4, so the result spans -4 to -1 across
  // and 1 to 3 down.
  EXPECT_EQ(transformed_bounds({1, 0, 0, 1, 10, 20}, 0, 0, 4, 2),
            (std::array<double, 4>{10, 20, 14, 22}));
  // A quarter turn: x' = −y, y' = x.
  EXPECT_EQ(transformed_bounds({0, 1, -1, 0, 0, 0}, 1, 1, 2, 3),
            (std::array<double, 4>{-4, 1, -1, 3}));
}

}  // namespace
}  // namespace quillet::shell
