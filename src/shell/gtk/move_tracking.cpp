#include "shell/gtk/move_tracking.h"

#include <gtk/gtk.h>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {
namespace {

constexpr guint kFrameMs = 16;

struct MoveTrack {
  glib::GObjectPtr<GtkWidget> window;
  glib::GObjectPtr<GdkDevice> pointer;
  std::function<void(int, int)> moved;
  // The outer position and the root origin of the window as the move began: the window manager
  // moves both by the same amount, and the origin is what the X server can be asked for.
  int start_x = 0, start_y = 0;
  int origin_x = 0, origin_y = 0;
  int last_x = 0, last_y = 0;
};

void free_track(gpointer data) { delete static_cast<MoveTrack*>(data); }

gboolean on_frame(gpointer data) {
  auto* t = static_cast<MoveTrack*>(data);
  GtkWidget* w = t->window.get();
  if (gtk_widget_in_destruction(w) || !gtk_widget_get_mapped(w)) return G_SOURCE_REMOVE;
  GdkWindow* g = gtk_widget_get_window(w);
  if (g == nullptr) return G_SOURCE_REMOVE;
  GdkModifierType mask{};
  gdk_window_get_device_position(g, t->pointer.get(), nullptr, nullptr, &mask);
  int ox = 0, oy = 0;
  gdk_window_get_origin(g, &ox, &oy);
  const int x = t->start_x + (ox - t->origin_x);
  const int y = t->start_y + (oy - t->origin_y);
  if (x != t->last_x || y != t->last_y) {
    t->last_x = x;
    t->last_y = y;
    t->moved(x, y);
  }
  return (mask & GDK_BUTTON1_MASK) != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void track_window_move(GtkWidget* window, GdkDevice* pointer,
                       std::function<void(int x, int y)> moved) {
  GdkWindow* g = gtk_widget_get_window(window);
  if (g == nullptr || pointer == nullptr) return;
  auto* t = new MoveTrack{glib::ref_object(window), glib::ref_object(pointer), std::move(moved)};
  gtk_window_get_position(GTK_WINDOW(window), &t->start_x, &t->start_y);
  gdk_window_get_origin(g, &t->origin_x, &t->origin_y);
  t->last_x = t->start_x;
  t->last_y = t->start_y;
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFrameMs, on_frame, t, free_track);
}

}  // namespace quillet::shell::gtk
