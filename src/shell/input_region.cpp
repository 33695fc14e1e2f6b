/*
 * Turns the rectangles a page sends as JSON into whole device pixels inside the window.
 * `parse_input_rects` rejects the whole argument at the first fault, while `device_input_region`
 * silently drops single rectangles that cover nothing.
 */
#include "shell/input_region.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quillet::shell {

std::vector<DeviceRect> device_input_region(std::span<const CssRect> rects, double device_per_css,
                                            int window_width, int window_height) {
  std::vector<DeviceRect> out;
  // Written as a negation so that NaN fails too.
  if (!(device_per_css > 0) || !std::isfinite(device_per_css)) return out;
  for (const CssRect& r : rects) {
    if (!(r.width > 0 && r.height > 0)) continue;
    // At 1.5 device pixels per CSS pixel, x 10.5 and width 20 span 15.75 to 45.75, which becomes
    // 15 to 46: a width of 31.
    const double left = std::max(0.0, std::floor(r.x * device_per_css));
    const double top = std::max(0.0, std::floor(r.y * device_per_css));
    const double right =
        std::min<double>(window_width, std::ceil((r.x + r.width) * device_per_css));
    const double bottom =
        std::min<double>(window_height, std::ceil((r.y + r.height) * device_per_css));
    // A rectangle wholly outside the window ends up with its edges crossed or equal after the cut.
    if (right <= left || bottom <= top) continue;
    out.push_back(DeviceRect{static_cast<int>(left), static_cast<int>(top),
                             static_cast<int>(right - left), static_cast<int>(bottom - top)});
  }
  return out;
}

std::optional<std::vector<CssRect>> parse_input_rects(const nlohmann::json& rects,
                                                      std::string& error) {
  if (!rects.is_array()) {
    error = "rects: expected an array";
    return std::nullopt;
  }
  if (rects.size() > kMaxInputRects) {
    error = "rects: at most " + std::to_string(kMaxInputRects) + " rectangles";
    return std::nullopt;
  }
  std::vector<CssRect> out;
  for (const auto& r : rects) {
    if (!r.is_object()) {
      error = "rects: each rectangle must be an object";
      return std::nullopt;
    }
    double v[4];
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      auto it = r.find(names[i]);
      // The type test must come first, as `get<double>` throws on a value such as a string.
      if (it == r.end() || !it->is_number() || !std::isfinite(it->get<double>()) ||
          std::abs(it->get<double>()) > 100000) {
        error = std::string("rects: `") + names[i] + "` must be a finite number within ±100000";
        return std::nullopt;
      }
      v[i] = it->get<double>();
    }
    // Zero passes here, and `device_input_region` skips such a rectangle later.
    if (v[2] < 0 || v[3] < 0) {
      error = "rects: width and height must not be negative";
      return std::nullopt;
    }
    out.push_back(CssRect{v[0], v[1], v[2], v[3]});
  }
  return out;
}

}  // namespace quillet::shell
