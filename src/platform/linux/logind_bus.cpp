/*
 * Keeps a D-Bus connection on a thread of its own, which runs a private GLib main context. The
 * constructor waits until thread_main has connected or failed, so the connection and failure text
 * are settled before a caller can read them. After that, work reaches the thread through run() and
 * post(), and the destructor posts the quit and joins.
 */
#include "platform/linux/logind_bus.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>

namespace quillet::platform::linux_impl {

std::shared_ptr<LogindBus> LogindBus::get(const std::string& address) {
  static std::mutex mutex;
  // Weak entries let a bus end with its last holder; an expired entry is replaced at the next
  // request.
  static std::map<std::string, std::weak_ptr<LogindBus>> buses;
  // Held while a new bus connects, so two callers with one address cannot create two buses, but
  // callers for other addresses wait too.
  std::lock_guard lock(mutex);
  if (auto existing = buses[address].lock()) return existing;
  std::shared_ptr<LogindBus> bus(new LogindBus(address));
  buses[address] = bus;
  return bus;
}

LogindBus::LogindBus(std::string address) {
  m_context.reset(g_main_context_new());
  m_loop.reset(g_main_loop_new(m_context.get(), FALSE));
  std::promise<void> started;
  auto ready = started.get_future();
  m_thread = std::thread([this, address = std::move(address), &started]() mutable {
    thread_main(std::move(address), [&started] { started.set_value(); });
  });
  ready.wait();
}

LogindBus::~LogindBus() {
  // Quitting from inside the loop: a quit that came before the loop started running would be lost.
  GMainLoop* loop = m_loop.get();
  post([loop] { g_main_loop_quit(loop); });
  if (m_thread.joinable()) m_thread.join();
}

void LogindBus::thread_main(std::string address, std::function<void()> started) {
  m_thread_id = std::this_thread::get_id();
  // Must come before the connection and its subscriptions are made: GLib delivers signals to the
  // context that is the thread's default at subscription time.
  g_main_context_push_thread_default(m_context.get());
  glib::GErrorPtr error;
  glib::GCharPtr bus_address(address.empty() ? g_dbus_address_get_for_bus_sync(
                                                   G_BUS_TYPE_SYSTEM, nullptr, glib::out(error))
                                             : g_strdup(address.c_str()));
  if (bus_address == nullptr) {
    m_failure = std::string("system bus address unknown: ") + glib::message_of(error);
  } else {
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    m_connection.reset(g_dbus_connection_new_for_address_sync(bus_address.get(), flags, nullptr,
                                                              nullptr, glib::out(error)));
    if (m_connection == nullptr) {
      m_failure = std::string("system bus unreachable: ") + glib::message_of(error);
    } else {
      g_dbus_connection_set_exit_on_close(m_connection.get(), FALSE);
      // A reachable bus is not enough. The bus answers with an error when nobody owns the logind
      // name, and the connection is then dropped so that callers see null.
      const glib::GVariantPtr owner(g_dbus_connection_call_sync(
          m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kLogindName),
          G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
          glib::out(error)));
      if (owner == nullptr) {
        m_failure = std::string("logind is not running: ") + glib::message_of(error);
        m_connection.reset();
      }
    }
  }
  // Reached on success and failure alike; otherwise the constructor would wait forever.
  started();
  g_main_loop_run(m_loop.get());
  // Closing the connection drops every signal subscription and frees their callback data.
  if (m_connection != nullptr) {
    g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    m_connection.reset();
  }
  // Dispatches what is still ready after the quit, without blocking, so that pending callbacks and
  // clean-up are not left behind.
  while (g_main_context_iteration(m_context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(m_context.get());
}

namespace {

// One queued step, owned by its GLib source and deleted through free_invocation. `done` is null
// when nobody waits.
struct Invocation {
  std::function<void()> step;
  std::shared_ptr<std::promise<void>> done;
};

gboolean run_invocation(gpointer data) {
  auto* invocation = static_cast<Invocation*>(data);
  invocation->step();
  if (invocation->done) invocation->done->set_value();
  return G_SOURCE_REMOVE;
}

void free_invocation(gpointer data) { delete static_cast<Invocation*>(data); }

}  // namespace

void LogindBus::run(std::function<void()> step) {
  // Waiting here for a step queued on this same thread would block until the timeout.
  if (std::this_thread::get_id() == m_thread_id) {
    step();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  g_main_context_invoke_full(m_context.get(), G_PRIORITY_DEFAULT, run_invocation,
                             new Invocation{std::move(step), done}, free_invocation);
  // The wait can give up before the step has run, and the step may still run later. The promise is
  // shared for that reason, and whatever the step captures must remain valid after this returns.
  finished.wait_for(std::chrono::seconds(5));
}

void LogindBus::post(std::function<void()> step) {
  // When called on the bus thread while its loop runs, GLib executes the step at once instead of
  // queueing it.
  g_main_context_invoke_full(m_context.get(), G_PRIORITY_DEFAULT, run_invocation,
                             new Invocation{std::move(step), nullptr}, free_invocation);
}

}  // namespace quillet::platform::linux_impl
