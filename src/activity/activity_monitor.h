#pragma once

// The system activity monitor: a poll thread ("quillet-system-activity") that tells every
// window when the user goes idle, comes back, locks or unlocks the screen, or types (with
// consent), and a key-press thread that runs only while typing detection does.
//
// Threads: `configure_activity_monitor` and `activity_snapshot` run on the main thread; the
// adapter's lock is held for a whole reconfiguration, and the poll thread never takes it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/activity_probe.h"
#include "runtime/clock.h"
#include "shell/app.h"

namespace quillet::activity {

inline constexpr const char* kHookFailed = "키보드 활동 감지를 시작하지 못했습니다.";
inline constexpr const char* kPollFailedPrefix = "시스템 활동 감지를 시작하지 못했습니다: ";

// Starts a named thread, or answers the system's error text.
using ThreadStarter =
    std::function<std::expected<std::thread, std::string>(const char* name, std::function<void()>)>;
ThreadStarter default_thread_starter();

// The key presses counted since the process started; wraps at 2^32, never reset, only ever
// compared with an earlier reading.
std::atomic<uint32_t>& key_down_counter();

// Tells a poll thread to end, waking it from its sleep.
class PollStop {
 public:
  void request();
  bool requested();
  // Sleeps for `d` or until a stop is requested; answers whether one was.
  bool wait_for(std::chrono::steady_clock::duration d);
  // What a stop also calls, to end a wait that is not this one (a probe's), at once when the stop
  // came first; cleared with an empty function. It runs under this object's lock, so once
  // cleared it is never called again.
  void set_waker(std::function<void()> wake);

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::function<void()> m_waker;
  bool m_stopped = false;
};

struct ActivitySnapshot {
  bool idle_lock_enabled = false;
  bool idle = false;
  bool locked = false;
};

struct ActivityConsentStatus {
  bool idle_lock = false;
  bool external_typing = false;
  std::optional<std::string> error;
};

nlohmann::ordered_json snapshot_json(const ActivitySnapshot& snapshot);
nlohmann::ordered_json consent_json(const ActivityConsentStatus& status);

class ActivityAdapter {
 public:
  explicit ActivityAdapter(std::shared_ptr<platform::ActivityPlatform> platform,
                           const Clock* clock = nullptr,
                           ThreadStarter start_thread = default_thread_starter());
  ~ActivityAdapter();
  ActivityAdapter(const ActivityAdapter&) = delete;
  ActivityAdapter& operator=(const ActivityAdapter&) = delete;

  std::mutex mutex;
  std::optional<std::thread> hook_thread;
  std::shared_ptr<platform::KeyboardHook> hook;  // the stop target of `hook_thread`
  std::shared_ptr<PollStop> poll_stop;
  std::optional<std::thread> poll_thread;
  bool idle_lock_enabled = false;
  bool external_typing_enabled = false;

  std::shared_ptr<platform::ActivityPlatform> platform;
  const Clock* clock;
  ThreadStarter start_thread;
  // How long a new key-press thread may take to report that it listens.
  std::chrono::milliseconds hook_start_timeout{2000};
};

ActivityConsentStatus configure_activity_monitor(shell::App& app, ActivityAdapter& adapter,
                                                 bool external_typing);
ActivitySnapshot activity_snapshot(ActivityAdapter& adapter);

// The poll thread's body: rounds on a 50 ms cadence, sleeping through those that cannot send
// anything (while the user is idle, until input comes, where the probe can tell), until a stop
// is requested.
void run_activity_poll_thread(shell::App& app, std::shared_ptr<platform::ActivityPlatform> platform,
                              const Clock& clock, std::shared_ptr<PollStop> stop, bool idle_lock,
                              bool external_typing);

}  // namespace quillet::activity
