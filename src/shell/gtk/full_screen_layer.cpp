#include "shell/gtk/full_screen_layer.h"

#include <gtk/gtk.h>
// After the toolkit's headers: Xlib's macros would clash with theirs.
#include <gdk/gdkx.h>

namespace quillet::shell::gtk {

bool set_over_full_screen(GtkWidget* window, bool on, bool was_on) {
  GdkWindow* g = gtk_widget_get_window(window);
  if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return was_on;
  GdkScreen* screen = gdk_window_get_screen(g);
  const bool managed_desktop =
      gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE"));
  if (on == was_on || (on && !managed_desktop)) return was_on;
  // The attribute counts from the next map: the window goes away for that moment, where it was.
  const bool shown = gtk_widget_get_mapped(window);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  if (shown) gtk_widget_hide(window);
  gdk_window_set_override_redirect(g, on);
  gtk_window_move(GTK_WINDOW(window), x, y);
  if (shown) {
    gtk_widget_show(window);
    if (on) gdk_window_raise(g);
  }
  return on;
}

}  // namespace quillet::shell::gtk
