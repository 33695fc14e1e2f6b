#include "shell/gtk/ordered_input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {

namespace {

using Kind = InputOrder::Kind;
using Event = glib::Handle<GdkEvent, gdk_event_free>;

// Key releases remembered per window to recognise one the view hands back.
constexpr size_t kRememberedReleases = 64;

// One window: every handler of its window and view gets its slot as data.
struct Slot {
  OrderedInput::Impl* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  guint bound = 0;
  // Key releases handed on, as a key press is recognised by the table of delivered keys.
  std::deque<KeyStamp> releases;

  void handed_release(const GdkEventKey* key) {
    releases.push_back({key->time, key->hardware_keycode});
    if (releases.size() > kRememberedReleases) releases.pop_front();
  }
};

}  // namespace

struct OrderedInput::Impl {
  std::shared_ptr<const DeliveredKeys> keys;
  InputOrder order;
  Ask ask;
  std::map<std::string, std::unique_ptr<Slot>, std::less<>> slots;
  std::map<uint64_t, Event> held;
  uint64_t next_id = 1;
  // Set while a held event is handed on: it passes the handlers that held it.
  int handing_over = 0;

  Impl(std::shared_ptr<const DeliveredKeys> k, Ask a)
      : keys(std::move(k)), order(*keys), ask(std::move(a)) {}

  Slot* find(std::string_view label) {
    auto it = slots.find(label);
    return it == slots.end() ? nullptr : it->second.get();
  }

  // True when the event is held (the handler stops it).
  bool take(Slot& slot, GdkEvent* event, Kind kind) {
    const uint64_t id = next_id++;
    if (order.arrive(slot.label, kind, id)) return false;
    held.emplace(id, Event(gdk_event_copy(event)));
    pump(slot.label);
    return true;
  }

  // Hands on what may go, asks the page for what the rest waits on, and keeps the bound. The
  // label is its own: a window destroyed by what is handed on takes its slot along.
  void pump(std::string label) {
    for (;;) {
      if (!find(label)) return;
      const std::optional<uint64_t> id = order.next(label);
      if (!id) break;
      auto it = held.find(*id);
      if (it == held.end()) continue;
      Event event = std::move(it->second);
      held.erase(it);
      // As GTK would have, with the event current (an input method's commit tells by it).
      ++handing_over;
      gtk_main_do_event(event.get());
      --handing_over;
      if (gdk_event_get_event_type(event.get()) == GDK_KEY_RELEASE) {
        if (Slot* slot = find(label)) slot->handed_release(&event.get()->key);
      }
    }
    Slot* slot = find(label);
    if (!slot) return;
    if (auto want = order.ask(label)) ask(label, *want);
    if (!order.holding(label)) {
      if (slot->bound) g_source_remove(std::exchange(slot->bound, 0));
    } else if (!slot->bound) {
      slot->bound = g_timeout_add(kBoundMs, on_bound, slot);
    }
  }

  void restart_bound(Slot& slot) {
    if (slot.bound) g_source_remove(std::exchange(slot.bound, 0));
  }

  static gboolean on_bound(gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    slot->bound = 0;
    const std::string label = slot->label;
    slot->owner->order.give_up(label);
    slot->owner->pump(label);
    return G_SOURCE_REMOVE;
  }

  void drop(Slot* slot) {
    auto it = slots.find(slot->label);
    if (it == slots.end() || it->second.get() != slot) return;
    if (slot->bound) g_source_remove(slot->bound);
    g_signal_handlers_disconnect_by_data(slot->window, slot);
    g_signal_handlers_disconnect_by_data(slot->view, slot);
    for (uint64_t id : order.forget(slot->label)) held.erase(id);
    slots.erase(it);
  }
};

namespace {

KeyStamp stamp_of(const GdkEventKey* key) { return {key->time, key->hardware_keycode}; }

// Connected before the window's own handler, which hands a key to the view.
gboolean on_window_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  OrderedInput::Impl& self = *slot->owner;
  if (self.handing_over) return FALSE;
  const KeyStamp stamp = stamp_of(key);
  if (key->type == GDK_KEY_PRESS) {
    // A key the page left unhandled comes back this way once more, on to the window.
    if (self.keys->handed(slot->label, stamp)) return FALSE;
    return self.take(*slot, reinterpret_cast<GdkEvent*>(key), Kind::kKey);
  }
  auto& releases = slot->releases;
  if (std::find(releases.begin(), releases.end(), stamp) != releases.end()) return FALSE;
  if (self.take(*slot, reinterpret_cast<GdkEvent*>(key), Kind::kOther)) return TRUE;
  slot->handed_release(key);
  return FALSE;
}

// Connected before the view's own handler.
gboolean on_view_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  OrderedInput::Impl& self = *slot->owner;
  if (self.handing_over) return FALSE;
  Kind kind = Kind::kOther;
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS: {
      // The first press of a double or triple click comes just before the one that tells of it,
      // and the view lets it pass unseen by the page: so does the count. Held, it would reach
      // the page on its own when handed on.
      const Event ahead(gdk_event_peek());
      const GdkEventType type = ahead ? gdk_event_get_event_type(ahead.get()) : GDK_NOTHING;
      if (type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS)
        return self.order.holding(slot->label) ? TRUE : FALSE;
      kind = Kind::kPress;
      break;
    }
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      kind = Kind::kPress;
      break;
    default:
      break;
  }
  return self.take(*slot, event, kind) ? TRUE : FALSE;
}

void on_view_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* slot = static_cast<Slot*>(data);
  const std::string label = slot->label;
  slot->owner->order.on_page_started(label);
  slot->owner->pump(label);
}

// Every view of the process reloads; until then nothing it is handed is seen.
void on_view_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  const std::string label = slot->label;
  slot->owner->order.give_up(label);
  slot->owner->pump(label);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  slot->owner->drop(slot);
}

}  // namespace

OrderedInput::OrderedInput(std::shared_ptr<const DeliveredKeys> keys, Ask ask)
    : m_impl(std::make_unique<Impl>(std::move(keys), std::move(ask))) {}

OrderedInput::~OrderedInput() {
  std::vector<Slot*> slots;
  for (auto& [_, slot] : m_impl->slots) slots.push_back(slot.get());
  for (Slot* slot : slots) m_impl->drop(slot);
}

void OrderedInput::attach(GtkWidget* window, WebKitWebView* view, std::string label) {
  if (Slot* old = m_impl->find(label)) m_impl->drop(old);
  auto slot = std::make_unique<Slot>();
  slot->owner = m_impl.get();
  slot->label = std::move(label);
  slot->window = window;
  slot->view = view;
  Slot* s = slot.get();
  m_impl->slots.emplace(s->label, std::move(slot));
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), s);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_window_key), s);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), s);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_pointer), s);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_view_pointer), s);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_view_pointer), s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_view_load), s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_view_gone), s);
}

void OrderedInput::on_handled(std::string_view label, InputOrder::Counts handled) {
  Slot* slot = m_impl->find(label);
  if (!slot) return;
  // Progress: the page is not stuck, and the bound starts again.
  if (m_impl->order.on_handled(label, handled)) m_impl->restart_bound(*slot);
  m_impl->pump(slot->label);
}

}  // namespace quillet::shell::gtk
