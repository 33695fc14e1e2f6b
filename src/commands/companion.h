#pragma once

// The companion's own commands: the activity snapshot and typing consent, hiding the character
// window, and dragging it with the position saved after the drag.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/pointer_buttons.h"
#include "shell/command.h"

namespace quillet::commands {

// Drag generations: every finished drag raises it; a position save runs only if no later drag
// finished meanwhile. Registered at start-up.
struct WindowStateSaver {
  std::atomic<uint64_t> generation{0};
  std::shared_ptr<platform::PointerButtons> buttons = platform::make_x11_pointer_buttons();
};

inline constexpr uint32_t kSavePositionAndVisibility = 2 | 8;

Answer get_activity_snapshot(const Call& call);
Answer set_activity_consent(const Call& call);
Answer hide_companion(const Call& call);
rt::Task<Answer> start_companion_drag(Call call);

// Polls the left button every 16 ms (read before the first wait) until it is up.
void wait_for_drag_end(platform::PointerButtons& buttons);
// Waits 400 ms, then saves the window positions unless a later drag finished.
rt::Task<void> save_companion_position_later(shell::App* app,
                                             std::shared_ptr<WindowStateSaver> saver,
                                             uint64_t generation);
// The part after the wait: saves when `generation` is still the newest. Answers whether it saved.
bool save_if_newest(shell::App& app, WindowStateSaver& saver, uint64_t generation);

// Hides a window by label (the shell's error text, or "창을 찾을 수 없습니다: {label}").
std::expected<void, std::string> hide_window(shell::App& app, std::string_view label);

}  // namespace quillet::commands
