#pragma once

// The file dialog in which the user picks a game's executable. Main thread: `pick` opens the
// dialog without blocking the loop and calls `done` exactly once when it closes (or drops it
// when the loop ends). Linux: a GTK file chooser over the owner window, offering every file.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::game_mode {

// The picked path, nothing when the user cancelled, or the error text "게임 파일 선택 실패: {}".
using PickOutcome = std::expected<std::optional<std::string>, std::string>;

class GamePicker {
 public:
  virtual ~GamePicker() = default;
  // `owner`: the native handle of the window that owns the dialog (an X window id).
  virtual void pick(uint64_t owner, std::move_only_function<void(PickOutcome)> done) = 0;
};

std::shared_ptr<GamePicker> make_gtk_game_picker();

// Answers a scripted outcome at once (or drops `done` when `drop` is set), for tests.
class FakeGamePicker final : public GamePicker {
 public:
  PickOutcome next = std::optional<std::string>{};
  bool drop = false;
  std::optional<uint64_t> last_owner;
  void pick(uint64_t owner, std::move_only_function<void(PickOutcome)> done) override {
    last_owner = owner;
    if (drop) return;
    done(next);
  }
};

}  // namespace quillet::game_mode
