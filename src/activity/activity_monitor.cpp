/*
 * Runs up to two background threads for an adapter: a poll thread that turns probe readings and
 * the key count into app events, and an optional thread that pumps a keyboard hook with that same
 * counter. configure_activity_monitor stops both and starts them afresh under the adapter's mutex,
 * the hook first, because the poll thread is told at its start whether typing is watched. A
 * PollStop carries the request to end from the adapter to the poll loop. activity_snapshot answers
 * separately, through a probe of its own.
 */
#include "activity/activity_monitor.h"

#include <pthread.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <system_error>

#include "activity/poll_round.h"

namespace quillet::activity {
namespace {

using namespace std::chrono_literals;

// Callers hold the adapter's mutex through the join; the poll body captures no adapter, so it
// cannot be waiting for that mutex. A second call finds both fields empty and does nothing.
void stop_poll_thread(ActivityAdapter& a) {
  if (auto stop = std::exchange(a.poll_stop, nullptr)) stop->request();
  if (a.poll_thread) {
    if (a.poll_thread->joinable()) a.poll_thread->join();
    a.poll_thread.reset();
  }
}

void stop_hook_thread(ActivityAdapter& a) {
  // The quit must come before the join, which waits for pump() to return.
  if (auto hook = std::exchange(a.hook, nullptr)) hook->quit();
  if (a.hook_thread) {
    if (a.hook_thread->joinable()) a.hook_thread->join();
    a.hook_thread.reset();
  }
}

}  // namespace

void PollStop::request() {
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    // Called under the mutex, so set_waker({}) cannot return while the old waker is still running.
    // The waker itself must not call back into this PollStop.
    if (m_waker) m_waker();
  }
  m_wake.notify_all();
}

void PollStop::set_waker(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  m_waker = std::move(wake);
  // A stop that came first ends the first wait too.
  if (m_stopped && m_waker) m_waker();
}

bool PollStop::requested() {
  std::lock_guard lock(m_mutex);
  return m_stopped;
}

// Returns true once a stop is requested, at once if it came earlier. A zero or negative duration
// only checks the flag.
bool PollStop::wait_for(std::chrono::steady_clock::duration d) {
  std::unique_lock lock(m_mutex);
  return m_wake.wait_for(lock, d, [this] { return m_stopped; });
}

ThreadStarter default_thread_starter() {
  return
      [](const char* name, std::function<void()> body) -> std::expected<std::thread, std::string> {
        try {
          std::thread thread(std::move(body));
          if (name != nullptr) {
            // Linux thread names hold 15 bytes; naming is best effort.
            std::string short_name(name);
            // "quillet-system-activity" becomes "quillet-system-"; a longer name would be refused
            // whole, not cut.
            short_name.resize(std::min<size_t>(short_name.size(), 15));
            pthread_setname_np(thread.native_handle(), short_name.c_str());
          }
          return thread;
        } catch (const std::system_error& e) {
          return std::unexpected(std::string(e.what()));
        }
      };
}

// One count for the whole process, carried across reconfigurations, so each poll run takes the
// current value as its starting point.
std::atomic<uint32_t>& key_down_counter() {
  static std::atomic<uint32_t> counter{0};
  return counter;
}

nlohmann::ordered_json snapshot_json(const ActivitySnapshot& s) {
  return {{"idleLockEnabled", s.idle_lock_enabled}, {"idle", s.idle}, {"locked", s.locked}};
}

nlohmann::ordered_json consent_json(const ActivityConsentStatus& s) {
  return {{"idleLock", s.idle_lock},
          {"externalTyping", s.external_typing},
          {"error", s.error ? nlohmann::json(*s.error) : nlohmann::json(nullptr)}};
}

ActivityAdapter::ActivityAdapter(std::shared_ptr<platform::ActivityPlatform> platform_in,
                                 const Clock* clock_in, ThreadStarter start_thread_in)
    : platform(std::move(platform_in)),
      clock(clock_in ? clock_in : &SystemClock::instance()),
      start_thread(std::move(start_thread_in)) {}

// The monitor runs until the process ends; a destroyed adapter (tests) stops its threads first.
ActivityAdapter::~ActivityAdapter() {
  std::lock_guard lock(mutex);
  stop_poll_thread(*this);
  stop_hook_thread(*this);
}

