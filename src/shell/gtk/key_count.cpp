#include "shell/gtk/key_count.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {
namespace {

struct KeyCount {
  std::shared_ptr<DeliveredKeys> table;
  std::string label;
};

void free_key_count(gpointer data, GClosure*) { delete static_cast<KeyCount*>(data); }

// Connected before the view's own handler, so every press the view takes is seen, whatever the
// page does with it.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* count = static_cast<KeyCount*>(data);
  count->table->on_key_press(count->label, {event->time, event->hardware_keycode});
  return FALSE;
}

void on_committed(WebKitInputMethodContext*, const char*, gpointer data) {
  auto* count = static_cast<KeyCount*>(data);
  const glib::Handle<GdkEvent, gdk_event_free> current(gtk_get_current_event());
  const bool in_key = current && gdk_event_get_event_type(current.get()) == GDK_KEY_PRESS;
  count->table->on_commit(
      count->label, in_key ? DeliveredKeys::During::kKeyPress : DeliveredKeys::During::kNothing);
}

}  // namespace

void count_delivered_keys(WebKitWebView* view, std::shared_ptr<DeliveredKeys> table,
                          std::string label) {
  g_signal_connect_data(view, "key-press-event", G_CALLBACK(on_key_press),
                        new KeyCount{table, label}, free_key_count, GConnectFlags{});
  // The view's own input method (the desktop's, through GTK) commits there; an application's
  // context set later would be its own to count.
  if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view)) {
    g_signal_connect_data(im, "committed", G_CALLBACK(on_committed),
                          new KeyCount{std::move(table), std::move(label)}, free_key_count,
                          GConnectFlags{});
  }
}

}  // namespace quillet::shell::gtk
