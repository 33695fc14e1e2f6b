#pragma once

// Nello's figure painted by the shell beneath his see-through page, from the frames the page
// computes: each image is decoded once at the frame's scale (cropped to what it draws), a new
// frame redraws only the part of the window the old and new figure cover, and frames that come
// faster than the window paints wait their turn (FigureQueue), one per paint. Main thread only.

#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.h"
#include "shell/figure_frame.h"
#include "shell/figure_queue.h"

namespace quillet::shell {

class FigurePainter {
 public:
  // `bytes_of` gives an image's encoded bytes by key, or nothing.
  FigurePainter(GtkWidget* window,
                std::function<std::optional<std::string>(std::string_view)> bytes_of);
  ~FigurePainter();
  FigurePainter(const FigurePainter&) = delete;
  FigurePainter& operator=(const FigurePainter&) = delete;

  // Shows `frame` from the window's next draw, or once the frames before it have been painted.
  // Fails, keeping the frames before, when an image is missing or cannot be decoded.
  Result<> show(FigureFrame frame);
  // Shows nothing, and nothing of what waited.
  void clear();
  bool showing() const { return !m_queue.shown().images.empty(); }
  // Paints the frame shown into the window's own drawing, beneath its view; `cr` in the window's
  // logical pixels.
  void draw(cairo_t* cr);

 private:
  struct Decoded {
    cairo_surface_t* surface =
        nullptr;       // pre-scaled and cropped; null for an image that draws nothing
    int x = 0, y = 0;  // the crop's corner in pre-scaled pixels
    double scale = 1;  // pre-scaled pixels per image pixel, as rounded
  };
  Result<const Decoded*> decoded(const std::string& key, double scale);
  // The window area, in device px, that `frame` draws on ({x0, y0, x1, y1}; empty when x0 ≥ x1).
  std::array<double, 4> covered(const FigureFrame& frame) const;
  // Asks for a paint of where the frame shown before and the one shown now draw.
  void repaint(const std::array<double, 4>& before);
  bool invalidate(const std::array<double, 4>& box);
  static gboolean decode_next(gpointer self);
  static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer self);

  // Decoded one an idle turn of the main loop, so no later frame waits for them.
  std::vector<std::string> m_preload;
  double m_preload_scale = 1;
  guint m_preload_source = 0;

  GtkWidget* m_window;
  std::function<std::optional<std::string>(std::string_view)> m_bytes_of;
  std::map<std::pair<std::string, double>, Decoded> m_decoded;
  FigureQueue m_queue;
  // The frame-clock callback that shows what waits, armed only while something does.
  guint m_tick = 0;
};

}  // namespace quillet::shell
