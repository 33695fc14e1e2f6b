#include "activity/poll_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "platform/fake/activity_probe.h"

namespace quillet::activity {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Drives rounds 50 ms apart (or as told) against a fake desktop.
class Rounds {
 public:
  explicit Rounds(PollConfig config = {}) : m_config(config), m_probe(m_desktop) {
    m_state = PollState::start(m_now, m_counter, m_probe);
  }
  Events round(std::chrono::milliseconds after = 50ms) {
    m_now += after;
    Events out;
    for (const char* e : poll_round(m_state, m_config, m_now, m_counter, m_probe))
      out.emplace_back(e);
    return out;
  }
  // The first round of the thread, at its start time.
  Events first() {
    Events out;
    for (const char* e : poll_round(m_state, m_config, m_now, m_counter, m_probe))
      out.emplace_back(e);
    return out;
  }
  void press() { ++m_counter; }
  void idle_for(std::optional<uint64_t> ms) { m_desktop->idle_ms = ms; }
  void cursor_at(std::optional<platform::CursorPosition> at) { m_desktop->cursor = at; }
  void lock(bool on) { m_desktop->locked = on; }
  int idle_reads() const { return m_desktop->idle_reads; }

 private:
  std::shared_ptr<platform::fake::FakeDesktop> m_desktop =
      std::make_shared<platform::fake::FakeDesktop>();
  PollConfig m_config;
  platform::fake::FakeActivityProbe m_probe;
  SteadyTime m_now{std::chrono::hours(1)};
  uint32_t m_counter = 7;
  PollState m_state;
};

TEST(PollRound, IdleStartsAtSixtySeconds) {
  const struct {
    std::optional<uint64_t> idle_ms;
    bool idle;
  } kCases[] = {{59'999, false}, {60'000, true}, {600'000, true}, {std::nullopt, false}};
  for (const auto& c : kCases) {
    Rounds r;
    r.idle_for(c.idle_ms);
    EXPECT_EQ(r.first(), c.idle ? Events{kIdle} : Events{}) << c.idle_ms.value_or(0);
  }
}

TEST(PollRound, IdleAndLockTogetherThenReturnAndUnlockTogether) {
  Rounds r;
  r.idle_for(61'000);
  r.lock(true);
  EXPECT_EQ(r.first(), (Events{kIdle, kLocked}));
  EXPECT_EQ(r.round(), Events{});
  r.idle_for(10);
  r.lock(false);
  // The quick check ends idle within one round; the unlock waits for the next probe.
  EXPECT_EQ(r.round(), (Events{kActive, kReturned}));
  EXPECT_EQ(r.round(1s), Events{kUnlocked});

  Rounds both;
  both.idle_for(61'000);
  both.lock(true);
  both.first();
  both.idle_for(10);
  both.lock(false);
  EXPECT_EQ(both.round(1s), (Events{kActive, kReturned, kUnlocked}));
}

TEST(PollRound, GoingIdleAndLockingAreSeenOnlyAtProbes) {
  Rounds r;
  r.idle_for(59'000);
  r.first();
  r.idle_for(60'000);
  r.lock(true);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(r.round(), Events{}) << i;
  EXPECT_EQ(r.round(), (Events{kIdle, kLocked})) << "the probe one second after the first";
}

TEST(PollRound, AnIdleTimeFarUnderTheThresholdIsNotReadAgainUntilItCouldReachIt) {
  Rounds r;
  r.idle_for(1'000);
  r.first();
  const int after_first = r.idle_reads();
  // A quiet desktop: its idle time grows with the clock.
  Events seen;
  int at_ms = 0;
  while (seen.empty() && at_ms < 70'000) {
    at_ms += 50;
    r.idle_for(1'000 + static_cast<uint64_t>(at_ms));
    seen = r.round();
  }
  EXPECT_EQ(seen, Events{kIdle});
  EXPECT_EQ(at_ms, 59'000)
      << "idle at the first probe at 60 s of idle time, as when read every second";
  EXPECT_LT(r.idle_reads() - after_first, 10) << "read only near the threshold, not every second";

  // Input in between leaves the idle time under what was foreseen: what is foreseen only
  // decides when to read, never that the desktop is idle.
  Rounds u;
  u.idle_for(50'000);
  u.first();
  u.idle_for(0);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(u.round(), Events{}) << i;
}

TEST(PollRound, CursorMovementEndsIdleAtTheNextProbe) {
  Rounds r;
  r.idle_for(90'000);
  r.first();
  r.cursor_at(platform::CursorPosition{5, 5});
  EXPECT_EQ(r.round(), Events{}) << "the input clock did not move: the quick check keeps idle";
  EXPECT_EQ(r.round(950ms), (Events{kActive, kReturned}));

  // A failed read is no movement, and the next good read only stores the position.
  Rounds f;
  f.idle_for(90'000);
  f.first();
  f.cursor_at(std::nullopt);
  EXPECT_EQ(f.round(1s), Events{});
  f.cursor_at(platform::CursorPosition{9, 9});
  EXPECT_EQ(f.round(1s), Events{});
  f.cursor_at(platform::CursorPosition{10, 9});
  EXPECT_EQ(f.round(1s), (Events{kActive, kReturned}));
}

TEST(PollRound, TypingStartsRepeatsAndStops) {
  Rounds r({.idle_lock = true, .external_typing = true});
  r.first();
  r.press();
  EXPECT_EQ(r.round(), Events{kTypingStarted});
  EXPECT_EQ(r.round(390ms), Events{}) << "390 ms after the change typing is still on";
  EXPECT_EQ(r.round(10ms), Events{kTypingStopped}) << "400 ms after it, off";

  // Two seconds of typing: one start, then a repeat about every 0.5 s, then one stop.
  Rounds t({.idle_lock = true, .external_typing = true});
  t.first();
  int started = 0;
  int stopped = 0;
  for (int i = 0; i < 40; ++i) {
    t.press();
    for (const auto& e : t.round()) {
      started += e == kTypingStarted;
      stopped += e == kTypingStopped;
    }
  }
  EXPECT_EQ(started, 4) << "at 0, 0.5, 1.0 and 1.5 s";
  for (int i = 0; i < 10; ++i) {
    for (const auto& e : t.round()) stopped += e == kTypingStopped;
  }
  EXPECT_EQ(stopped, 1);
}

TEST(PollRound, WithoutConsentTypingSendsNothingButStillKeepsTheUserActive) {
  Rounds r({.idle_lock = true, .external_typing = false});
  r.idle_for(70'000);
  r.first();
  r.press();
  EXPECT_EQ(r.round(), (Events{kActive, kReturned})) << "typing now is input even without consent";
  for (int i = 0; i < 20; ++i) {
    r.press();
    for (const auto& e : r.round()) EXPECT_TRUE(e != kTypingStarted && e != kTypingStopped) << e;
  }
}

TEST(PollRound, WithoutIdleLockDetectionNothingIsProbed) {
  Rounds r({.idle_lock = false, .external_typing = false});
  r.idle_for(70'000);
  r.lock(true);
  EXPECT_EQ(r.first(), Events{});
}

// A scripted desktop as a function of the time since the thread started: input at 0, the user
// away until 75 s, back for a while with the cursor moving, then the screen locked and unlocked,
// then away again; while away the screen is locked and unlocked and the cursor is moved without
// input (a program warping it); input again at 185.02 s, between two rounds.
struct Script {
  static constexpr int64_t kLastInput = 185'020;
  static uint64_t idle_ms(int64_t t) {
    if (t < 75'000) return static_cast<uint64_t>(t);
    if (t < 80'000) return static_cast<uint64_t>(t % 300);
    if (t < kLastInput) return static_cast<uint64_t>(t - 80'000);
    return static_cast<uint64_t>(t - kLastInput);
  }
  static bool locked(int64_t t) {
    return (t >= 90'000 && t < 92'340) || (t >= 150'000 && t < 153'210);
  }
  static platform::CursorPosition cursor(int64_t t) {
    if (t >= 75'000 && t < 80'000) return {static_cast<int>(t / 100), 3};
    return {t >= 170'000 ? 751 : 750, 3};
  }
  // When the idle time first falls under the threshold after `from`, before `until`.
  static std::optional<int64_t> return_between(int64_t from, int64_t until) {
    for (int64_t t = from + 1; t < until; ++t) {
      if (idle_ms(t) < kIdleAfterMs) return t;
    }
    return std::nullopt;
  }
};

using Timed = std::vector<std::pair<int64_t, std::string>>;
const SteadyTime kStart{std::chrono::hours(1)};

int64_t since_start(SteadyTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - kStart).count();
}

// The events and the times they were sent, from rounds at the times `next` picks.
template <class Next>
Timed drive(Next next, std::vector<int64_t>* rounds) {
  auto desktop = std::make_shared<platform::fake::FakeDesktop>();
  platform::fake::FakeActivityProbe probe(desktop);
  const PollConfig config{};
  auto set = [&](int64_t t) {
    desktop->idle_ms = Script::idle_ms(t);
    desktop->locked = Script::locked(t);
    desktop->cursor = Script::cursor(t);
  };
  set(0);
  PollState state = PollState::start(kStart, 0, probe);
  Timed out;
  for (SteadyTime now = kStart; now < kStart + 200s; now = next(state, config, now)) {
    const int64_t t = since_start(now);
    set(t);
    rounds->push_back(t);
    for (const char* e : poll_round(state, config, now, 0, probe)) out.emplace_back(t, e);
  }
  return out;
}

// The thread's schedule where the probe waits for input while the user is idle.
SteadyTime next_waiting_for_input(const PollState& state, const PollConfig& config,
                                  SteadyTime now) {
  const auto until = input_wait_until(state, config, now);
  if (!until) return next_round_at(state, config, now);
  if (const auto input = Script::return_between(since_start(now), since_start(*until))) {
    return round_seeing(now, kStart + std::chrono::milliseconds(*input));
  }
  return *until;
}

TEST(PollRound, SleepingThroughRoundsThatCannotSendKeepsEveryEventAndItsTime) {
  std::vector<int64_t> every;
  std::vector<int64_t> sparse;
  std::vector<int64_t> waiting;
  const auto each_round =
      drive([](const PollState&, const PollConfig&, SteadyTime now) { return now + kRoundPeriod; },
            &every);
  EXPECT_EQ(drive(next_round_at, &sparse), each_round);
  EXPECT_EQ(drive(next_waiting_for_input, &waiting), each_round);
  const std::vector<std::string> kinds = {kIdle, kActive, kReturned, kLocked, kUnlocked};
  for (const auto& kind : kinds) {
    EXPECT_TRUE(std::ranges::any_of(each_round, [&](const auto& e) { return e.second == kind; }))
        << "the script sends " << kind;
  }
  EXPECT_TRUE(std::ranges::find(each_round, std::pair<int64_t, std::string>{185'050, kActive}) !=
              each_round.end())
      << "input between two rounds shows at the next one";
  // While the user is active the rounds come once a second, at the probes.
  std::vector<int64_t> active;
  std::ranges::copy_if(sparse, std::back_inserter(active), [](int64_t t) { return t < 59'000; });
  EXPECT_EQ(active.size(), 59U);
  for (size_t i = 1; i < active.size(); ++i) EXPECT_EQ(active[i] - active[i - 1], 1000) << i;
  EXPECT_EQ(every.size(), 4000U);
  // While idle too, when input wakes the probe: at the probes and at the rounds that see input.
  std::vector<int64_t> idle;
  std::ranges::copy_if(waiting, std::back_inserter(idle),
                       [](int64_t t) { return t >= 140'000 && t < 185'000; });
  EXPECT_EQ(idle.size(), 45U);
  EXPECT_LT(waiting.size(), 250U);
}

TEST(PollRound, AReturnFromIdleIsSeenByTheFirstRoundAtOrAfterIt) {
  const SteadyTime round{std::chrono::hours(1)};
  EXPECT_EQ(round_seeing(round, round + 1ms) - round, 50ms);
  EXPECT_EQ(round_seeing(round, round + 50ms) - round, 50ms);
  EXPECT_EQ(round_seeing(round, round + 51ms) - round, 100ms);
  EXPECT_EQ(round_seeing(round, round) - round, 50ms) << "the round at its time has run";
  EXPECT_EQ(round_seeing(round, round + 930ms) - round, 950ms);
}

TEST(PollRound, NextRoundComesAtOnceWhenARoundCanSend) {
  const struct {
    const char* name;
    PollConfig config;
    uint64_t idle_ms;
    std::chrono::milliseconds wait;
  } kCases[] = {
      {"active: the probe round", {}, 0, 1000ms},
      {"idle: every round, so a return shows within one", {}, 61'000, 50ms},
      {"typing on: every round", {.idle_lock = true, .external_typing = true}, 0, 50ms},
  };
  for (const auto& c : kCases) {
    auto desktop = std::make_shared<platform::fake::FakeDesktop>();
    desktop->idle_ms = c.idle_ms;
    platform::fake::FakeActivityProbe probe(desktop);
    const SteadyTime now{std::chrono::hours(1)};
    PollState state = PollState::start(now, 0, probe);
    poll_round(state, c.config, now, 0, probe);
    EXPECT_EQ(next_round_at(state, c.config, now) - now, c.wait) << c.name;
    // Only an idle user with typing off may be waited for, up to the probe round.
    const auto until = input_wait_until(state, c.config, now);
    EXPECT_EQ(until.has_value(), c.idle_ms >= kIdleAfterMs) << c.name;
    if (until) {
      EXPECT_EQ(*until - now, 1000ms) << c.name;
    }
    // A round that ran late still lands on the probe's time, on the 50 ms cadence.
    EXPECT_EQ(next_round_at(state, c.config, now + 20ms) - now, c.wait == 1000ms ? 1020ms : 70ms)
        << c.name;
  }
}

}  // namespace
}  // namespace quillet::activity
