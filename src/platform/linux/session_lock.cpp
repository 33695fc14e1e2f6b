// logind's LockedHint of our session, cached from PropertiesChanged signals on the bus thread.

#include "platform/session_lock.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "platform/linux/logind_bus.h"
#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

using namespace linux_impl;
using glib::GVariantPtr;

constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// Written on the bus thread and read by whoever calls locked() or has_source(), hence the two
// atomics. `source` turns true with the first LockedHint value received and is not reset
// afterwards.
struct LockState {
  std::atomic<bool> locked{false};
  std::atomic<bool> source{false};
  std::string session_path;  // bus thread only
  guint subscription = 0;    // bus thread only
};

// Calls a logind method on the bus thread; null on failure.
GVariantPtr call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type) {
  // The call takes over the floating `args`. GLib treats a reply of another type than `reply_type`
  // as an error, so a non-null reply can be unpacked by its callers without a type check.
  return GVariantPtr(g_dbus_connection_call_sync(bus, kLogindName, path, interface, method, args,
                                                 G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                 kCallTimeoutMs, nullptr, nullptr));
}

std::optional<std::string> object_path_reply(const GVariantPtr& reply) {
  if (reply == nullptr) return std::nullopt;
  const gchar* path = nullptr;
  // "&o" only borrows the string from the reply, so it is copied before the reply can be freed.
  g_variant_get(reply.get(), "(&o)", &path);
  return std::string(path);
}

// The value of a ("v") property reply, or null.
GVariantPtr property_value(const GVariantPtr& reply) {
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // "v" yields a new reference to the inner value, which the returned pointer takes over.
  g_variant_get(reply.get(), "(v)", &value);
  return GVariantPtr(value);
}

// Our own session; outside any (a process started by a user service), the user's graphical one.
std::optional<std::string> find_session(GDBusConnection* bus) {
  // The most direct answer comes first: the session logind itself assigns to this pid. Each later
  // step runs only when the one before gave no path.
  if (auto path =
          object_path_reply(call(bus, kLogindPath, kLogindManager, "GetSessionByPID",
                                 g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)"))) {
    return path;
  }
  // A process outside the session may still have inherited its id in the environment. An empty
  // variable counts as unset.
  if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0') {
    if (auto path = object_path_reply(call(bus, kLogindPath, kLogindManager, "GetSession",
                                           g_variant_new("(s)", id), "(o)"))) {
      return path;
    }
  }
  auto user = object_path_reply(call(bus, kLogindPath, kLogindManager, "GetUser",
                                     g_variant_new("(u)", static_cast<guint32>(getuid())), "(o)"));
  if (!user) return std::nullopt;
  // The user's Display property is a pair of session id and object path. A path of "/" means that
  // the user has no graphical session, and the result stays empty.
  const GVariantPtr value =
      property_value(call(bus, user->c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.login1.User", "Display"), "(v)"));
  std::optional<std::string> out;
  if (value != nullptr && g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) {
    const gchar* id = nullptr;
    const gchar* path = nullptr;
    g_variant_get(value.get(), "(&s&o)", &id, &path);
    if (path != nullptr && std::string_view(path) != "/") out = path;
  }
  return out;
}

// Reads LockedHint afresh; a session without the property keeps the source off.
void read_locked_hint(GDBusConnection* bus, LockState& state) {
  const GVariantPtr value =
      property_value(call(bus, state.session_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kSessionInterface, "LockedHint"), "(v)"));
  // On a failed call or another type both flags keep their last values, so a failed reread does
  // not turn a locked session into an unlocked one.
  if (value != nullptr && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
    // Stored before `source`, so a reader that sees the source on also sees a value that was
    // really received and not the initial false.
    state.locked = g_variant_get_boolean(value.get()) != FALSE;
    state.source = true;
  }
}

// PropertiesChanged lists new values in a dictionary and, separately, the names of properties that
// changed without their value being sent. LockedHint is looked for in both.
void on_properties_changed(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                           const gchar*, GVariant* parameters, gpointer data) {
  auto& state = **static_cast<std::shared_ptr<LockState>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const gchar* interface = nullptr;
  GVariant* changed_raw = nullptr;
  GVariant* invalidated_raw = nullptr;
  // "&s" borrows the interface name, while each "@" hands out a reference of its own, which the
  // two wrappers below release.
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed_raw, &invalidated_raw);
  const GVariantPtr changed(changed_raw);
  const GVariantPtr invalidated(invalidated_raw);
  bool reread = false;
  if (const GVariantPtr hint(
          g_variant_lookup_value(changed.get(), "LockedHint", G_VARIANT_TYPE_BOOLEAN));
      hint != nullptr) {
    state.locked = g_variant_get_boolean(hint.get()) != FALSE;
    state.source = true;
  } else {
    GVariantIter iter;
    g_variant_iter_init(&iter, invalidated.get());
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) {
      // Only the name came, so the value has to be fetched with a call of its own after the loop.
      if (std::string_view(name) == "LockedHint") reread = true;
    }
  }
  if (reread) read_locked_hint(bus, state);
}

// Deletes the shared_ptr that the signal registration owned; GLib calls it once the registration
// is dropped.
void free_state_ref(gpointer data) { delete static_cast<std::shared_ptr<LockState>*>(data); }

class LogindSessionLock final : public SessionLock {
 public:
  explicit LogindSessionLock(std::shared_ptr<LogindBus> bus)
      : m_bus(std::move(bus)), m_state(std::make_shared<LockState>()) {
    // Without a connection the object stays usable but inert: locked() and has_source() both
    // answer false.
    if (m_bus->connection() == nullptr) {
      diagnostic("session lock source unavailable: " + m_bus->failure());
      return;
    }
    auto state = m_state;
    auto* connection = m_bus->connection();
    m_bus->run([state, connection] {
      auto path = find_session(connection);
      if (!path) {
        diagnostic("session lock source unavailable: no logind session for this process");
        return;
      }
      // The path is needed by the subscription as well as by each later reread, so it is kept in
      // the state.
      state->session_path = *path;
      // The session interface is passed as the first-argument filter, so property changes of other
      // interfaces on this object do not reach the handler.
      state->subscription = g_dbus_connection_signal_subscribe(
          connection, kLogindName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          state->session_path.c_str(), kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE,
          on_properties_changed, new std::shared_ptr<LockState>(state), free_state_ref);
      // Read after subscribing: a change between the two steps still arrives as a signal, whereas
      // reading first could miss it and leave the cached value stale.
      read_locked_hint(connection, *state);
    });
  }

  ~LogindSessionLock() override {
    if (m_bus->connection() == nullptr) return;
    auto state = m_state;
    auto* connection = m_bus->connection();
    // The subscription id belongs to the bus thread, so the unsubscribing is done there too; 0
    // means that no session was found and nothing was subscribed.
    m_bus->run([state, connection] {
      if (state->subscription != 0)
        g_dbus_connection_signal_unsubscribe(connection, state->subscription);
      state->subscription = 0;
    });
  }

  // An unknown state reads as unlocked; only has_source() tells the two apart.
  bool locked() const override { return m_state->source && m_state->locked; }
  bool has_source() const override { return m_state->source; }

 private:
  std::shared_ptr<LogindBus> m_bus;
  std::shared_ptr<LockState> m_state;
};

}  // namespace

std::shared_ptr<SessionLock> make_logind_session_lock(std::string system_bus_address) {
  return std::make_shared<LogindSessionLock>(LogindBus::get(system_bus_address));
}

}  // namespace quillet::platform
