#pragma once

// Toasts over the session's notification service (org.freedesktop.Notifications), sent from the
// main loop with GIO's asynchronous call: `show` only queues and never waits, so a slow or hung
// service holds up no cycle, lock or connection of the caller. A call that gets no answer within
// kToastTimeout is dropped; while kMaxPendingToasts calls wait at once, further toasts are
// dropped rather than piling up behind a service that does not answer.
//
// Threads: `show` from any thread; everything else happens on the main thread.

#include <chrono>
#include <memory>
#include <string>

#include "runtime/main_thread.h"
#include "shell/app.h"

namespace quillet::shell::gtk {

inline constexpr std::chrono::milliseconds kToastTimeout{10'000};
inline constexpr int kMaxPendingToasts = 8;

class DbusNotifications final : public Notifications {
 public:
  // `app_name` names the sender to the service ("Quillet"). `main` must outlive this object.
  DbusNotifications(std::string app_name, MainThread& main);
  ~DbusNotifications() override;
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  // Queues the toast and answers at once; what the service does with it is not waited for.
  Result<> show(std::string_view title, std::string_view body) override;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  MainThread& m_main;
};

}  // namespace quillet::shell::gtk
