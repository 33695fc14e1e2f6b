#pragma once

// A desktop for activity tests: idle time, cursor and lock set by hand, and a keyboard hook
// that installs or fails as told and counts the presses the test makes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/activity_probe.h"

namespace quillet::platform::fake {

struct FakeDesktop {
  std::mutex mutex;
  std::optional<uint64_t> idle_ms = 0;
  std::optional<CursorPosition> cursor = CursorPosition{};
  bool locked = false;
  int probes_opened = 0;
  int idle_reads = 0;
  // Whether a probe can wait for input, as where the desktop sends an event when it comes.
  bool input_wakes = false;
  int waits = 0;
  int wakes = 0;
  uint64_t inputs = 0;
  std::condition_variable changed;

  // Input now: the idle time starts again from 0 and waiting probes learn of it.
  void input() {
    {
      std::lock_guard lock(mutex);
      idle_ms = 0;
      ++inputs;
    }
    changed.notify_all();
  }
};

class FakeActivityProbe final : public ActivityProbe {
 public:
  explicit FakeActivityProbe(std::shared_ptr<FakeDesktop> desktop)
      : m_desktop(std::move(desktop)) {}
  std::optional<uint64_t> idle_ms() override {
    std::lock_guard lock(m_desktop->mutex);
    ++m_desktop->idle_reads;
    return m_desktop->idle_ms;
  }
  std::optional<CursorPosition> cursor() override {
    std::lock_guard lock(m_desktop->mutex);
    return m_desktop->cursor;
  }
  bool locked() override {
    std::lock_guard lock(m_desktop->mutex);
    return m_desktop->locked;
  }
  InputWait wait_while_idle(uint64_t threshold_ms, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(m_desktop->mutex);
    if (!m_desktop->input_wakes) return InputWait::kUnsupported;
    ++m_desktop->waits;
    const uint64_t seen = m_desktop->inputs;
    m_desktop->changed.notify_all();
    const auto returned = [&] {
      return m_desktop->inputs != seen || !m_desktop->idle_ms || *m_desktop->idle_ms < threshold_ms;
    };
    m_desktop->changed.wait_for(lock, timeout, [&] { return m_woken || returned(); });
    if (std::exchange(m_woken, false)) return InputWait::kTimeout;
    return returned() ? InputWait::kInput : InputWait::kTimeout;
  }
  void wake() override {
    {
      std::lock_guard lock(m_desktop->mutex);
      m_woken = true;
      ++m_desktop->wakes;
    }
    m_desktop->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeDesktop> m_desktop;
  bool m_woken = false;  // guarded by the desktop's mutex
};

class FakeKeyboardHook final : public KeyboardHook {
 public:
  explicit FakeKeyboardHook(bool installs) : m_installs(installs) {}
  bool install() override { return m_installs; }
  void pump(std::atomic<uint32_t>& counter) override {
    std::unique_lock lock(m_mutex);
    m_counter = &counter;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_quit; });
    m_counter = nullptr;
  }
  void quit() override {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_cv.notify_all();
  }
  // A key press while pumping (a hook that reported but has not reached its loop yet is waited
  // for); answers whether it was counted.
  bool press() {
    std::unique_lock lock(m_mutex);
    if (m_installs)
      m_cv.wait_for(lock, std::chrono::seconds(2),
                    [this] { return m_counter != nullptr || m_quit; });
    if (!m_counter) return false;
    m_counter->fetch_add(1);
    return true;
  }

 private:
  bool m_installs;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_quit = false;
  std::atomic<uint32_t>* m_counter = nullptr;
};

class FakeActivityPlatform final : public ActivityPlatform {
 public:
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  bool hook_installs = true;
  std::shared_ptr<FakeKeyboardHook> last_hook;

  std::unique_ptr<ActivityProbe> open_probe() override {
    {
      std::lock_guard lock(desktop->mutex);
      ++desktop->probes_opened;
    }
    return std::make_unique<FakeActivityProbe>(desktop);
  }
  std::shared_ptr<KeyboardHook> make_keyboard_hook() override {
    last_hook = std::make_shared<FakeKeyboardHook>(hook_installs);
    return last_hook;
  }
};

}  // namespace quillet::platform::fake
