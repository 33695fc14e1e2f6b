#pragma once

// One picture of Nello as his page computes it, for the shell to paint beneath the page: the
// images it draws, back to front, each with where a point of the rig's canvas lands in the
// window (device pixels) and how opaque it is. The page's message is untrusted:
// `parse_figure_frame` takes only what fits the limits below and refuses the rest whole.

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

// Image keys are paths of the embedded front end ("/assets/head-AbCd1234.png").
inline constexpr size_t kMaxFigureKeyBytes = 200;
inline constexpr size_t kMaxFigureImages = 64;
inline constexpr size_t kMaxFigurePreload = 160;
// Device pixels per canvas pixel: the figure is 144 px of a 384 px canvas, at most a few times
// over on a scaled desktop.
inline constexpr double kMaxFigureScale = 8;
// A matrix's linear part and offset: far beyond any pose, well within cairo's fixed point.
inline constexpr double kMaxFigureLinear = 64;
inline constexpr double kMaxFigureOffset = 16384;

struct FigureImage {
  std::string key;
  // Canvas px to window device px: x' = a x + c y + e, y' = b x + d y + f.
  std::array<double, 6> matrix{};
  double opacity = 1;
};

struct FigureFrame {
  // Device pixels per canvas pixel the images are drawn at, which they are decoded for.
  double scale = 1;
  std::vector<FigureImage> images;
  // Images the figure will draw later, to decode while nothing else waits.
  std::vector<std::string> preload;
};

// Whether `key` names an image of the embedded front end: a plain path (letters, digits, '-',
// '_', '.', '/'), no empty or dot segment, ending in ".png" or ".svg".
bool figure_key_valid(std::string_view key);

// {"scale": k, "images": [[key, a, b, c, d, e, f, opacity], ...], "preload": [key, ...]} (the
// last optional), or the reason it is refused.
Result<FigureFrame> parse_figure_frame(const nlohmann::json& args);

// The bounding box of a w × h rectangle at (x, y) under `m`, as {x0, y0, x1, y1}.
std::array<double, 4> transformed_bounds(const std::array<double, 6>& m, double x, double y,
                                         double w, double h);

}  // namespace quillet::shell
