/*
 * Tells each window that armed the watch, once, that the pointer has moved. arm() arms the
 * platform's watch and registers its descriptor with the main loop if that is not yet done;
 * on_readable() then sends the event and empties the list. Once `broken` is set it stays set, and
 * further calls of arm() fail.
 */
#include "shell/pointer_watch.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/pointer_motion.h"

namespace quillet::shell {

struct PointerWatch::State {
  std::unique_ptr<platform::PointerMotionWatch> watch;
  Events* events = nullptr;
  MainThread* main = nullptr;
  // A set, so a window that arms twice before a motion hears one event.
  std::set<std::string, std::less<>> armed;
  bool watching_fd = false;
  bool broken = false;

  // Answers whether to go on watching the descriptor.
  bool on_readable() {
    const bool moved = watch->take();
    // A watch that broke tells no more: its pages look once and, arming again, learn of it.
    if (watch->fd() < 0) {
      broken = true;
      watching_fd = false;
    }
    if (moved || broken) {
      for (const std::string& label : armed) events->emit_to(label, kPointerMovedEvent, nullptr);
      armed.clear();
    }
    return !broken;
  }
};

PointerWatch::PointerWatch(std::unique_ptr<platform::PointerMotionWatch> watch, Events& events,
                           MainThread& main)
    : m_state(std::make_shared<State>()) {
  m_state->watch = std::move(watch);
  m_state->events = &events;
  m_state->main = &main;
}

PointerWatch::~PointerWatch() = default;

Result<> PointerWatch::arm(std::string_view label) {
  State& s = *m_state;
  if (s.broken || !s.watch->arm()) {
    s.broken = true;
    return fail("the pointer's motion cannot be watched");
  }
  if (!s.watching_fd) {
    // The loop's callback holds State weakly, so it does not keep it alive; after the PointerWatch
    // is gone, the lock fails and the answer false ends the watching.
    std::weak_ptr<State> weak = m_state;
    const int fd = s.watch->fd();
    s.watching_fd = fd >= 0 && s.main->when_readable(fd, [weak] {
      auto state = weak.lock();
      return state && state->on_readable();
    });
    if (!s.watching_fd) {
      s.broken = true;
      return fail("the pointer's motion cannot be watched");
    }
  }
  s.armed.emplace(label);
  return {};
}

}  // namespace quillet::shell
