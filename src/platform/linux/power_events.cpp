// logind's PrepareForSleep with a sleep delay inhibitor: the moment of a suspend is written into
// every subscribed cell before the inhibitor is let go and the machine sleeps.

#include "platform/power_events.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/linux/logind_bus.h"
#include "runtime/clock.h"
#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

using namespace linux_impl;

// Shared through shared_ptr by the event source, its subscriptions and the signal registration, so
// a handler on the bus thread finds it alive even while the source is being destroyed.
struct SleepState {
  explicit SleepState(const Clock& c) : clock(c) {}

  // Held by reference and read in the signal handler, so the clock must outlive the signal
  // registration.
  const Clock& clock;
  std::mutex mutex;
  std::vector<std::shared_ptr<SuspendCell>> cells;  // guarded by mutex
  int inhibitor_fd = -1;                            // bus thread only
  bool inhibitor_refused = false;                   // bus thread only
  guint subscription = 0;                           // bus thread only

  // Writes under the lock: once a Subscription's destructor has taken its cell out of the list, no
  // later suspend reaches that cell.
  void record(int64_t at) {
    std::lock_guard lock(mutex);
    for (const auto& cell : cells) record_suspend(*cell, at);
  }
};

// Runs at start and again after each resume, because the descriptor of the previous sleep was
// closed. One that is still held is kept, so a repeated resume signal does not leak it.
void take_inhibitor(GDBusConnection* bus, SleepState& state) {
  if (state.inhibitor_fd >= 0) return;
  glib::GObjectPtr<GUnixFDList> fds;
  glib::GErrorPtr error;
  const glib::GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kLogindName, kLogindPath, kLogindManager, "Inhibit",
      g_variant_new("(ssss)", "sleep", "Quillet", "Recording when the system goes to sleep",
                    "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, glib::out(fds),
      nullptr, glib::out(error)));
  if (reply == nullptr) {
    // Without the delay the signal still arrives, usually before the sleep; say it once.
    if (!state.inhibitor_refused)
      diagnostic(std::string("sleep delay inhibitor refused: ") + glib::message_of(error));
    // Is not reset, so a refusal on each later resume stays silent.
    state.inhibitor_refused = true;
    return;
  }
  // The reply carries an index into the descriptor list, not a descriptor. g_unix_fd_list_get
  // returns a duplicate that the state owns and must close, or -1 on failure, which reads as "not
  // held".
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (fds != nullptr) state.inhibitor_fd = g_unix_fd_list_get(fds.get(), index, nullptr);
}

// Closing the descriptor is what ends the delay for logind. The reset to -1 keeps a second call
// from closing a number the process has since reused.
void release_inhibitor(SleepState& state) {
  if (state.inhibitor_fd < 0) return;
  close(state.inhibitor_fd);
  state.inhibitor_fd = -1;
}

void on_prepare_for_sleep(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer data) {
  auto& state = **static_cast<std::shared_ptr<SleepState>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  if (starting) {
    // Without a clock reading nothing is recorded, but the inhibitor is still released, so the
    // sleep is not held up.
    if (auto now = state.clock.now_epoch_ms()) state.record(*now);
    release_inhibitor(state);
  } else {
    take_inhibitor(bus, state);
  }
}

// GLib calls this when it drops the signal registration. It deletes the registration's own
// shared_ptr; the state itself goes with its last holder.
void free_state_ref(gpointer data) { delete static_cast<std::shared_ptr<SleepState>*>(data); }

class Subscription final : public PowerSubscription {
 public:
  Subscription(std::shared_ptr<SleepState> state, std::shared_ptr<SuspendCell> cell)
      : m_state(std::move(state)), m_cell(std::move(cell)) {}
  ~Subscription() override {
    std::lock_guard lock(m_state->mutex);
    std::erase(m_state->cells, m_cell);
  }

 private:
  std::shared_ptr<SleepState> m_state;
  std::shared_ptr<SuspendCell> m_cell;
};

class LogindPowerEvents final : public PowerEvents {
 public:
  LogindPowerEvents(std::shared_ptr<LogindBus> bus, const Clock& clock)
      : m_bus(std::move(bus)), m_state(std::make_shared<SleepState>(clock)) {
    if (m_bus->connection() == nullptr) return;
    auto state = m_state;
    auto* connection = m_bus->connection();
    m_bus->run([state, connection] {
      // Subscribed before the inhibitor is taken, so that a delay is not held while no handler
      // exists to release it.
      state->subscription = g_dbus_connection_signal_subscribe(
          connection, kLogindName, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, new std::shared_ptr<SleepState>(state),
          free_state_ref);
      take_inhibitor(connection, *state);
    });
  }

  ~LogindPowerEvents() override {
    if (m_bus->connection() == nullptr) return;
    auto state = m_state;
    auto* connection = m_bus->connection();
    // The lambda captures the state and not `this`, so it does not depend on the object being
    // destroyed here.
    m_bus->run([state, connection] {
      if (state->subscription != 0)
        g_dbus_connection_signal_unsubscribe(connection, state->subscription);
      state->subscription = 0;
      release_inhibitor(*state);
    });
  }

  Result<std::unique_ptr<PowerSubscription>> subscribe(std::shared_ptr<SuspendCell> cell) override {
    if (m_bus->connection() == nullptr)
      return fail("logind PrepareForSleep unavailable: " + m_bus->failure());
    if (!cell) return fail("no suspend cell given");
    {
      std::lock_guard lock(m_state->mutex);
      // The list gets a copy and the Subscription the original; its destructor finds the entry
      // again by comparing pointers.
      m_state->cells.push_back(cell);
    }
    return std::make_unique<Subscription>(m_state, std::move(cell));
  }

 private:
  std::shared_ptr<LogindBus> m_bus;
  std::shared_ptr<SleepState> m_state;
};

}  // namespace

std::shared_ptr<PowerEvents> make_logind_power_events(const Clock& clock,
                                                      std::string system_bus_address) {
  return std::make_shared<LogindPowerEvents>(LogindBus::get(system_bus_address), clock);
}

}  // namespace quillet::platform
