#include <gtk/gtkx.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "runtime/diagnostics.h"
#include "shell/gtk/key_count.h"
#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

// A window's own page hears about its focus changes; it tells the other windows itself.
constexpr std::string_view kFocusInEvent = "shell:focus-in";
constexpr std::string_view kFocusOutEvent = "shell:focus-out";
// It also hears where it moved to ({x, y} in physical pixels) and its new scale ({scaleFactor}).
constexpr std::string_view kMovedEvent = "shell:moved";
constexpr std::string_view kScaleChangedEvent = "shell:scale-changed";
// Sent to a window alone when its page has taken over its close requests.
constexpr std::string_view kCloseRequestedEvent = "window:close-requested";

// ---- the window's signals: each gets its slot, and the slot its shell

// The window paints itself: clear where it is see-through, else the theme's background, which is
// what shows until the view's first frame (the toolkit's own would flash light).
// The shell paints Nello's figure on X11 when QUILLET_FIGURE_PAINTER=shell; otherwise his page
// draws him. Not yet the default: each picture waits for the shell's answer to the one before, and
// on a machine whose cores are all busy that round trip (~80 ms) paces his breathing below the
// page's own drawing.
bool can_paint_figure() {
  const char* painter = std::getenv("QUILLET_FIGURE_PAINTER");
  if (painter == nullptr || std::string_view(painter) != "shell") return false;
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  const GdkRGBA c = s->see_through ? kClear : theme_background(s->shell->theme);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  if (s->figure) s->figure->draw(cr);
  if (s->resting && resting_beneath(*s)) s->resting->draw(cr);
  return FALSE;
}

// A window manager that starts after the window has been shown takes it over by reparenting it
// into its frame and mapping it again: the frame is given the window's input shape then.
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if ((s->input_rects || s->click_through) && !s->priming)
    apply_input_shape(s->window, s->view, s->click_through, s->input_rects);
  return FALSE;
}

void on_map(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->mapped_once = true;
  // A window shown before its turn loads at once.
  s->shell->load_held_page(*s);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  Shell::Impl* shell = s->shell;
  WindowEvent ev{WindowEvent::Kind::kCloseRequested};
  if (shell->window_event_handler) shell->window_event_handler(s->label, ev);
  if (ev.prevent_close) return TRUE;
  if (s->page_handles_close && is_app_uri(webkit_web_view_get_uri(s->view))) {
    shell->emit_to(s->label, kCloseRequestedEvent, nullptr);
    return TRUE;
  }
  return FALSE;
}

void tell_focus(WindowSlot* s, WindowEvent::Kind kind, std::string_view page_event) {
  Shell::Impl* shell = s->shell;
  WindowEvent ev{kind};
  if (shell->window_event_handler) shell->window_event_handler(s->label, ev);
  shell->emit_to(s->label, page_event, nullptr);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  tell_focus(static_cast<WindowSlot*>(data), WindowEvent::Kind::kFocused, kFocusInEvent);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  tell_focus(static_cast<WindowSlot*>(data), WindowEvent::Kind::kUnfocused, kFocusOutEvent);
  return FALSE;
}

// A window's page follows where its window is, in physical pixels.
gboolean on_configure(GtkWidget* w, GdkEvent* event, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  // A window manager that has just taken the window over (it tells so with a configure event of
  // its own) copies the client's input shape to its frame only when told of a change: tell it.
  if (event->configure.send_event && s->input_rects && !s->priming)
    apply_input_shape(s->window, s->view, s->click_through, s->input_rects);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w), &x, &y);
  s->shell->tell_moved(*s, x, y);
  return FALSE;
}

