/*
 * Checks how a single look at the foreground window is judged: no candidate, undecided, or a
 * candidate with its fullscreen, captured-cursor and registered-game flags and a possible warning.
 * A case starts from a probe showing an ordinary windowed program, changes what it is about and
 * calls detect_game_foreground with a path cache, a list of games and a time. The cache belongs to
 * the caller and lives on between calls, so some cases also check when it is reused, read again or
 * emptied. Counters in the fake probe show whether a path was read and whether the DPI depth came
 * back to zero.
 */
#include "game_mode/detection.h"

#include <gtest/gtest.h>

#include "game_mode/game_mode.h"
#include "platform/fake/foreground_probe.h"

namespace quillet::game_mode {
namespace {

using platform::ForegroundWindow;
using platform::ScreenRect;
using platform::WindowKind;
using platform::fake::FakeForegroundProbe;
using namespace std::chrono_literals;

constexpr uint64_t kGameWindow = 0x500;
constexpr uint32_t kGamePid = 4242;
// The four numbers are left, top, right and bottom edges, not a size: the second monitor used
// below, {1920, 0, 4480, 1440}, is 2560 wide.
const ScreenRect kMonitor{0, 0, 1920, 1080};

// The starting point is a visible 800 by 600 client on a 1920 by 1080 monitor, with a running
// process whose path can be read. It is not full-screen, so a case that wants that has to change
// the client or the window's state.
struct Probe : FakeForegroundProbe {
  Probe() {
    window = ForegroundWindow{kGameWindow, kGamePid, WindowKind::kApplication, false, true, "Game"};
    monitors[kGameWindow] = kMonitor;
    clients[kGameWindow] = {100, 100, 900, 700};
    paths[kGamePid] = "C:\\Games\\Game.exe";
    running.insert(kGamePid);
  }
};

const std::vector<Game> kNoGames;
// Spelled with other slashes and letter case than the probe's path on purpose: a match shows that
// both are compared in a normalised form.
const std::vector<Game> kGames{{"c:/games/GAME.exe", "GAME.exe"}};

// The probe's program is in kGames, so without the window checks several of these would pass for a
// registered game. Being no candidate also empties the path cache, even of an entry for another
// window.
TEST(Detection, NonCandidatesAndTheirCache) {
  const struct {
    const char* what;
    void (*tweak)(Probe&);
  } kCases[] = {
      {"own process", [](Probe& p) { p.window->process_id = p.own_pid; }},
      {"desktop", [](Probe& p) { p.window->kind = WindowKind::kDesktop; }},
      {"shell", [](Probe& p) { p.window->kind = WindowKind::kShell; }},
      {"shell without a process",
       [](Probe& p) {
         *p.window = ForegroundWindow{0x1, 0, WindowKind::kShell};
       }},
      {"desktop without a process",
       [](Probe& p) {
         *p.window = ForegroundWindow{0x2, 0, WindowKind::kDesktop};
       }},
      {"dock", [](Probe& p) { p.window->kind = WindowKind::kDock; }},
      {"minimised", [](Probe& p) { p.window->minimized = true; }},
      {"invisible", [](Probe& p) { p.window->visible = false; }},
      {"Progman", [](Probe& p) { p.window->class_name = "Progman"; }},
      {"WorkerW", [](Probe& p) { p.window->class_name = "WorkerW"; }},
      {"taskbar", [](Probe& p) { p.window->class_name = "Shell_TrayWnd"; }},
      {"second taskbar", [](Probe& p) { p.window->class_name = "Shell_SecondaryTrayWnd"; }},
  };
  for (const auto& c : kCases) {
    Probe probe;
    c.tweak(probe);
    // This entry names a window and process that are not in front, so finding it gone shows the
    // call cleared it.
    ForegroundPathCache cache{ForegroundPathCache::Entry{SteadyTime{}, 1, 2, "x"}};
    auto seen = detect_game_foreground(probe, cache, kGames, SteadyTime{} + 10s);
    EXPECT_TRUE(std::holds_alternative<NoCandidate>(seen)) << c.what;
    EXPECT_FALSE(cache.entry) << c.what;
    EXPECT_EQ(probe.dpi_depth, 0) << c.what;
  }
}

// Undecided differs from no candidate: it says nothing about what is in front. A missing window
// and a switch during the look are ordinary and carry no warning, while a failed DPI change does.
TEST(Detection, UndecidedCases) {
  Probe none;
  none.window.reset();
  ForegroundPathCache cache;
  auto seen = detect_game_foreground(none, cache, kNoGames, SteadyTime{});
  ASSERT_TRUE(std::holds_alternative<Undecided>(seen));
  EXPECT_FALSE(std::get<Undecided>(seen).warning);

  Probe dpi;
  dpi.dpi_ok = false;
  seen = detect_game_foreground(dpi, cache, kNoGames, SteadyTime{});
  EXPECT_EQ(std::get<Undecided>(seen).warning, kDpiWarning);

  Probe switched;
  // The client fills the monitor, so this would be a full-screen candidate if the window in front
  // did not change to 0x600 during the look.
  switched.clients[kGameWindow] = kMonitor;
  switched.switch_to = ForegroundWindow{0x600, 7, WindowKind::kApplication, false, true, "Other"};
  seen = detect_game_foreground(switched, cache, kNoGames, SteadyTime{});
  ASSERT_TRUE(std::holds_alternative<Undecided>(seen));
  EXPECT_FALSE(std::get<Undecided>(seen).warning);
  // The DPI depth must also return to zero on the early way out.
  EXPECT_EQ(switched.dpi_depth, 0);
}

// A window that names no process, or one that has ended, is no game unless it fills its monitor:
// such a window in front releases a held game instead of keeping it protected.
TEST(Detection, WindowsWithoutAKnownProcessAreJudgedBySizeAlone) {
  const struct {
    const char* what;
    void (*tweak)(Probe&);
    // False expects no candidate; true expects a full-screen candidate that is not a registered
    // game.
    bool candidate;
  } kCases[] = {
      {"no process, windowed", [](Probe& p) { p.window->process_id = 0; }, false},
      {"process gone, windowed", [](Probe& p) { p.gone.insert(kGamePid); }, false},
      {"no process, filling the monitor",
       [](Probe& p) {
         p.window->process_id = 0;
         p.clients[kGameWindow] = kMonitor;
       },
       true},
      {"process gone, full-screen state",
       [](Probe& p) {
         p.gone.insert(kGamePid);
         p.window->fullscreen_state = true;
       },
       true},
  };
  for (const auto& c : kCases) {
    Probe probe;
    c.tweak(probe);
    // The entry has the same time as the call and names the probe's window, so it is as fresh as
    // it can be. It must be dropped and not used to find a path for a process that is unknown or
    // gone.
    ForegroundPathCache cache{ForegroundPathCache::Entry{SteadyTime{}, kGameWindow, kGamePid, "x"}};
    auto seen = detect_game_foreground(probe, cache, kGames, SteadyTime{});
    EXPECT_EQ(probe.path_reads, 0) << c.what;
    EXPECT_FALSE(cache.entry) << c.what;
    if (!c.candidate) {
      EXPECT_TRUE(std::holds_alternative<NoCandidate>(seen)) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Candidate>(seen)) << c.what;
    const auto& found = std::get<Candidate>(seen);
    EXPECT_TRUE(found.fullscreen) << c.what;
    // The path in the probe would match kGames, but it is not read for such a window, so the match
    // cannot happen.
    EXPECT_FALSE(found.registered_game) << c.what;
    EXPECT_FALSE(found.warning) << c.what;
  }
}

// The client stays at 800 by 600, so the flag can come only from the state the window reports.
TEST(Detection, FullScreenStateCountsForAnyWindowSize) {
  Probe probe;
  probe.window->fullscreen_state = true;
  ForegroundPathCache cache;
  auto seen = detect_game_foreground(probe, cache, kNoGames, SteadyTime{});
  ASSERT_TRUE(std::holds_alternative<Candidate>(seen));
  EXPECT_TRUE(std::get<Candidate>(seen).fullscreen);
}

// The client has to reach or pass the monitor on each side. 1919 of 1920 pixels is not enough, nor
// is a height of 1040 that leaves room for a taskbar, while 5 pixels over on each side is fine. A
// window that falls short is still a candidate, just without the flag.
TEST(Detection, FullscreenMeasuresTheWindowsOwnMonitor) {
  const struct {
    const char* what;
    ScreenRect client;
    ScreenRect monitor;
    bool fullscreen;
  } kCases[] = {
      {"borderless", kMonitor, kMonitor, true},
      {"larger than the monitor", {-5, -5, 1925, 1085}, kMonitor, true},
      {"work area only", {0, 0, 1920, 1040}, kMonitor, false},
      {"one pixel short", {0, 0, 1919, 1080}, kMonitor, false},
      {"second monitor", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1440}, true},
      {"empty client", {0, 0, 0, 0}, kMonitor, false},
  };
  for (const auto& c : kCases) {
    Probe probe;
    probe.clients[kGameWindow] = c.client;
    probe.monitors[kGameWindow] = c.monitor;
    ForegroundPathCache cache;
    auto seen = detect_game_foreground(probe, cache, kNoGames, SteadyTime{});
    ASSERT_TRUE(std::holds_alternative<Candidate>(seen)) << c.what;
    EXPECT_EQ(std::get<Candidate>(seen).fullscreen, c.fullscreen) << c.what;
    // The path serves to compare with registered games, so with an empty list it is not read at
    // all.
    EXPECT_EQ(probe.path_reads, 0) << "no game registered, no process opened";
  }
}

// Three things must hold together: the cursor is hidden, its clip lies within the client with
// touching edges allowed, and the clip is not the whole screen. The clip {2, -2, 1918, 1082} is 2
// pixels off the monitor on each side and still counts as the whole screen. The clip starting at
// 50 leaves the client, whose left edge is 100.
TEST(Detection, CapturedCursorNeedsAHiddenCursorClippedInsideTheClient) {
  const struct {
    const char* what;
    // Zero means hidden; the cursor counts as visible when kCursorShowing is set.
    uint32_t flags;
    ScreenRect clip;
    bool captured;
  } kCases[] = {
      {"hidden, clipped inside", 0, {200, 200, 800, 600}, true},
      {"hidden, clipped to the client edges", 0, {100, 100, 900, 700}, true},
      {"hidden, whole screen within 2 px", 0, {2, -2, 1918, 1082}, false},
      {"visible, clipped inside", platform::kCursorShowing, {200, 200, 800, 600}, false},
      {"hidden, clip leaves the client", 0, {50, 200, 800, 600}, false},
  };
  for (const auto& c : kCases) {
    Probe probe;
    probe.cursor = c.flags;
    probe.clip = c.clip;
    ForegroundPathCache cache;
    auto seen = detect_game_foreground(probe, cache, kNoGames, SteadyTime{});
    ASSERT_TRUE(std::holds_alternative<Candidate>(seen)) << c.what;
    EXPECT_EQ(std::get<Candidate>(seen).captured_cursor, c.captured) << c.what;
  }
}

TEST(Detection, UnreadablePathWarnsAndKeepsFullscreen) {
  Probe probe;
  // The process stays in the running set and just its path is missing, which is a different case
  // from a process that is gone.
  probe.paths.clear();
  ForegroundPathCache cache;
  auto seen = detect_game_foreground(probe, cache, kGames, SteadyTime{});
  // The window might belong to a registered game, so a windowed program with an unreadable path is
  // undecided and not ruled out. Full-screen can be judged without the path, so further down it
  // gives a candidate that carries the same warning.
  ASSERT_TRUE(std::holds_alternative<Undecided>(seen));
  EXPECT_EQ(std::get<Undecided>(seen).warning, kActiveAppWarning);

  probe.clients[kGameWindow] = kMonitor;
  // Starts the second look with nothing remembered from the first.
  cache = {};
  seen = detect_game_foreground(probe, cache, kGames, SteadyTime{});
  ASSERT_TRUE(std::holds_alternative<Candidate>(seen));
  EXPECT_TRUE(std::get<Candidate>(seen).fullscreen);
  EXPECT_EQ(std::get<Candidate>(seen).warning, kActiveAppWarning);
}

// A path is reused while the window is the same and less than 2 seconds have passed: 1999 ms
// reuses it, 2000 ms reads again. The last step comes 1 ms after a read and reads once more
// because the handle differs.
TEST(Detection, RegisteredGameAndPathCacheRefresh) {
  Probe probe;
  ForegroundPathCache cache;
  const SteadyTime t0{};
  auto seen = detect_game_foreground(probe, cache, kGames, t0);
  ASSERT_TRUE(std::holds_alternative<Candidate>(seen));
  EXPECT_TRUE(std::get<Candidate>(seen).registered_game);
  EXPECT_EQ(probe.path_reads, 1);

  detect_game_foreground(probe, cache, kGames, t0 + 1999ms);
  EXPECT_EQ(probe.path_reads, 1) << "same window within 2 s reuses the path";
  detect_game_foreground(probe, cache, kGames, t0 + 2000ms);
  EXPECT_EQ(probe.path_reads, 2) << "2 s later the path is read again";

  // Another window of the same process refreshes at once.
  probe.window->handle = 0x501;
  // Sizes are looked up by window handle, so the new window needs its own client and monitor
  // entries.
  probe.clients[0x501] = {0, 0, 10, 10};
  probe.monitors[0x501] = kMonitor;
  detect_game_foreground(probe, cache, kGames, t0 + 2001ms);
  EXPECT_EQ(probe.path_reads, 3);
}

// The running program is known by its resolved executable; a registered path is followed the same
// way, and a registered script is recognised in its interpreter's arguments.
TEST(Detection, RegisteredThroughLinksAndScripts) {
  // A script counts when the running executable is the script's own interpreter and the arguments
  // name that script. The editor fails the first condition, the shell with other.sh the second,
  // and perl the first again, since env asks for python3.
  const struct {
    const char* what;
    const char* registered;
    const char* executable;
    std::vector<std::string> arguments;
    bool registered_game;
  } kCases[] = {
      {"picked through a link", "/home/u/bin/game", "/opt/game/game.bin", {"game"}, true},
      {"script run by its interpreter",
       "/home/u/run.sh",
       "/usr/bin/dash",
       {"/bin/sh", "-e", "/home/u/run.sh"},
       true},
      {"script through env, started from its folder",
       "/home/u/run.py",
       "/usr/bin/python3.11",
       {"python3", "run.py"},
       true},
      {"script opened in an editor",
       "/home/u/run.sh",
       "/usr/bin/vim",
       {"vim", "/home/u/run.sh"},
       false},
      {"the interpreter running another script",
       "/home/u/run.sh",
       "/usr/bin/dash",
       {"/bin/sh", "/home/u/other.sh"},
       false},
      {"env starting another program",
       "/home/u/run.py",
       "/usr/bin/perl",
       {"perl", "run.py"},
       false},
  };
  for (const auto& c : kCases) {
    Probe probe;
    probe.paths[kGamePid] = c.executable;
    probe.arguments[kGamePid] = c.arguments;
    // Stands in for path resolution: the registered link leads to the running game.bin, /bin/sh
    // leads to the dash that is really running, and the relative argument run.py leads to the full
    // script path.
    probe.links = {{"/home/u/bin/game", "/opt/game/game.bin"},
                   {"/bin/sh", "/usr/bin/dash"},
                   {"run.py", "/home/u/run.py"}};
    probe.files = {"/home/u/run.sh", "/home/u/run.py", "/home/u/other.sh", "/usr/bin/vim"};
    probe.interpreters = {{"/home/u/run.sh", "/bin/sh -e"},
                          {"/home/u/run.py", "/usr/bin/env python3"}};
    const std::vector<Game> games{{c.registered, "game"}};
    // A new cache per case is needed: window and process id are the same in all of them, so a
    // shared cache would hand one case's path to the next.
    ForegroundPathCache cache;
    auto seen = detect_game_foreground(probe, cache, games, SteadyTime{});
    ASSERT_TRUE(std::holds_alternative<Candidate>(seen)) << c.what;
    EXPECT_EQ(std::get<Candidate>(seen).registered_game, c.registered_game) << c.what;
  }
}

}  // namespace
}  // namespace quillet::game_mode
