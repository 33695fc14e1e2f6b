// logind's PrepareForShutdown with a shutdown delay inhibitor: logind waits for the program's
// exit saves before it goes on.

#include "platform/shutdown_events.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>

#include "platform/linux/logind_bus.h"
#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

using namespace linux_impl;

// Made anew for each subscribe call and shared by the Subscription and the signal registration, so
// each subscriber has its own callback and inhibitor.
struct ShutdownState {
  std::mutex mutex;
  std::function<void()> on_shutdown;  // guarded by mutex; empty once unsubscribed
  guint subscription = 0;             // bus thread only
  int inhibitor_fd = -1;              // bus thread only

  // Copies the callback under the lock and calls it after the release, so a callback that leads to
  // code taking the same mutex, as the Subscription destructor does, does not deadlock on it.
  // Clearing on_shutdown therefore stops later notices, but not one that has already made its
  // copy.
  void notify() {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      callback = on_shutdown;
    }
    if (callback) callback();
  }
};

// Called once per subscription, when it is set up; a refusal is reported and not tried again.
void take_inhibitor(GDBusConnection* bus, ShutdownState& state) {
  if (state.inhibitor_fd >= 0) return;
  glib::GObjectPtr<GUnixFDList> fds;
  glib::GErrorPtr error;
  const glib::GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kLogindName, kLogindPath, kLogindManager, "Inhibit",
      g_variant_new("(ssss)", "shutdown", "Quillet",
                    "Saving memos, the focus stage and the windows", "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, glib::out(fds),
      nullptr, glib::out(error)));
  if (reply == nullptr) {
    // The notice still comes; logind just does not wait for the saves.
    diagnostic(std::string("shutdown delay inhibitor refused: ") + glib::message_of(error));
    return;
  }
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  // The list keeps its own descriptor and gives out a duplicate, which the state must close.
  // Logind's delay ends only when no copy is left open.
  if (fds != nullptr) state.inhibitor_fd = g_unix_fd_list_get(fds.get(), index, nullptr);
}

// The flag is true before a shutdown and false when it is over or called off; only true is passed
// on. The inhibitor is not released here: it stays held until the Subscription is destroyed or the
// process ends, which gives the saves their time, up to logind's own limit.
void on_prepare_for_shutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, gpointer data) {
  auto& state = **static_cast<std::shared_ptr<ShutdownState>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  // Runs the subscriber's callback on the thread that delivers the signal, the bus thread.
  if (starting) state.notify();
}

void free_state_ref(gpointer data) { delete static_cast<std::shared_ptr<ShutdownState>*>(data); }

class Subscription final : public ShutdownSubscription {
 public:
  Subscription(std::shared_ptr<LogindBus> bus, std::shared_ptr<ShutdownState> state)
      : m_bus(std::move(bus)), m_state(std::move(state)) {}
  // The callback is cleared first, on the calling thread, so a signal handled before the bus
  // thread gets to unsubscribe finds nothing to call. Closing the descriptor afterwards lets a
  // waiting shutdown go on.
  ~Subscription() override {
    {
      std::lock_guard lock(m_state->mutex);
      m_state->on_shutdown = nullptr;
    }
    auto state = m_state;
    auto* connection = m_bus->connection();
    m_bus->run([state, connection] {
      if (state->subscription != 0)
        g_dbus_connection_signal_unsubscribe(connection, state->subscription);
      state->subscription = 0;
      if (state->inhibitor_fd >= 0) close(state->inhibitor_fd);
      state->inhibitor_fd = -1;
    });
  }

 private:
  std::shared_ptr<LogindBus> m_bus;
  std::shared_ptr<ShutdownState> m_state;
};

class LogindShutdownEvents final : public ShutdownEvents {
 public:
  explicit LogindShutdownEvents(std::shared_ptr<LogindBus> bus) : m_bus(std::move(bus)) {}

  Result<std::unique_ptr<ShutdownSubscription>> subscribe(
      std::function<void()> on_shutdown) override {
    if (m_bus->connection() == nullptr)
      return fail("logind PrepareForShutdown unavailable: " + m_bus->failure());
    auto state = std::make_shared<ShutdownState>();
    // Needs no lock, as no other thread knows the state yet.
    state->on_shutdown = std::move(on_shutdown);
    auto* connection = m_bus->connection();
    m_bus->run([state, connection] {
      // The handler is in place before the inhibitor is taken, so logind is not made to wait for a
      // program that would miss the notice.
      state->subscription = g_dbus_connection_signal_subscribe(
          connection, kLogindName, kLogindManager, "PrepareForShutdown", kLogindPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_shutdown,
          new std::shared_ptr<ShutdownState>(state), free_state_ref);
      take_inhibitor(connection, *state);
    });
    return std::make_unique<Subscription>(m_bus, std::move(state));
  }

 private:
  std::shared_ptr<LogindBus> m_bus;
};

}  // namespace

std::shared_ptr<ShutdownEvents> make_logind_shutdown_events(std::string system_bus_address) {
  return std::make_shared<LogindShutdownEvents>(LogindBus::get(system_bus_address));
}

}  // namespace quillet::platform
