#include "shell/gtk/input_region.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// After the toolkit's headers: Xlib's macros (None, Bool, Status) would clash with theirs.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {
namespace {

bool has_shapes(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  int event_base = 0, error_base = 0;
  return XShapeQueryExtension(gdk_x11_display_get_xdisplay(display), &event_base, &error_base);
}

// A window manager's frame takes every click over its client unless it copies the client's
// input shape, which some (openbox) never do: the frame is given the client's shape, at the
// client's place in it, or its own whole shape back. Without a frame (no window manager) or
// shapes, nothing is done.
void shape_frame(GdkWindow* g, bool like_client) {
  if (!GDK_IS_X11_WINDOW(g) || !has_shapes(gdk_window_get_display(g))) return;
  GdkDisplay* display = gdk_window_get_display(g);
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const Window client = gdk_x11_window_get_xid(g);
  gdk_x11_display_error_trap_push(display);
  Window root = 0, parent = 0, frame = client;
  Window* children = nullptr;
  unsigned count = 0;
  // Up to the root's child that holds the client: the frame.
  for (Window w = client;;) {
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) {
      frame = w;
      break;
    }
    w = parent;
  }
  if (frame != client && like_client) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, client, frame, 0, 0, &x, &y, &child);
    XShapeCombineShape(dpy, frame, ShapeInput, x, y, client, ShapeInput, ShapeSet);
  } else if (frame != client) {
    XShapeCombineMask(dpy, frame, ShapeInput, 0, 0, None, ShapeSet);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

void apply_input_shape(GtkWidget* window, WebKitWebView* view, bool click_through,
                       const std::optional<std::vector<CssRect>>& rects) {
  GdkWindow* g = gtk_widget_get_window(window);
  if (g == nullptr) return;
  if (click_through) {
    const Handle<cairo_region_t, cairo_region_destroy> empty(cairo_region_create());
    gdk_window_input_shape_combine_region(g, empty.get(), 0, 0);
    shape_frame(g, true);
    return;
  }
  GdkDisplay* display = gdk_window_get_display(g);
  if (!rects || !GDK_IS_X11_WINDOW(g) || !has_shapes(display)) {
    gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
    shape_frame(g, false);
    return;
  }
  // GDK takes shapes in its own pixels, which at a scale of 2 cannot name an odd device pixel:
  // the shape goes to the X window in device pixels.
  const int scale = gdk_window_get_scale_factor(g);
  const double zoom = view != nullptr ? webkit_web_view_get_zoom_level(view) : 1.0;
  const std::vector<DeviceRect> region = device_input_region(
      *rects, scale * zoom, gdk_window_get_width(g) * scale, gdk_window_get_height(g) * scale);
  std::vector<XRectangle> xr;
  xr.reserve(region.size());
  for (const DeviceRect& r : region) {
    xr.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                            static_cast<unsigned short>(r.width),
                            static_cast<unsigned short>(r.height)});
  }
  // GDK keeps the shape it was last given and sets it again on later changes of the window: it
  // is given the region too, in its own pixels (widened to them), and then the exact one is set.
  const Handle<cairo_region_t, cairo_region_destroy> logical(cairo_region_create());
  for (const DeviceRect& r : region) {
    const int x0 = r.x / scale, y0 = r.y / scale;
    const cairo_rectangle_int_t cr{x0, y0, (r.x + r.width + scale - 1) / scale - x0,
                                   (r.y + r.height + scale - 1) / scale - y0};
    cairo_region_union_rectangle(logical.get(), &cr);
  }
  gdk_window_input_shape_combine_region(g, logical.get(), 0, 0);
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);
  XShapeCombineRectangles(dpy, gdk_x11_window_get_xid(g), ShapeInput, 0, 0, xr.data(),
                          static_cast<int>(xr.size()), ShapeSet, Unsorted);
  gdk_x11_display_error_trap_pop_ignored(display);
  shape_frame(g, true);
}

}  // namespace quillet::shell::gtk
