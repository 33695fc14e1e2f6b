#pragma once

// Pinning a program window: kept above others, its position and size locked, optionally partly
// transparent. `WindowPins` holds one entry per window that was configured; every configure
// raises the entry's revision and tells that window with "window-pin:changed".
// Threads: main thread only (the commands hand over through `run_on_main_thread`).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "window_pin/native_pin.h"

namespace quillet::window_pin {

inline constexpr const char* kChangedEvent = "window-pin:changed";
inline constexpr uint8_t kMaxTransparency = 80;

struct WindowPinEntry {
  std::optional<std::string> error;
  std::optional<SavedWindowStyle> saved_style;  // present while pinned
  uint64_t revision = 0;
  bool was_always_on_top = false;
  uint8_t transparency = 0;  // survives unpin and pin for the window's life
};

struct WindowPinStatus {
  uint64_t revision = 0;
  bool supported = true;
  bool pinned = false;
  uint8_t transparency = 0;
  std::optional<std::string> error;
};

nlohmann::ordered_json status_json(const WindowPinStatus& status);

class WindowPins {
 public:
  explicit WindowPins(std::shared_ptr<NativePin> native) : native(std::move(native)) {}

  std::mutex mutex;
  // Set when a critical section threw; every access then answers "internal".
  bool poisoned = false;
  std::map<std::string, WindowPinEntry, std::less<>> entries;
  std::shared_ptr<NativePin> native;
};

// With the X11 native side.
std::shared_ptr<WindowPins> make_window_pins();

// "main", "focus", "calendar", "memo-…" and "timer-…" with a non-empty rest.
bool is_pinnable_label(std::string_view label);

// The status of one window (a window without an entry reads as a new entry). Holds the lock.
std::expected<WindowPinStatus, std::string> read_window_pin(shell::App& app, WindowPins& pins,
                                                            std::string_view label);

// Pins, unpins or sets the transparency (exactly one of the two is given; the command checks).
std::expected<WindowPinStatus, std::string> apply_window_pin(shell::App& app, WindowPins& pins,
                                                             const std::string& label,
                                                             std::optional<bool> pinned,
                                                             std::optional<uint8_t> transparency);

// Drops the entry of a destroyed window; nothing when `WindowPins` is absent or poisoned.
void forget_window_pin(shell::App& app, std::string_view label);

}  // namespace quillet::window_pin
