/*
 * Turns the page's frames into paints of the window. show decodes a frame's images into a cache,
 * queues the frame, and marks for repainting the places the old and new figures cover. draw paints
 * the frame shown and tells the queue so, which lets the next tick of the frame clock bring up a
 * waiting frame and mark its place in turn. covered and draw never decode: they look images up by
 * key and scale and skip any they do not find. Images named for later are decoded from a
 * low-priority idle source.
 */
#include "shell/gtk/figure_painter.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillet::shell {

namespace {

// Decoded images kept for the window: the built-in figure has about 70 at one scale.
constexpr size_t kMaxDecoded = 160;

// Carries the scale into the loader's signal and the unscaled width back out.
struct Prepared {
  double scale;
  int natural_width = 0;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* prepared = static_cast<Prepared*>(data);
  const double k = prepared->scale;
  // Kept because rounding shifts the real scale: a width of 301 at 0.5 is decoded at 151, which is
  // about 0.5017 of the original. The floor of 1 below keeps a tiny image from rounding to no
  // size.
  prepared->natural_width = width;
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * k))),
                             std::max(1, static_cast<int>(std::lround(height * k))));
}

// The image at `scale` of its own size, as a premultiplied surface; null when it cannot be read.
cairo_surface_t* decode_scaled(const std::string& bytes, double scale, int& natural_w) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Prepared prepared{scale};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &prepared);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // GLib wants a null error going into each call, so it is cleared between the two.
  if (error) g_clear_error(&error);
  // Closing tells the loader that the data has ended, so a cut-off image may fail only here.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  cairo_surface_t* surface = nullptr;
  // The pixbuf belongs to the loader and has to be copied into the surface before the loader is
  // released.
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
    natural_w = prepared.natural_width;
  }
  g_object_unref(loader);
  if (surface && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    surface = nullptr;
  }
  return surface;
}

}  // namespace

FigurePainter::FigurePainter(GtkWidget* window,
                             std::function<std::optional<std::string>(std::string_view)> bytes_of)
    : m_window(window), m_bytes_of(std::move(bytes_of)) {}

FigurePainter::~FigurePainter() {
  // The idle source and the tick callback hold a bare pointer to this object, so neither may
  // outlive it.
  if (m_preload_source) g_source_remove(m_preload_source);
  // A window destroyed first has dropped its tick callbacks, which zeroed m_tick.
  if (m_tick) gtk_widget_remove_tick_callback(m_window, m_tick);
  for (auto& [key, d] : m_decoded) {
    if (d.surface) cairo_surface_destroy(d.surface);
  }
}

