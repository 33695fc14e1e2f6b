#pragma once

// A private connection to the system bus with its own GLib main context and thread, shared by
// the logind sources (session lock, power events). Signal callbacks of subscriptions made on the
// bus thread run there, so nothing depends on the GTK main loop.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/glib_handles.h"

namespace quillet::platform::linux_impl {

inline constexpr const char* kLogindName = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
inline constexpr int kCallTimeoutMs = 2000;

class LogindBus {
 public:
  // The bus for this address (empty: the system bus), shared while anybody holds it.
  static std::shared_ptr<LogindBus> get(const std::string& address);
  ~LogindBus();
  LogindBus(const LogindBus&) = delete;
  LogindBus& operator=(const LogindBus&) = delete;

  // The connection, or null when the bus or logind cannot be reached (then `failure()` says why).
  GDBusConnection* connection() const { return m_connection.get(); }
  const std::string& failure() const { return m_failure; }

  // Runs `step` on the bus thread and waits for it (at most a few seconds). From the bus thread
  // itself it runs inline.
  void run(std::function<void()> step);
  // Queues `step` on the bus thread without waiting.
  void post(std::function<void()> step);

 private:
  explicit LogindBus(std::string address);
  void thread_main(std::string address, std::function<void()> started);

  glib::GMainContextPtr m_context;
  glib::GMainLoopPtr m_loop;
  glib::GObjectPtr<GDBusConnection> m_connection;
  std::string m_failure;
  std::thread m_thread;
  std::thread::id m_thread_id;
};

}  // namespace quillet::platform::linux_impl
