#include <gtk/gtkx.h>

#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

// A window move takes the pointer from the page before the button comes up, so the page never
// sees the release and takes its next press for a second button held down (no pointerdown).
// Once the button is up, the page is handed the release it missed.
struct MissedRelease {
  GObjectPtr<GtkWidget> view;
  GObjectPtr<GdkDevice> pointer;
};

void free_missed_release(gpointer data) { delete static_cast<MissedRelease*>(data); }

gboolean deliver_missed_release(gpointer data) {
  auto* missed = static_cast<MissedRelease*>(data);
  GtkWidget* view = missed->view.get();
  // The window may have been hidden or made again (a compositor change) since the move.
  if (!gtk_widget_get_realized(view) || !gtk_widget_get_mapped(view)) return G_SOURCE_REMOVE;
  GdkWindow* target = gtk_widget_get_window(view);
  if (target == nullptr) return G_SOURCE_REMOVE;
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(target, missed->pointer.get(), &x, &y, &mask);
  if ((mask & GDK_BUTTON1_MASK) != 0) return G_SOURCE_CONTINUE;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(target, &origin_x, &origin_y);
  const Handle<GdkEvent, gdk_event_free> release(gdk_event_new(GDK_BUTTON_RELEASE));
  GdkEventButton& button = release->button;
  button.window = GDK_WINDOW(g_object_ref(target));
  button.send_event = TRUE;
  button.time = GDK_CURRENT_TIME;
  button.x = x;
  button.y = y;
  button.x_root = origin_x + x;
  button.y_root = origin_y + y;
  button.state = static_cast<GdkModifierType>(mask | GDK_BUTTON1_MASK);
  button.button = 1;
  gdk_event_set_device(release.get(), missed->pointer.get());
  gtk_widget_event(view, release.get());
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<> Shell::Impl::show(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  if (s->priming) end_prime(*s, true);
  const bool hidden = !gtk_widget_get_visible(s->window);
  if (hidden) begin_reveal(*s);
  gtk_widget_show(s->window);
  if (hidden && s->reveal.pending()) await_drawing(*s);
  // Shown since it was made, with his resting picture: the page has drawn him now.
  if (!hidden) hand_over_resting_figure(*s);
  return {};
}

Result<> Shell::Impl::hide(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  cancel_reveal(*s);
  if (s->priming) end_prime(*s, false);
  drop_resting_figure(*s);
  gtk_widget_hide(s->window);
  return {};
}

Result<> Shell::Impl::set_focus(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  gtk_window_present_with_time(GTK_WINDOW(s->window), GDK_CURRENT_TIME);
  return {};
}

Result<> Shell::Impl::unminimize(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  gtk_window_deiconify(GTK_WINDOW(s->window));
  return {};
}

Result<> Shell::Impl::close(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  gtk_widget_destroy(s->window);
  return {};
}

Result<bool> Shell::Impl::is_visible(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  return gtk_widget_get_visible(s->window) && !s->priming;
}

Result<bool> Shell::Impl::is_minimized(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  GdkWindow* g = gtk_widget_get_window(s->window);
  return g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> Shell::Impl::is_focused(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(s->window)));
}

Result<Rect> Shell::Impl::outer_rect(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(s->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(s->window), &w, &h);
  return Rect{x, y, w, h};
}

Result<double> Shell::Impl::scale_factor(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  return static_cast<double>(gtk_widget_get_scale_factor(s->window));
}