// The result points into the cache and holds until the cache is next emptied; adding entries does
// not move it. Scales are matched exactly, and a failure is not remembered, so the same key is
// tried afresh next time.
Result<const FigurePainter::Decoded*> FigurePainter::decoded(const std::string& key, double scale) {
  const auto at = m_decoded.find({key, scale});
  if (at != m_decoded.end()) return &at->second;
  if (m_decoded.size() >= kMaxDecoded) {
    // Another scale or another build's images: start again rather than grow.
    for (auto& [k, d] : m_decoded) {
      if (d.surface) cairo_surface_destroy(d.surface);
    }
    m_decoded.clear();
  }
  const std::optional<std::string> bytes = m_bytes_of(key);
  if (!bytes) return fail("no image " + key);
  int natural_w = 0;
  cairo_surface_t* full = decode_scaled(*bytes, scale, natural_w);
  if (!full) return fail("the image " + key + " cannot be decoded");
  // Cropped to its drawn pixels: most parts cover a small corner of the canvas.
  cairo_surface_flush(full);
  const int w = cairo_image_surface_get_width(full);
  const int h = cairo_image_surface_get_height(full);
  const int stride = cairo_image_surface_get_stride(full);
  const unsigned char* data = cairo_image_surface_get_data(full);
  // The box starts inside out, so the first drawn pixel sets all four edges. Drawn columns 10 to
  // 14 give x0 = 10, x1 = 14 and a width of 5; a fully transparent image leaves x1 at -1 and is
  // cached without a surface.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    // The stride counts bytes, so it is added before the cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  Decoded d;
  if (x1 >= x0) {
    const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
    d.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
    cairo_t* cr = cairo_create(d.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Shifted so that the pixel at (x0, y0) lands on the crop's (0, 0).
    cairo_set_source_surface(cr, full, -x0, -y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    d.x = x0;
    d.y = y0;
  }
  // The decoded size is the image's at `scale`, rounded: the rest of the scale is drawn.
  d.scale = natural_w > 0 ? static_cast<double>(w) / natural_w : scale;
  cairo_surface_destroy(full);
  // Cairo hands back a surface even when it fails; the error shows in its status.
  if (d.surface && cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(d.surface);
    return fail("the image " + key + " cannot be kept");
  }
  return &m_decoded.emplace(std::pair{key, scale}, d).first->second;
}

gboolean FigurePainter::decode_next(gpointer self) {
  auto* p = static_cast<FigurePainter*>(self);
  if (p->m_preload.empty()) {
    // Zeroed so that show can start a new source and the destructor does not remove one already
    // gone.
    p->m_preload_source = 0;
    return G_SOURCE_REMOVE;
  }
  const std::string key = std::move(p->m_preload.back());
  p->m_preload.pop_back();
  // An image that cannot be decoded fails the frame that draws it, not here.
  (void)p->decoded(key, p->m_preload_scale);
  return G_SOURCE_CONTINUE;
}

Result<> FigurePainter::show(FigureFrame frame) {
  // Every image is decoded before anything else changes, so a failure leaves the queue and the
  // preload list as they were.
  for (const FigureImage& image : frame.images) TRY(decoded(image.key, frame.scale));
  if (!frame.preload.empty()) {
    m_preload = std::move(frame.preload);
    // decode_next takes from the back, so the reversal keeps the page's order. A new list replaces
    // what was left of the last one, and a source already running carries on with it.
    std::reverse(m_preload.begin(), m_preload.end());
    m_preload_scale = frame.scale;
    if (!m_preload_source)
      m_preload_source = g_idle_add_full(G_PRIORITY_LOW, decode_next, this, nullptr);
  }
  // Measured before the push, which may replace the frame shown.
  const auto before = covered(m_queue.shown());
  if (m_queue.push(std::move(frame)) == FigureQueue::Took::kShown) {
    repaint(before);
  } else if (!m_tick) {
    // The destroy notice runs however the callback ends, by its own answer, by removal or with the
    // window, so m_tick is nonzero just while one is armed.
    m_tick = gtk_widget_add_tick_callback(m_window, on_tick, this, [](gpointer self) {
      static_cast<FigurePainter*>(self)->m_tick = 0;
    });
  }
  return {};
}

gboolean FigurePainter::on_tick(GtkWidget*, GdkFrameClock*, gpointer self) {
  auto* p = static_cast<FigurePainter*>(self);
  const auto before = p->covered(p->m_queue.shown());
  // With B and C waiting behind A, ticks change nothing until A is painted; the next one shows B,
  // and the one after B's paint shows C and ends the callback.
  if (p->m_queue.advance()) p->repaint(before);
  if (p->m_queue.waiting()) return G_SOURCE_CONTINUE;
  // The destroy notice zeroes m_tick.
  return G_SOURCE_REMOVE;
}

void FigurePainter::repaint(const std::array<double, 4>& before) {
  // Two separate calls, since a short-circuiting || would leave the new place unmarked whenever
  // the old one was marked.
  const bool old_drawn = invalidate(before);
  const bool new_drawn = invalidate(covered(m_queue.shown()));
  // No paint is coming for a frame that draws nowhere: what waits behind it need not wait.
  if (!old_drawn && !new_drawn) m_queue.painted();
}

// Decoded images and the preload list stay. A tick still armed finds nothing waiting and ends
// itself.
void FigurePainter::clear() {
  const auto before = covered(m_queue.shown());
  m_queue.clear();
  invalidate(before);
}

namespace {

// An image's matrix from its pre-scaled, cropped pixels to window device px.
cairo_matrix_t image_matrix(const std::array<double, 6>& m, double scale, int x, int y) {
  // Crop offset first, then the scale undone, then the frame's matrix. With a crop corner of (10,
  // 4), a scale of 0.5 and a plain move by (100, 50), pixel (0, 0) goes to (20, 8) and then to
  // (120, 58).
  cairo_matrix_t to_window;
  cairo_matrix_init(&to_window, m[0], m[1], m[2], m[3], m[4], m[5]);
  cairo_matrix_t from_pixels;
  cairo_matrix_init_scale(&from_pixels, 1 / scale, 1 / scale);
  cairo_matrix_translate(&from_pixels, x, y);
  cairo_matrix_t out;
  cairo_matrix_multiply(&out, &from_pixels, &to_window);
  return out;
}

// A matrix that cannot be inverted, such as one squashed to zero width, would put the cairo
// context into an error state and stop the images after it too.
bool drawable(const cairo_matrix_t& m) {
  const double det = m.xx * m.yy - m.xy * m.yx;
  return std::isfinite(det) && std::abs(det) > 1e-9;
}

}  // namespace

std::array<double, 4> FigurePainter::covered(const FigureFrame& frame) const {
  std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const FigureImage& image : frame.images) {
    const auto at = m_decoded.find({image.key, frame.scale});
    // The same test as in draw: an image painted there but skipped here would have no place marked
    // for it.
    if (at == m_decoded.end() || !at->second.surface || image.opacity <= 0) continue;
    const Decoded& d = at->second;
    const cairo_matrix_t m = image_matrix(image.matrix, d.scale, d.x, d.y);
    const auto b = transformed_bounds({m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}, 0, 0,
                                      cairo_image_surface_get_width(d.surface),
                                      cairo_image_surface_get_height(d.surface));
    box = {std::min(box[0], b[0]), std::min(box[1], b[1]), std::max(box[2], b[2]),
           std::max(box[3], b[3])};
  }
  return box;
}

bool FigurePainter::invalidate(const std::array<double, 4>& box) {
  // Negated so that a NaN edge counts as empty, as does the inside-out box of a frame that draws
  // nothing.
  if (!(box[0] < box[2] && box[1] < box[3])) return false;
  // At a factor of 2, edges 11 and 25 become 4 and 14: 5.5 rounded down less one, 12.5 rounded up
  // plus one. The clamps keep the values within what an int can hold.
  const double k = std::max(1, gtk_widget_get_scale_factor(m_window));
  // Logical px, outward, with a pixel for the filter's reach.
  const int x0 = static_cast<int>(std::floor(std::max(-1e6, box[0]) / k)) - 1;
  const int y0 = static_cast<int>(std::floor(std::max(-1e6, box[1]) / k)) - 1;
  const int x1 = static_cast<int>(std::ceil(std::min(1e6, box[2]) / k)) + 1;
  const int y1 = static_cast<int>(std::ceil(std::min(1e6, box[3]) / k)) + 1;
  gtk_widget_queue_draw_area(m_window, x0, y0, x1 - x0, y1 - y0);
  return true;
}

void FigurePainter::draw(cairo_t* cr) {
  // Any paint of the window after a frame's place was marked has painted that place.
  m_queue.painted();
  if (!showing()) return;
  const FigureFrame& frame = m_queue.shown();
  const double k = std::max(1, gtk_widget_get_scale_factor(m_window));
  cairo_save(cr);
  // The frame's matrices are in device px while `cr` is in logical ones: at a factor of 2, device
  // 120 becomes logical 60, which lands on device 120 again.
  cairo_scale(cr, 1 / k, 1 / k);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const FigureImage& image : frame.images) {
    const auto at = m_decoded.find({image.key, frame.scale});
    if (at == m_decoded.end() || !at->second.surface || image.opacity <= 0) continue;
    const Decoded& d = at->second;
    const cairo_matrix_t m = image_matrix(image.matrix, d.scale, d.x, d.y);
    if (!drawable(m)) continue;
    // Each image's matrix starts from the same base, not from the one before; later images paint
    // over earlier ones.
    cairo_save(cr);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, d.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    if (image.opacity >= 1) {
      cairo_paint(cr);
    } else {
      cairo_paint_with_alpha(cr, image.opacity);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace quillet::shell