void on_scale_changed(GObject* w, GParamSpec*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->emit_to(s->label, kScaleChangedEvent,
                    Json{{"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(w))}});
  // The reported parts cover other device pixels now.
  if (!s->priming) apply_input_shape(s->window, s->view, s->click_through, s->input_rects);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->on_destroyed(s);
}

// ---- the view's signals

// A page reading the clipboard (the async clipboard API) asks first: only our own pages in
// windows granted it may.
gboolean on_permission_request(WebKitWebView* v, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  auto* s = static_cast<WindowSlot*>(data);
  if (is_app_uri(webkit_web_view_get_uri(v)) &&
      s->shell->permissions.allows("clipboard.readText", s->label)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<WindowSlot*>(data)->window);
}

void on_web_process_terminated(WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer data) {
  // Every view shares the one web process: reload all of them once.
  Shell::Impl* shell = static_cast<WindowSlot*>(data)->shell;
  if (v != shell->first_view.get()) return;
  diagnostic("the web process ended; reloading every window");
  for (const auto& [_, other] : shell->slots) reload_past_guard(other->view);
}

// A page that loads anew (a reload after the web process ended) has not taken over yet: until it
// does, a close request closes the window as usual.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (event == WEBKIT_LOAD_STARTED) s->page_handles_close = false;
  if (event == WEBKIT_LOAD_COMMITTED) s->shell->delivered_keys->on_page_started(s->label);
  // A new page paints its own figure, or none.
  if (event == WEBKIT_LOAD_COMMITTED && s->figure) s->figure->clear();
  if (event == WEBKIT_LOAD_FINISHED && s->shell->roles.of(s->label).primed_unseen)
    s->shell->prime(*s);
}

// Nothing dragged in from another program (files above all) reaches a page: pages of the app never
// read local files. Drags that start in one of our own pages stay, so a page can use HTML drag and
// drop. The handlers run before the web view's own and stop the signal.
gboolean refuse_foreign_drag(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean refuse_foreign_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}
}  // namespace

// The window's own signals, which it may hear before it has its view.
void Shell::Impl::connect_window_signals(WindowSlot& s) {
  GtkWidget* window = s.window;
  if (roles.of(s.label).shows_figure && can_paint_figure()) {
    s.figure = std::make_unique<FigurePainter>(
        window, [impl = s.shell](std::string_view key) { return impl->assets.lookup(key); });
  }
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), &s);
  g_signal_connect(window, "map", G_CALLBACK(on_map), &s);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), &s);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &s);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &s);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &s);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &s);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), &s);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &s);
}

void Shell::Impl::connect_view_signals(WindowSlot& s) {
  GtkWidget* window = s.window;
  WebKitWebView* view = s.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &s);
  guard_view(view, &edit_menu_labels);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &s);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), &s);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &s);
  g_signal_connect(view, "drag-motion", G_CALLBACK(refuse_foreign_drag), &s);
  g_signal_connect(view, "drag-drop", G_CALLBACK(refuse_foreign_drop), &s);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), &s);
  count_delivered_keys(view, delivered_keys, s.label);
  if (ordered_input) ordered_input->attach(window, view, s.label);
  const WindowRole& role = roles.of(s.label);
  if (role.loads_first) g_signal_connect_after(view, "draw", G_CALLBACK(on_first_page_drawn), &s);
  if (role.primed_unseen)
    g_signal_connect_after(view, "draw", G_CALLBACK(on_primed_view_drawn), &s);
}

void Shell::Impl::on_destroyed(WindowSlot* slot) {
  if (early_slot.get() == slot) {
    // Closed before it had its view: the start windows make it again.
    g_signal_handlers_disconnect_by_data(slot->window, slot);
    early_slot.reset();
    return;
  }
  const std::string label = slot->label;
  const bool closing = slot->closing;
  auto it = slots.find(label);
  if (it == slots.end() || it->second.get() != slot) return;
  std::erase(order, label);
  delivered_keys->forget(label);
  std::unique_ptr<WindowSlot> keep = std::move(it->second);
  slots.erase(it);
  if (keep->reveal_limit) g_source_remove(keep->reveal_limit);
  if (keep->prime_check) g_source_remove(std::exchange(keep->prime_check, 0));
  // The view and its content manager can outlive the window by a reference held elsewhere; none
  // of their handlers may reach the slot once it is gone.
  g_signal_handlers_disconnect_by_data(keep->window, keep.get());
  g_signal_handlers_disconnect_by_data(keep->view, keep.get());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(keep->view),
                                       keep.get());
  if (keep->view == first_view.get()) {
    // Later views relate to a live view, so they keep sharing its web process.
    first_view.reset();
    for (const auto& other : order) {
      first_view = glib::ref_object(find(other)->view);
      break;
    }
  }
  if (!closing && window_event_handler) {
    WindowEvent ev{WindowEvent::Kind::kDestroyed};
    window_event_handler(label, ev);
  }
}

void Shell::Impl::tell_moved(WindowSlot& s, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(s.window);
  const Point at{x * scale, y * scale};
  if (s.last_position == at) return;
  s.last_position = at;
  emit_to(s.label, kMovedEvent, Json{{"x", at.x}, {"y", at.y}});
}

}  // namespace quillet::shell::gtk
