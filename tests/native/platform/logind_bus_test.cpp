// The logind sources against a stand-in logind on a private bus: the lock hint follows the
// session's property changes, and a suspend is recorded with the delay inhibitor let go and taken
// again on resume. Needs dbus-daemon; skipped without it. Waits only for bus delivery, with a
// bound.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/power_events.h"
#include "platform/session_lock.h"
#include "runtime/clock.h"
#include "support/eventually.h"
#include "support/test_database.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the daemon.
extern char** environ;

namespace quillet::platform {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// The reply to GetSessionByPID, the registered object and the change signal must all use this one
// path, or the client would watch a different object.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
// The order of the interfaces matters: serve takes the first for the manager object and the second
// for the session object.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>)";

// Polls `done` until it holds or two seconds passed: the bus delivers asynchronously.
// dbus-daemon on a socket in a temporary folder, and a stand-in logind served from its own thread.
class FakeLogind {
 public:
  // Starts the daemon, waits for its socket, then serves from a second thread and waits until that
  // has connected. If the daemon or the connection fails, m_bus stays null, and the tests take
  // that as the sign to skip.
  FakeLogind() {
    m_address = "unix:path=" + (m_folder / "bus").string();
    std::string address_arg = "--address=" + m_address;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", address_arg.c_str(), nullptr};
    // The call returns an error number when it fails. The id is set back to 0 so that the
    // destructor does not signal or wait for a process that was not started.
    if (posix_spawnp(&m_daemon, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      m_daemon = 0;
      return;
    }
    if (!eventually([&] { return std::filesystem::exists(m_folder / "bus"); })) return;
    // A private context keeps the bus callbacks on the serving thread, apart from the default
    // context.
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    std::atomic<bool> ready = false;
    m_thread = std::thread([this, &ready] {
      // Must come before serve: GDBus delivers the calls for an object to the context that was the
      // thread's default when the object was registered.
      g_main_context_push_thread_default(m_context);
      serve();
      // Set even when connecting failed, so the constructor need not sit out the time limit. The
      // atomic store also makes m_bus visible to the thread that reads it.
      ready = true;
      g_main_loop_run(m_loop);
      if (m_bus) g_object_unref(m_bus);
      g_main_context_pop_thread_default(m_context);
    });
    eventually([&] { return ready.load(); });
  }

  // The order matters: stop the loop, join the thread, and then free what the thread was using.
  // The daemon goes last, after its client has let go of the connection.
  ~FakeLogind() {
    if (m_loop) {
      GMainLoop* loop = m_loop;
      // The quit request is run by the loop itself, on its own thread.
      g_main_context_invoke(m_context, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
      m_thread.join();
      g_main_loop_unref(m_loop);
      g_main_context_unref(m_context);
    }
    if (m_inhibitor_read >= 0) close(m_inhibitor_read);
    if (m_daemon > 0) {
      kill(m_daemon, SIGTERM);
      // Collects the exit status, so that no zombie process is left behind.
      waitpid(m_daemon, nullptr, 0);
    }
  }

  bool running() const { return m_bus != nullptr; }
  const std::string& address() const { return m_address; }
  int inhibits() const { return m_inhibits; }
  // Whether the client has let go of the last inhibitor it was handed.
  bool inhibitor_released() const {
    // The client holds the write end of a pipe. Once its last copy is closed, the read end reports
    // a hang-up. The zero timeout makes this a check without waiting, and before the first
    // inhibitor the descriptor is -1, which poll ignores.
    pollfd p{m_inhibitor_read, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN)) != 0;
  }

  void set_locked(bool on) {
    on_bus([this, on] {
      // The value changes before the signal goes out, so a client that reads the property on
      // hearing the signal gets the new state.
      m_locked = on;
      GVariantBuilder changed;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(on));
      // The signal is broadcast. It carries the interface name, the changed values and a list of
      // invalidated names, which the null builder leaves empty.
      g_dbus_connection_emit_signal(m_bus, nullptr, kSessionPath, "org.freedesktop.DBus.Properties",
                                    "PropertiesChanged",
                                    g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr),
                                    nullptr);
    });
  }
  // True announces a suspend, false the resume.
  void prepare_for_sleep(bool starting) {
    on_bus([this, starting] {
      g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                    "PrepareForSleep", g_variant_new("(b)", starting), nullptr);
    });
  }

 private:
  // Runs a step on the bus thread and returns without waiting, so tests must poll for the effect.
  // Steps queued from one thread run in order. The function is moved to the heap because GLib
  // takes a plain pointer, and the last callback deletes it after the run.
  void on_bus(std::function<void()> step) {
    auto* boxed = new std::function<void()>(std::move(step));
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void serve() {
    // Both flags are needed to talk to a bus daemon: one to authenticate as the client, the other
    // to send the greeting that gives the connection its unique name.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    m_bus = g_dbus_connection_new_for_address_sync(m_address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!m_bus) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeLogind::method, &FakeLogind::property, nullptr, {}};
    g_dbus_connection_register_object(m_bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(m_bus, kSessionPath, node->interfaces[1], &vtable, this, nullptr, nullptr);
    // Each registration keeps its own reference to its interface, so the parsed tree can go.
    g_dbus_node_info_unref(node);
    // The name is claimed after the objects are registered. A client that finds the name can
    // therefore call them straight away.
    GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  // Serves both objects, but the session interface declares no methods. What is not
  // GetSessionByPID is therefore an Inhibit call.
  static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeLogind*>(data);
    if (std::string_view(name) == "GetSessionByPID") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    // One inhibitor is watched at a time, the latest; the read end of the one before is closed
    // here.
    if (self->m_inhibitor_read >= 0) close(self->m_inhibitor_read);
    self->m_inhibitor_read = fds[0];
    ++self->m_inhibits;
    // The list takes over the write end and closes it when freed. That leaves the client with the
    // copy that counts, and without this the pipe would not report the client's close. The 0 in
    // the reply is an index into this list, not a descriptor.
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
  }

  // The interface has one property, so the name need not be looked at.
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer data) {
    return g_variant_new_boolean(static_cast<FakeLogind*>(data)->m_locked);
  }

  // Declared first and so destroyed last, after the destructor has stopped the daemon whose socket
  // lies in this folder.
  testing::TempFolder m_folder;
  std::string m_address;
  pid_t m_daemon = 0;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::thread m_thread;
  // Starts as locked, so a source that reads the hint at start has to report true before any
  // signal arrives.
  std::atomic<bool> m_locked{true};
  // Counted on the bus thread and read by the test thread.
  std::atomic<int> m_inhibits{0};
  int m_inhibitor_read = -1;
};

