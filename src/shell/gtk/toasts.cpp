/*
 * Shows desktop notifications by handing each toast to the main thread and calling the session bus
 * from there without blocking. The first toast starts the bus connection and waits in a queue;
 * once connected, queued and later toasts go straight out as Notify calls. Each asynchronous step
 * carries its own heap-allocated shared pointer to the state, which its callback frees.
 */
#include "shell/gtk/toasts.h"

#include <gio/gio.h>

#include <deque>
#include <utility>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Toast {
  std::string title;
  std::string body;
};

}  // namespace

// Main thread only, but shared with the calls in flight: a late answer finds it alive.
struct DbusNotifications::State {
  std::string app_name;
  glib::GObjectPtr<GDBusConnection> bus;
  bool connecting = false;
  std::deque<Toast> waiting_for_bus;
  int pending = 0;
};

namespace {

using StatePtr = std::shared_ptr<DbusNotifications::State>;

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StatePtr> state(static_cast<StatePtr*>(data));
  // A refused or timed-out toast is dropped: it never fails what it announces.
  glib::GErrorPtr error;
  const glib::GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
  // Counts down on failure as well as success; otherwise eight failed calls would fill the limit
  // and block every later toast.
  --(*state)->pending;
}

void send(const StatePtr& state, const Toast& toast) {
  if (state->pending >= kMaxPendingToasts) return;
  ++state->pending;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The call consumes both empty builders, so neither needs clearing. Id 0 replaces no earlier
  // toast, and -1 leaves the display time to the service.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", state->app_name.c_str(), 0u, "", toast.title.c_str(),
                    toast.body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(state->bus.get(), kService, kPath, kService, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         static_cast<gint>(kToastTimeout.count()), nullptr, on_reply,
                         new StatePtr(state));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StatePtr> holder(static_cast<StatePtr*>(data));
  const StatePtr& state = *holder;
  // Without a session bus there is nobody to show them to; the next toast tries again.
  glib::GErrorPtr error;
  state->bus.reset(g_bus_get_finish(result, glib::out(error)));
  state->connecting = false;
  // Emptied before the null check, so a failed connection drops these toasts instead of holding
  // them for the next attempt.
  std::deque<Toast> queued = std::exchange(state->waiting_for_bus, {});
  if (state->bus == nullptr) return;
  // Nothing is pending before the first connection, so a full queue of 8 fits the limit of 8
  // exactly.
  for (const Toast& toast : queued) send(state, toast);
}

void show_on_main(const StatePtr& state, Toast toast) {
  if (state->bus != nullptr) {
    send(state, toast);
    return;
  }
  if (state->waiting_for_bus.size() < static_cast<size_t>(kMaxPendingToasts)) {
    state->waiting_for_bus.push_back(std::move(toast));
  }
  // Toasts arriving during a connection attempt share it, so only one on_bus is outstanding.
  if (state->connecting) return;
  state->connecting = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new StatePtr(state));
}

}  // namespace

DbusNotifications::DbusNotifications(std::string app_name, MainThread& main)
    : m_state(std::make_shared<State>()), m_main(main) {
  m_state->app_name = std::move(app_name);
}

DbusNotifications::~DbusNotifications() = default;

Result<> DbusNotifications::show(std::string_view title, std::string_view body) {
  // Copies the text, since the views may not outlast this call, and captures the state rather than
  // `this`, so the task can run after the object is gone.
  m_main.post([state = m_state, toast = Toast{std::string(title), std::string(body)}]() mutable {
    show_on_main(state, std::move(toast));
  });
  return {};
}

}  // namespace quillet::shell::gtk