ActivityConsentStatus configure_activity_monitor(shell::App& app, ActivityAdapter& a,
                                                 bool external_typing) {
  std::lock_guard lock(a.mutex);
  stop_poll_thread(a);
  stop_hook_thread(a);

  std::optional<std::string> error;
  bool typing = false;
  if (external_typing) {
    auto hook = a.platform->make_keyboard_hook();
    auto ready = std::make_shared<std::promise<bool>>();
    auto reported = ready->get_future();
    // The body shares ownership of the hook and the promise, so a late report still has somewhere
    // to go after this function has returned.
    auto body = [hook, ready] {
      if (!hook->install()) {
        ready->set_value(false);
        return;
      }
      ready->set_value(true);
      hook->pump(key_down_counter());
    };
    // Each branch below joins, detaches or stores a started thread, since destroying a joinable
    // std::thread terminates the process.
    auto started = a.start_thread(nullptr, std::move(body));
    if (!started) {
      error = kHookFailed;
    } else if (reported.wait_for(a.hook_start_timeout) != std::future_status::ready) {
      // A thread that never reports is told to stop and left to end on its own.
      hook->quit();
      started->detach();
      error = kHookFailed;
    } else if (!reported.get()) {
      started->join();
      error = kHookFailed;
    } else {
      a.hook_thread = std::move(*started);
      a.hook = hook;
      typing = true;
    }
  }

  // A new one for each run: a requested stop is not cleared, so a reused one would end the new
  // thread at once.
  auto stop = std::make_shared<PollStop>();
  auto platform = a.platform;
  const Clock* clock = a.clock;
  shell::App* app_ptr = &app;
  // The app and the clock are captured as plain pointers and must outlive the thread.
  auto body = [app_ptr, platform, clock, stop, typing] {
    run_activity_poll_thread(*app_ptr, platform, *clock, stop, true, typing);
  };
  auto poll = a.start_thread("quillet-system-activity", std::move(body));
  if (poll) {
    a.poll_stop = stop;
    a.poll_thread = std::move(*poll);
    a.idle_lock_enabled = true;
    a.external_typing_enabled = typing;
  } else {
    // The hook is of no use without the poll thread, so it goes too, and the poll's error replaces
    // an earlier hook error. A hook failure alone leaves polling on, with typing off.
    stop_hook_thread(a);
    error = kPollFailedPrefix + poll.error();
    a.idle_lock_enabled = false;
    a.external_typing_enabled = false;
  }

  if (!a.idle_lock_enabled) app.events().emit(kActive, nullptr);
  if (!a.external_typing_enabled) app.events().emit(kTypingStopped, nullptr);
  return ActivityConsentStatus{a.idle_lock_enabled, a.external_typing_enabled, error};
}

ActivitySnapshot activity_snapshot(ActivityAdapter& a) {
  bool enabled = false;
  std::shared_ptr<platform::ActivityPlatform> platform;
  {
    // Only the copies are made under the lock; the probe is opened and read after it, so a slow
    // probe does not hold up a reconfiguration.
    std::lock_guard lock(a.mutex);
    enabled = a.idle_lock_enabled;
    platform = a.platform;
  }
  if (!enabled) return {};
  auto probe = platform->open_probe();
  return ActivitySnapshot{true, no_recent_input(*probe), probe->locked()};
}

namespace {

void poll_until_stopped(shell::App& app, platform::ActivityProbe& probe, const Clock& clock,
                        PollStop& stop, const PollConfig& config) {
  PollState state = PollState::start(clock.steady_now(), key_down_counter().load(), probe);
  bool input_waits = true;
  for (;;) {
    const SteadyTime now = clock.steady_now();
    for (const char* event : poll_round(state, config, now, key_down_counter().load(), probe)) {
      app.events().emit(event, nullptr);
    }
    SteadyTime next = next_round_at(state, config, now);
    if (const auto until = input_wait_until(state, config, now); until && input_waits) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of 0 and does not end short of the deadline.
      // A deadline already past gives 0.
      const auto timeout =
          std::chrono::ceil<std::chrono::milliseconds>(*until - clock.steady_now());
      switch (probe.wait_while_idle(kIdleAfterMs, std::max(timeout, 0ms))) {
        case platform::InputWait::kInput:
          // The round that would have seen it, had every round run.
          next = round_seeing(now, clock.steady_now());
          break;
        case platform::InputWait::kTimeout:
          next = *until;
          break;
        case platform::InputWait::kUnsupported:
          // Remembered for the rest of the run: later rounds just sleep until next_round_at.
          input_waits = false;
          break;
      }
    }
    // The wait is measured from the round's start, as the rounds' own clock sees it.
    if (stop.wait_for(next - clock.steady_now())) return;
  }
}

}  // namespace

void run_activity_poll_thread(shell::App& app, std::shared_ptr<platform::ActivityPlatform> platform,
                              const Clock& clock, std::shared_ptr<PollStop> stop, bool idle_lock,
                              bool external_typing) {
  if (stop->requested()) return;
  auto probe = platform->open_probe();
  // The stop reaches the probe only while it lives.
  struct Waker {
    PollStop& stop;
    // Declared after the probe, so destroyed before it: the raw pointer is withdrawn while the
    // probe still exists.
    ~Waker() { stop.set_waker({}); }
  } waker{*stop};
  stop->set_waker([raw = probe.get()] { raw->wake(); });
  poll_until_stopped(app, *probe, clock, *stop, PollConfig{idle_lock, external_typing});
}

}  // namespace quillet::activity
