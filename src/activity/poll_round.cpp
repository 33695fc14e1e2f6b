/*
 * Turns clock times, a key-press counter and probe answers into activity events by comparing the
 * idle, locked and typing flags of one round with those of the round before. The state passed to a
 * round carries those flags and the time of the next probe. The scheduling functions read the same
 * state, so they belong after the round, with the `now` it ran at.
 */
#include "activity/poll_round.h"

#include <chrono>

namespace quillet::activity {

using namespace std::chrono_literals;

PollState PollState::start(SteadyTime now, uint32_t counter, platform::ActivityProbe& probe) {
  PollState state;
  state.last_counter = counter;
  state.cursor = probe.cursor();
  // Without a first position, the first probe has nothing to compare and cannot report movement.
  state.cursor_read = state.cursor.has_value();
  state.next_probe = now;
  state.next_repeat = now;
  return state;
}

bool no_recent_input(platform::ActivityProbe& probe) {
  auto idle = probe.idle_ms();
  return idle && *idle >= kIdleAfterMs;
}

namespace {

// Adds the time passed to the last reading, the most the idle time can be by now. A reading of
// 2,000 ms taken 1,000 ms ago gives 8,000 with the margin, so the read is skipped; 54,000 gives
// exactly 60,000 and is read again.
bool surely_active(const PollState& s, SteadyTime now) {
  if (!s.idle_read_ms) return false;
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - s.idle_read_at).count();
  return since >= 0 &&
         *s.idle_read_ms + static_cast<uint64_t>(since) + kIdleReadMarginMs < kIdleAfterMs;
}

}  // namespace

std::vector<const char*> poll_round(PollState& s, const PollConfig& config, SteadyTime now,
                                    uint32_t counter, platform::ActivityProbe& probe) {
  if (counter != s.last_counter) s.last_change = now;
  // A press first seen at 0 ms keeps typing on in the rounds up to 350 ms; the round at 400 ms
  // ends it.
  const bool typing_now = s.last_change && now - *s.last_change < 400ms;

  bool idle = false;
  bool locked = false;
  if (config.idle_lock) {
    // A return shows within one round: while idle, the input clock is read every round, except
    // in a probe round, whose own reading decides.
    const bool probes = now >= s.next_probe;
    // Between probes idle can only end, not begin, since it needs `previous_idle`; that test comes
    // first, so an active user costs no read here.
    idle = s.previous_idle && !probes && no_recent_input(probe) && !typing_now;
    if (probes) {
      s.next_probe = now + 1s;
      bool no_input = false;
      bool moved = false;
      if (surely_active(s, now)) {
        // Not idle whatever the cursor did; it is read afresh, with nothing to compare, once the
        // idle time is read again.
        s.cursor_read = false;
      } else {
        const auto idle_ms = probe.idle_ms();
        no_input = idle_ms && *idle_ms >= kIdleAfterMs;
        s.idle_read_ms = idle_ms;
        s.idle_read_at = now;
        if (auto at = probe.cursor()) {
          // After a skipped or failed read the position only becomes the new base, so an old one
          // cannot pass for movement.
          moved = s.cursor_read && s.cursor != at;
          s.cursor = at;
          s.cursor_read = true;
        } else {
          s.cursor_read = false;
        }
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

  // The start event sets the repeat clock: typing that starts at 0 ms is sent again at 500 ms,
  // then every 500 ms while it lasts.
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

namespace {

// The probe round on the same 50 ms cadence the rounds keep.
SteadyTime probe_round_at(const PollState& s, SteadyTime now) {
  const SteadyTime next = now + kRoundPeriod;
  if (s.next_probe <= next) return next;
  // Rounds up to whole periods: a probe due in 120 ms runs after 3 rounds, at 150 ms, and one due
  // in exactly 100 ms after 2.
  const auto rounds = (s.next_probe - now + kRoundPeriod - SteadyTime::duration(1)) / kRoundPeriod;
  return now + rounds * kRoundPeriod;
}

}  // namespace

SteadyTime next_round_at(const PollState& s, const PollConfig& config, SteadyTime now) {
  // Key presses count only while typing detection runs, and a return from idle must show within
  // one round.
  if (!config.idle_lock || config.external_typing || s.previous_idle) return now + kRoundPeriod;
  return probe_round_at(s, now);
}

std::optional<SteadyTime> input_wait_until(const PollState& s, const PollConfig& config,
                                           SteadyTime now) {
  if (!config.idle_lock || config.external_typing || !s.previous_idle) return std::nullopt;
  return probe_round_at(s, now);
}

SteadyTime round_seeing(SteadyTime round, SteadyTime input_at) {
  // The round at `round` has already run, so input stamped at or before it shows in the next one.
  // Input 70 ms later shows at 100 ms.
  if (input_at <= round) return round + kRoundPeriod;
  const auto rounds = (input_at - round + kRoundPeriod - SteadyTime::duration(1)) / kRoundPeriod;
  return round + rounds * kRoundPeriod;
}

}  // namespace quillet::activity
