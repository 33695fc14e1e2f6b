#pragma once

// Game mode: the user's choice (off, auto, always) and registered games, kept in
// "game-mode.json"; the detection round that decides whether to protect the companion windows
// (mouse input passes through, no focus, panels hidden) and tells every window; and the
// operations the commands, the tray and the companion commands use.
//
// Threads: everything that reads or changes `GameMode` runs on the main thread. The ticker runs
// on the runtime and only posts rounds.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_mode/detection.h"
#include "runtime/clock.h"
#include "shell/app.h"

namespace quillet::game_mode {

class GamePicker;

enum class Mode { kOff, kAuto, kAlways };
enum class Reason { kNone, kManual, kRegisteredGame, kFullscreen, kCapturedCursor };

std::string_view mode_text(Mode mode);
std::optional<Mode> mode_from_text(std::string_view text);
std::string_view reason_text(Reason reason);

struct Game {
  std::string path;  // as picked, never normalised
  std::string name;  // last component of the path
  friend bool operator==(const Game&, const Game&) = default;
};

struct Settings {
  Mode mode = Mode::kAuto;
  std::vector<Game> games;
  friend bool operator==(const Settings&, const Settings&) = default;
};

struct GameModeStatus {
  uint64_t revision = 0;
  Settings settings;
  bool supported = true;
  bool is_protected = false;
  Reason reason = Reason::kNone;
  std::optional<std::string> error;
};

nlohmann::ordered_json settings_json(const Settings& settings);
nlohmann::ordered_json status_json(const GameModeStatus& status);

inline constexpr size_t kMaxGames = 64;
inline constexpr const char* kStoreFile = "game-mode.json";
inline constexpr const char* kChangedEvent = "companion:game-mode-changed";
inline constexpr const char* kCompanionLabels[] = {"companion", "companion-menu", "companion-list"};

// Texts the user sees.
inline constexpr const char* kTooManyGames = "게임은 최대 64개까지 등록할 수 있습니다";
inline constexpr const char* kInvalidGamePath = "등록된 게임 경로가 올바르지 않습니다";
inline constexpr const char* kNoFileName = "게임 파일 이름을 확인하지 못했습니다";
inline constexpr const char* kReadFailed = "게임 모드 상태를 읽지 못했습니다";
inline constexpr const char* kChangeFailed = "게임 모드 상태를 변경하지 못했습니다";
inline constexpr const char* kSettingsReadPrefix = "게임 모드 설정 읽기 실패: ";
inline constexpr const char* kSettingsSavePrefix = "게임 모드 설정 저장 실패: ";
inline constexpr const char* kMainOnly = "설정 창에서만 게임 모드를 변경할 수 있습니다";

// Rebuilds the tray menu in the current app locale; installed by the application shell.
using TrayRefresher = std::function<std::expected<void, std::string>(shell::App&)>;

// What game mode needs from the desktop, chosen at start-up.
struct GameModePlatform {
  std::shared_ptr<platform::ForegroundProbe> probe;
  std::shared_ptr<GamePicker> picker;
  const Clock* clock = nullptr;  // null: the system clock
  TrayRefresher refresh_tray;
  bool start_ticker = true;
};

// The shared state, registered once by `load_game_mode`. Its fields are guarded by `mutex`;
// `poisoned` marks a critical section that threw, after which reads and changes refuse.
class GameMode {
 public:
  struct HeldWindow {
    uint64_t window = 0;
    uint32_t process_id = 0;
    friend bool operator==(const HeldWindow&, const HeldWindow&) = default;
  };

  GameMode(GameModePlatform platform, Settings settings, std::optional<std::string> load_error);

  std::mutex mutex;
  bool poisoned = false;
  uint64_t revision = 0;
  Settings settings;
  bool supported = true;
  bool is_protected = false;
  Reason reason = Reason::kNone;
  std::optional<std::string> error;
  std::optional<std::string> settings_error;
  std::optional<HeldWindow> held_window;
  Reason held_reason = Reason::kNone;
  std::optional<uint64_t> grace_started_ms;
  ForegroundPathCache path_cache;
  std::optional<bool> applied_pass_through;

  GameModePlatform platform;
  SteadyTime created_at;
  // Set while a round is queued or running, so rounds never pile up behind a busy main thread.
  std::shared_ptr<std::atomic<bool>> round_pending = std::make_shared<std::atomic<bool>>(false);
  // Called on the main thread after every round, outside the lock: the ticker sets its pace.
  std::function<void()> after_round;

  const Clock& clock() const;
  // Whole milliseconds since the state was created.
  uint64_t round_clock_ms() const;
  GameModeStatus status_locked() const;
  void forget_locked();
};

// Refuses a list of more than 64 games or a game whose path or name is not acceptable.
std::expected<void, std::string> validate_game_list(const Settings& settings);

// Start-up: reads the stored settings, registers `GameMode`, runs one round and starts the
// ticker. Never saves the store.
void load_game_mode(shell::App& app, GameModePlatform platform);
// As above with the X11 probe and the GTK picker.
void load_game_mode(shell::App& app, TrayRefresher refresh_tray = {});

std::expected<GameModeStatus, std::string> game_mode_snapshot(shell::App& app);
std::expected<GameModeStatus, std::string> apply_game_mode_settings(shell::App& app,
                                                                    Settings settings);
bool is_game_mode_active(shell::App& app);

// The rounds on the main thread. Where the probe reports the desktop's changes and the main loop
// can watch for them, a round runs 100 ms after a report, every 100 ms while a policy is to be
// retried or a grace runs, every second otherwise in "auto" (for what no report tells, such as a
// process that ended under its window), and never in "off" and "always", whose rounds only
// confirm. Elsewhere every 100 ms: on the main loop's timer where it has one, else posted from
// the runtime unless one is still queued or running. Ends with the main loop.
void start_game_mode_ticker(shell::App& app, std::shared_ptr<std::atomic<bool>> round_pending);

// One detection round: decides, applies the window policy when it changed, updates the status
// and announces a change.
void run_game_mode_round(shell::App& app);

// The commands' main-thread steps.
std::expected<GameModeStatus, std::string> set_game_mode_on_main(shell::App& app, Mode mode);
std::expected<GameModeStatus, std::string> add_game_from_path(shell::App& app,
                                                              const std::string& path);
std::expected<GameModeStatus, std::string> remove_game_by_path(shell::App& app,
                                                               const std::string& path);

}  // namespace quillet::game_mode
