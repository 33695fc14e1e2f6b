#include "activity/poll_round.h"

#include <chrono>

namespace quillet::activity {

using namespace std::chrono_literals;

PollState PollState::start(SteadyTime now, uint32_t counter, platform::ActivityProbe& probe) {
  PollState state;
  state.last_counter = counter;
  state.cursor = probe.cursor();
  state.cursor_read = state.cursor.has_value();
  state.next_probe = now;
  state.next_repeat = now;
  return state;
}

bool no_recent_input(platform::ActivityProbe& probe) {
  auto idle = probe.idle_ms();
  return idle && *idle >= kIdleAfterMs;
}

std::vector<const char*> poll_round(PollState& s, const PollConfig& config, SteadyTime now, uint32_t counter,
                                    platform::ActivityProbe& probe) {
  if (counter != s.last_counter) s.last_change = now;
  const bool typing_now = s.last_change && now - *s.last_change < 400ms;

  bool idle = false;
  bool locked = false;
  if (config.idle_lock) {
    // A return shows within one round: while idle, the input clock is read every round.
    idle = s.previous_idle && no_recent_input(probe) && !typing_now;
    if (now >= s.next_probe) {
      s.next_probe = now + 1s;
      const bool no_input = no_recent_input(probe);
      bool moved = false;
      if (auto at = probe.cursor()) {
        moved = s.cursor_read && s.cursor != at;
        s.cursor = at;
        s.cursor_read = true;
      } else {
        s.cursor_read = false;
      }
      s.last_probed_locked = probe.locked();
      idle = no_input && !moved && !typing_now;
    }
    locked = s.last_probed_locked;
  }
  const bool typing = typing_now && config.external_typing;

  std::vector<const char*> events;
  if (idle && !s.previous_idle) events.push_back(kIdle);
  if (!idle && s.previous_idle) {
    events.push_back(kActive);
    events.push_back(kReturned);
  }
  if (locked && !s.previous_locked) events.push_back(kLocked);
  if (!locked && s.previous_locked) events.push_back(kUnlocked);
  const bool started = typing && !s.previous_typing;
  if (started) events.push_back(kTypingStarted);
  if (!typing && s.previous_typing) events.push_back(kTypingStopped);

  if (started) {
    s.next_repeat = now + 500ms;
  } else if (typing && now >= s.next_repeat) {
    events.push_back(kTypingStarted);
    s.next_repeat = now + 500ms;
  }

  s.previous_idle = idle;
  s.previous_locked = locked;
  s.previous_typing = typing;
  s.last_counter = counter;
  return events;
}

}  // namespace quillet::activity
