#pragma once

// The native side of pinning a window: its position and size locked, its maximise control
// removed, its transparency set, a check that this still holds, and a clean undo. Keeping the
// window above others goes through the shell.
//
// Linux: Motif hints without move, resize and maximise, a snap back to the kept rectangle (with
// a refit into the work area when the monitors change), `_NET_WM_WINDOW_OPACITY` (shown by a
// compositor) and `_NET_WM_STATE_ABOVE` for the check. The fake keeps the Win32 cases (layered
// style saved and restored, failures as "Function: code").
// Threads: main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::window_pin {

inline constexpr uint32_t kLwaColorKey = 0x1;
inline constexpr uint32_t kLwaAlpha = 0x2;

inline constexpr const char* kNativePinChanged = "nativePinChanged";
inline constexpr const char* kUnsupportedLayeredWindow = "unsupportedLayeredWindow";
inline constexpr const char* kMissingWindowProcedure = "missingWindowProcedure";

// Transparency t in percent (0 opaque .. 80) as the window's alpha, rounding half up.
constexpr uint8_t transparency_alpha(uint8_t t) {
  return static_cast<uint8_t>(((100 - t) * 255 + 50) / 100);
}

// Linux: keep-above is the window manager's state, which it writes some time after being asked.
// A pinned window holds it while the manager shows it; before the manager has shown it once, the
// request may still be on its way for a short while. Shown and later taken off means changed.
inline constexpr std::chrono::milliseconds kKeepAboveAnswerTime{2000};
constexpr bool keep_above_holds(bool shown_now, bool shown_since_pin,
                                std::chrono::steady_clock::duration since_pin) {
  return shown_now || (!shown_since_pin && since_pin < kKeepAboveAnswerTime);
}

// The window's state from before pinning.
struct SavedWindowStyle {
  struct Layered {
    uint32_t color_key = 0;
    uint8_t alpha = 255;
    uint32_t flags = 0;
    friend bool operator==(const Layered&, const Layered&) = default;
  };
  std::optional<Layered> layered;  // nothing: the window had no transparency of its own
  bool maximize_box = true;
  // The window manager hints as they were (Linux), nothing when the window had none.
  std::optional<std::vector<uint64_t>> frame_hints;
};

using Done = std::expected<void, std::string>;

class NativePin {
 public:
  virtual ~NativePin() = default;
  virtual std::expected<SavedWindowStyle, std::string> capture_window_style(uint64_t window) = 0;
  virtual Done pin_native_window(uint64_t window) = 0;
  virtual Done set_window_transparency(uint64_t window, uint8_t transparency) = 0;
  // Nothing while the window is pinned as asked, else "nativePinChanged".
  virtual std::optional<std::string> verify_native_pin(uint64_t window, uint8_t transparency) = 0;
  virtual Done unpin_native_window(uint64_t window, const SavedWindowStyle& saved) = 0;
};

std::shared_ptr<NativePin> make_x11_native_pin();

}  // namespace quillet::window_pin