TEST(LogindBus, TheLockHintFollowsTheSession) {
  FakeLogind logind;
  if (!logind.running()) GTEST_SKIP() << "dbus-daemon is not available";
  auto lock = make_logind_session_lock(logind.address());
  EXPECT_TRUE(lock->has_source());
  EXPECT_TRUE(lock->locked());  // read at start
  logind.set_locked(false);
  EXPECT_TRUE(eventually([&] { return !lock->locked(); }));
  logind.set_locked(true);
  EXPECT_TRUE(eventually([&] { return lock->locked(); }));
}

TEST(LogindBus, ASuspendIsRecordedAndTheInhibitorLetGoThenRetaken) {
  FakeLogind logind;
  if (!logind.running()) GTEST_SKIP() << "dbus-daemon is not available";
  // A clock that stands still makes the recorded time exact: the cell must hold 1234000.
  ManualClock clock(1'234'000);
  auto power = make_logind_power_events(clock, logind.address());
  auto cell = std::make_shared<SuspendCell>(0);
  auto subscription = power->subscribe(cell);
  ASSERT_TRUE(subscription.has_value()) << subscription.error().message;
  // The first inhibitor is already held when subscribe returns, so there is no wait here.
  EXPECT_EQ(logind.inhibits(), 1);
  EXPECT_FALSE(logind.inhibitor_released());

  logind.prepare_for_sleep(true);
  EXPECT_TRUE(eventually([&] { return cell->load() == 1'234'000; }));
  EXPECT_TRUE(eventually([&] { return logind.inhibitor_released(); }));
  // The first inhibitor was given up for the suspend. The resume must ask for a new one, which
  // brings the count to 2.
  logind.prepare_for_sleep(false);
  EXPECT_TRUE(eventually([&] { return logind.inhibits() == 2; }));

  // After the subscription ends, a late suspend no longer reaches the cell.
  subscription->reset();
  // Cleared after the subscription ended, so a late write would show as a value other than 0.
  cell->store(0);
  logind.prepare_for_sleep(true);
  logind.set_locked(false);  // a round trip through the bus thread before checking
  // The unlock was queued after the suspend on the same connection. When this new source reads
  // unlocked, the suspend signal has already been sent.
  auto lock = make_logind_session_lock(logind.address());
  EXPECT_TRUE(eventually([&] { return !lock->locked(); }));
  EXPECT_EQ(cell->load(), 0);
}

}  // namespace
}  // namespace quillet::platform
