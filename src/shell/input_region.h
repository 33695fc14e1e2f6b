#pragma once

// The part of a see-through window that takes the pointer: the rectangles its page reports (CSS
// pixels of the page's viewport) in the window's device pixels, each widened to whole pixels so
// no edge of a pressable part is lost, and cut to the window. Pure; the GTK side sets the result
// as the window's X input shape (shell/gtk/input_region.cpp).

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillet::shell {

struct CssRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CssRect&) const = default;
};

struct DeviceRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DeviceRect&) const = default;
};

// A page may name at most this many rectangles.
inline constexpr size_t kMaxInputRects = 16;

// `device_per_css`: device pixels per CSS pixel (the window's scale times the page's zoom).
// Empty rectangles, and what lies outside the window, fall away.
std::vector<DeviceRect> device_input_region(std::span<const CssRect> rects, double device_per_css,
                                            int window_width, int window_height);

// The page's `rects` argument: an array of at most kMaxInputRects objects {x, y, width, height}
// of finite numbers, width and height not negative, all within ±100000. An error names the fault.
std::optional<std::vector<CssRect>> parse_input_rects(const nlohmann::json& rects,
                                                      std::string& error);

}  // namespace quillet::shell