Result<Point> Shell::Impl::cursor_position(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(s->window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = gtk_widget_get_scale_factor(s->window);
  return Point{x * scale, y * scale};
}

Result<> Shell::Impl::set_position(std::string_view label, Point at) {
  WindowSlot* s = TRY(need(label));
  // A panel placed while it is primed is about to be shown: hidden first, it is placed at once
  // (a shown window reports its old place until the move comes back) and stays there.
  if (s->priming) {
    s->prime_moved = false;
    end_prime(*s, false);
  }
  gtk_window_move(GTK_WINDOW(s->window), at.x, at.y);
  return {};
}

Result<> Shell::Impl::set_size(std::string_view label, Size size) {
  WindowSlot* s = TRY(need(label));
  apply_size(*s, size.width, size.height);
  return {};
}

Result<> Shell::Impl::set_title(std::string_view label, std::string_view title) {
  WindowSlot* s = TRY(need(label));
  gtk_window_set_title(GTK_WINDOW(s->window), std::string(title).c_str());
  return {};
}

Result<> Shell::Impl::set_always_on_top(std::string_view label, bool on) {
  WindowSlot* s = TRY(need(label));
  gtk_window_set_keep_above(GTK_WINDOW(s->window), on);
  return {};
}

Result<> Shell::Impl::set_ignore_cursor_events(std::string_view label, bool on) {
  WindowSlot* s = TRY(need(label));
  GdkWindow* g = gtk_widget_get_window(s->window);
  if (g == nullptr) {
    gtk_widget_realize(s->window);
    g = gtk_widget_get_window(s->window);
  }
  s->click_through = on;
  apply_input_shape(s->window, s->view, on, s->input_rects);
  if (roles.of(s->label).shows_figure && !s->priming)
    s->over_full_screen = set_over_full_screen(s->window, on, s->over_full_screen);
  return {};
}

Result<> Shell::Impl::set_focusable(std::string_view label, bool on) {
  WindowSlot* s = TRY(need(label));
  gtk_window_set_accept_focus(GTK_WINDOW(s->window), on);
  gtk_window_set_focus_on_map(GTK_WINDOW(s->window), on);
  return {};
}

Result<> Shell::Impl::set_resizable(std::string_view label, bool on) {
  WindowSlot* s = TRY(need(label));
  s->config.resizable = on;
  gtk_window_set_resizable(GTK_WINDOW(s->window), on);
  return {};
}

Result<> Shell::Impl::set_opacity(std::string_view label, uint8_t alpha) {
  WindowSlot* s = TRY(need(label));
  s->reveal.set_wanted(alpha / 255.0);
  gtk_widget_set_opacity(s->window, s->reveal.opacity());
  return {};
}

Result<> Shell::Impl::start_dragging(std::string_view label) {
  WindowSlot* s = TRY(need(label));
  GdkDisplay* display = gtk_widget_get_display(s->window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(s->window), 1, x, y, GDK_CURRENT_TIME);
  track_window_move(s->window, pointer, [this, label = s->label](int at_x, int at_y) {
    if (WindowSlot* moving = find(label)) tell_moved(*moving, at_x, at_y);
  });
  if (s->view != nullptr) {
    auto* missed =
        new MissedRelease{glib::ref_object(GTK_WIDGET(s->view)), glib::ref_object(pointer)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, 16, deliver_missed_release, missed, free_missed_release);
  }
  return {};
}

Result<Rect> Shell::Impl::work_area(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  GdkDisplay* display = gtk_widget_get_display(s->window);
  GdkWindow* g = gtk_widget_get_window(s->window);
  GdkMonitor* m =
      g ? gdk_display_get_monitor_at_window(display, g) : gdk_display_get_primary_monitor(display);
  if (m == nullptr) m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return fail("no monitor");
  GdkRectangle r;
  gdk_monitor_get_workarea(m, &r);
  return Rect{r.x, r.y, r.width, r.height};
}

Result<uint64_t> Shell::Impl::native_handle(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  GdkWindow* g = gtk_widget_get_window(s->window);
  // A window made hidden and never shown has no X window yet: it gets one, still unmapped, so
  // what is set on it by handle (the caption theme at start-up) is there once it is shown.
  if (g == nullptr) {
    gtk_widget_realize(s->window);
    g = gtk_widget_get_window(s->window);
  }
  if (g == nullptr || !GDK_IS_X11_WINDOW(g))
    return fail("window " + std::string(label) + " has no native handle");
  return static_cast<uint64_t>(gdk_x11_window_get_xid(g));
}

Result<bool> Shell::Impl::is_always_on_top(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  GdkWindow* g = gtk_widget_get_window(s->window);
  if (g == nullptr) return s->config.always_on_top;
  return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ABOVE) != 0 || s->config.always_on_top;
}

Result<bool> Shell::Impl::is_decorated(std::string_view label) const {
  WindowSlot* s = TRY(need(label));
  return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(s->window)));
}

void Shell::Impl::apply_size(WindowSlot& s, int width, int height) {
  // A window that the user cannot resize is as big as its content asks for, so the view
  // carries the size; otherwise the window's own size is set.
  // A window shown before it has its view (Nello's, with his resting picture) carries it itself.
  if (!s.config.resizable)
    gtk_widget_set_size_request(s.view ? GTK_WIDGET(s.view) : s.window, width, height);
  gtk_window_resize(GTK_WINDOW(s.window), width, height);
}

}  // namespace quillet::shell::gtk
