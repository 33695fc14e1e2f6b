/*
 * Turns the page's JSON into a FigureFrame and computes where a transformed rectangle lands.
 * Parsing stops at the first value that breaks a limit and returns the reason, so a caller gets a
 * fully checked frame or none. Image and preload keys go through the same path check.
 */
#include "shell/figure_frame.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quillet::shell {

using Json = nlohmann::json;

bool figure_key_valid(std::string_view key) {
  if (key.empty() || key.size() > kMaxFigureKeyBytes || key.front() != '/') return false;
  if (!key.ends_with(".png") && !key.ends_with(".svg")) return false;
  size_t segment_start = 1;
  // Runs one step past the last character so that the end closes the final segment just as a slash
  // would. In "/a//b.png" the second slash closes an empty segment, and the key is refused.
  for (size_t i = 1; i <= key.size(); ++i) {
    const bool end = i == key.size() || key[i] == '/';
    if (end) {
      const std::string_view segment = key.substr(segment_start, i - segment_start);
      if (segment.empty() || segment == "." || segment == "..") return false;
      segment_start = i + 1;
      continue;
    }
    const char c = key[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

namespace {

bool finite_number(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  // NaN has to be refused here: it compares false with everything, so the callers' range checks
  // would let it through.
  return std::isfinite(out);
}

}  // namespace

Result<FigureFrame> parse_figure_frame(const Json& args) {
  if (!args.is_object()) return fail("the figure frame must be an object");
  FigureFrame frame;
  const auto scale = args.find("scale");
  if (scale == args.end() || !finite_number(*scale, frame.scale) || frame.scale <= 0 ||
      frame.scale > kMaxFigureScale) {
    return fail("the figure frame's scale is out of range");
  }
  const auto images = args.find("images");
  if (images == args.end() || !images->is_array()) return fail("the figure frame has no images");
  if (images->size() > kMaxFigureImages) return fail("the figure frame has too many images");
  frame.images.reserve(images->size());
  for (const Json& item : *images) {
    if (!item.is_array() || item.size() != 8 || !item[0].is_string())
      return fail("a figure image must be [key, a, b, c, d, e, f, opacity]");
    FigureImage image;
    image.key = item[0].get<std::string>();
    if (!figure_key_valid(image.key)) return fail("a figure image's key is not an image path");
    for (size_t i = 0; i < 6; ++i) {
      double v = 0;
      // Key first, so matrix entry i comes from item[i + 1]: item[1] to item[4] are the linear
      // part, item[5] and item[6] the offset. A value equal to its limit is accepted.
      const double limit = i < 4 ? kMaxFigureLinear : kMaxFigureOffset;
      if (!finite_number(item[i + 1], v) || std::abs(v) > limit)
        return fail("a figure image's matrix is out of range");
      image.matrix[i] = v;
    }
    if (!finite_number(item[7], image.opacity) || image.opacity < 0 || image.opacity > 1)
      return fail("a figure image's opacity is out of range");
    frame.images.push_back(std::move(image));
  }
  // A missing preload leaves the list empty, but an explicit null is refused because it is not an
  // array.
  if (const auto preload = args.find("preload"); preload != args.end()) {
    if (!preload->is_array() || preload->size() > kMaxFigurePreload)
      return fail("the figure frame's preload is not a list of images");
    for (const Json& key : *preload) {
      if (!key.is_string() || !figure_key_valid(key.get_ref<const std::string&>()))
        return fail("a figure image's key is not an image path");
      frame.preload.push_back(key.get<std::string>());
    }
  }
  return frame;
}

std::array<double, 4> transformed_bounds(const std::array<double, 6>& m, double x, double y,
                                         double w, double h) {
  std::array<double, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // All four corners count, since a rotation can make any of them the extreme. A 2 × 1 rectangle
  // at the origin under {0, 1, -1, 0, 0, 0} lands on (0, 0), (0, 2), (-1, 0) and (-1, 2), giving
  // {-1, 0, 0, 2}.
  for (const auto& [px, py] : {std::pair{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}) {
    const double tx = m[0] * px + m[2] * py + m[4];
    const double ty = m[1] * px + m[3] * py + m[5];
    b[0] = std::min(b[0], tx);
    b[1] = std::min(b[1], ty);
    b[2] = std::max(b[2], tx);
    b[3] = std::max(b[3], ty);
  }
  return b;
}

}  // namespace quillet::shell
