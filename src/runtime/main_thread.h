#pragma once

// The main (UI) thread as a seam. GTK and WebKit are called only there; workers reach it by
// posting closures. The shell provides the GLib implementation; `ManualMainThread` is for tests.

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillet {

inline constexpr const char* kMainChannelClosed = "channel closed";

class MainThread {
 public:
  using Step = std::move_only_function<void()>;
  virtual ~MainThread() = default;

  // Queues `step` to run on the main thread; never runs it inline and never waits. A step that
  // is destroyed without running (the loop ended) is simply dropped.
  virtual void post(Step step) = 0;
  // Whether the calling thread is the main thread.
  [[nodiscard]] virtual bool is_current() const = 0;
  // Runs `tick` on the main thread every `period` (the first time one period from now) until it
  // answers false or the loop ends. False when this main thread has no timers of its own; the
  // caller then paces itself.
  using Tick = std::move_only_function<bool()>;
  virtual bool every(std::chrono::milliseconds /*period*/, Tick /*tick*/) { return false; }
  // Runs `tick` on the main thread whenever `fd` has something to read, until it answers false or
  // the loop ends; the tick must read what is there. False when this main thread cannot watch a
  // descriptor.
  virtual bool when_readable(int /*fd*/, Tick /*tick*/) { return false; }
};

// A main thread for tests: steps queue until the test runs or drops them. The thread that
// created it counts as the main thread.
class ManualMainThread final : public MainThread {
 public:
  ManualMainThread() : m_id(std::this_thread::get_id()) {}

  void post(Step step) override {
    std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
  }
  bool is_current() const override { return std::this_thread::get_id() == m_id; }

  // Runs the queued steps (and any they queue) and answers how many ran.
  size_t run_pending() {
    size_t ran = 0;
    for (;;) {
      Step step;
      {
        std::lock_guard lock(m_mutex);
        if (m_steps.empty()) return ran;
        step = std::move(m_steps.front());
        m_steps.pop_front();
      }
      step();
      ++ran;
    }
  }
  // Destroys the queued steps without running them, as a loop that ended would.
  void drop_pending() {
    std::deque<Step> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_steps);
  }
  size_t pending() const {
    std::lock_guard lock(m_mutex);
    return m_steps.size();
  }

  // With `keeps_timers` set, `every` and `when_readable` are taken and held for the test to fire;
  // otherwise this main thread has neither, as the defaults say.
  bool keeps_timers = false;
  struct Timer {
    std::chrono::milliseconds period{0};
    int fd = -1;  // a descriptor's watch when not -1
    Tick tick;
  };
  bool every(std::chrono::milliseconds period, Tick tick) override {
    if (!keeps_timers) return false;
    m_timers.push_back(Timer{period, -1, std::move(tick)});
    return true;
  }
  bool when_readable(int fd, Tick tick) override {
    if (!keeps_timers) return false;
    m_timers.push_back(Timer{std::chrono::milliseconds(0), fd, std::move(tick)});
    return true;
  }
  // The periods of the timers still running.
  std::vector<std::chrono::milliseconds> timer_periods() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& t : m_timers)
      if (t.fd == -1) out.push_back(t.period);
    return out;
  }
  // Fires every running timer once (or every watch of `fd`), dropping those that answer false.
  void fire_timers() {
    fire([](const Timer& t) { return t.fd == -1; });
  }
  void fire_readable(int fd) {
    fire([fd](const Timer& t) { return t.fd == fd; });
  }

 private:
  template <class Which>
  void fire(Which which) {
    // A tick may start timers of its own: those wait for the next firing.
    std::deque<Timer> now;
    now.swap(m_timers);
    for (auto& t : now) {
      if (which(t) && !t.tick()) continue;
      m_timers.push_back(std::move(t));
    }
  }

  std::thread::id m_id;
  mutable std::mutex m_mutex;
  std::deque<Step> m_steps;
  std::deque<Timer> m_timers;
};

}  // namespace quillet
