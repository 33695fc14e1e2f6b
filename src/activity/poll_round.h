#pragma once

// One round of the activity monitor's poll thread, as a function of the time it runs at, the
// key-press counter and what the probe reports. It keeps what the thread remembers between
// rounds in `PollState` and answers the events to send, in order.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/activity_probe.h"
#include "runtime/clock.h"

namespace quillet::activity {

inline constexpr uint64_t kIdleAfterMs = 60'000;
inline constexpr std::chrono::milliseconds kRoundPeriod{50};
// How far under the threshold the idle time must surely be for a probe to skip reading it.
inline constexpr uint64_t kIdleReadMarginMs = 5'000;

inline constexpr const char* kIdle = "activity:idle";
inline constexpr const char* kActive = "activity:active";
inline constexpr const char* kReturned = "activity:returned";
inline constexpr const char* kLocked = "activity:locked";
inline constexpr const char* kUnlocked = "activity:unlocked";
inline constexpr const char* kTypingStarted = "activity:external_typing_started";
inline constexpr const char* kTypingStopped = "activity:external_typing_stopped";

struct PollConfig {
  bool idle_lock = true;
  bool external_typing = false;
};

struct PollState {
  uint32_t last_counter = 0;
  std::optional<SteadyTime> last_change;
  std::optional<platform::CursorPosition> cursor;
  bool cursor_read = false;
  SteadyTime next_probe;
  SteadyTime next_repeat;
  bool previous_idle = false;
  bool previous_locked = false;
  bool previous_typing = false;
  bool last_probed_locked = false;
  // The idle time last read and when. It can only have grown by the time passed since, so while
  // that stays well under the threshold there is nothing to ask the desktop.
  std::optional<uint64_t> idle_read_ms;
  SteadyTime idle_read_at;

  // The state of a thread that starts now: the first round probes.
  static PollState start(SteadyTime now, uint32_t counter, platform::ActivityProbe& probe);
};

// No input for 60,000 ms or more; a failed read counts as input.
bool no_recent_input(platform::ActivityProbe& probe);

std::vector<const char*> poll_round(PollState& state, const PollConfig& config, SteadyTime now,
                                    uint32_t counter, platform::ActivityProbe& probe);

// When the round after one that ran at `now` is due: the next 50 ms round that can send
// something. While the user is active and typing is off, the rounds between two probes only
// repeat what the last probe found, so the thread sleeps through them to the probe round.
SteadyTime next_round_at(const PollState& state, const PollConfig& config, SteadyTime now);

// While the user is idle and typing is off, the rounds between two probes only ask whether input
// came. A probe that can wait for input sleeps instead, at most until the probe round answered
// here; nothing when the rounds must run as `next_round_at` says.
std::optional<SteadyTime> input_wait_until(const PollState& state, const PollConfig& config,
                                           SteadyTime now);

// The round on the 50 ms cadence of the round at `round` that first sees input that came at
// `input_at`: the first one at or after it.
SteadyTime round_seeing(SteadyTime round, SteadyTime input_at);

}  // namespace quillet::activity
