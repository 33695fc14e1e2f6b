#pragma once

// One observation of the foreground window for the game-mode round: is it something that could
// be a game, and if so, is it a registered game, full screen, or holding a hidden, confined
// cursor. The probe only looks and keeps no state apart from the path cache its caller owns.
// Main thread (the round holds the game-mode lock across the call).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/foreground_probe.h"
#include "runtime/clock.h"

namespace quillet::game_mode {

struct Game;

inline constexpr const char* kDpiWarning = "화면 배율 정보를 확인하지 못했습니다";
inline constexpr const char* kActiveAppWarning =
    "활성 앱을 확인하지 못했습니다. 전체 화면 감지는 계속 사용하며, 필요하면 항상 클릭 통과를 "
    "선택하세요";

struct Undecided {
  std::optional<std::string> warning;
};
struct NoCandidate {};
struct Candidate {
  bool registered_game = false;
  bool fullscreen = false;
  bool captured_cursor = false;
  uint64_t window = 0;
  uint32_t process_id = 0;
  std::optional<std::string> warning;
};
using ForegroundObservation = std::variant<Undecided, NoCandidate, Candidate>;

// The last executable path read, so one window's process is opened at most every 2 s.
struct ForegroundPathCache {
  struct Entry {
    SteadyTime read_at;
    uint64_t window = 0;
    uint32_t process_id = 0;
    std::optional<std::string> path;  // normalised; nothing when it could not be read
    // Whether the process runs a registered game, judged with the path. The game list changes
    // only through the settings, which empty the cache.
    bool registered = false;
  };
  std::optional<Entry> entry;
};

ForegroundObservation detect_game_foreground(platform::ForegroundProbe& probe,
                                             ForegroundPathCache& cache,
                                             std::span<const Game> games, SteadyTime now);

bool rects_nearly_equal(const platform::ScreenRect& a, const platform::ScreenRect& b);
bool matches_registered_game(std::span<const Game> games, const std::string& normalized_path);

// Whether the process runs a registered game: its executable is one, compared with the links of
// both sides followed, or it is the interpreter of a registered script, running that script.
bool runs_registered_game(platform::ForegroundProbe& probe, std::span<const Game> games,
                          uint32_t process_id, const std::string& executable);

}  // namespace quillet::game_mode
