#pragma once

// What the game-mode probe can learn about the foreground window: which window and process are
// in front, what kind of window it is, its client rectangle and monitor, the executable of a
// process and the cursor's state. The probe only looks; it changes nothing.
//
// Linux: `_NET_ACTIVE_WINDOW`, `_NET_WM_PID`, the window type and state, `/proc/PID/exe`, X
// geometry and XRandR monitors, on a private display connection whose events tell the changes.
// The cursor there is always reported visible and unclipped, since X has no query for a confined
// cursor.
// Threads: one probe is used by one thread at a time (the main thread for game mode).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform {

// Screen rectangle in physical pixels; right and bottom are exclusive.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

enum class WindowKind {
  kApplication,
  kDesktop,  // the desktop window (Win32 GetDesktopWindow, an X desktop-type window)
  kShell,    // the shell's own window (GetShellWindow, the X root window)
  kDock,     // a panel or taskbar
};

struct ForegroundWindow {
  uint64_t handle = 0;
  uint32_t process_id = 0;  // 0 when the window names no process
  WindowKind kind = WindowKind::kApplication;
  bool minimized = false;
  bool visible = true;
  // The window class (Win32 class name, X WM_CLASS class); empty when it cannot be read.
  std::string class_name;
  // The window says it covers its monitor (`_NET_WM_STATE_FULLSCREEN`); Win32 has no such flag.
  bool fullscreen_state = false;
};

// Cursor flags as Win32 reports them: 0 hidden, 1 showing, 2 suppressed.
inline constexpr uint32_t kCursorShowing = 1;

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;

  // Enters per-monitor DPI awareness for the probe; false when the previous context cannot be
  // read. `leave_dpi_awareness` restores it. No-ops where the desktop has no such setting.
  virtual bool enter_dpi_awareness() = 0;
  virtual void leave_dpi_awareness() = 0;

  // The foreground window, or nothing when there is none.
  virtual std::optional<ForegroundWindow> foreground() = 0;
  virtual uint32_t own_process_id() = 0;
  // The full image path of a process, or nothing when it cannot be read.
  virtual std::optional<std::string> executable_path(uint32_t process_id) = 0;
  // Whether the process still runs (a window can outlive it, or name a process long gone).
  virtual bool process_exists(uint32_t process_id) = 0;
  // The process's command line, one item per argument; empty when it cannot be read.
  virtual std::vector<std::string> process_arguments(uint32_t process_id) = 0;
  // The path with every link followed, read from the process's working folder when relative
  // (`process_id` 0: from ours); nothing when it names no file.
  virtual std::optional<std::string> resolve_path(const std::string& path, uint32_t process_id) = 0;
  // The interpreter line of a script ("#!/bin/sh -e" without the "#!"), or nothing when the
  // file is no script or cannot be read.
  virtual std::optional<std::string> script_interpreter(const std::string& path) = 0;
  // The window's client area on screen, or nothing when it cannot be read.
  virtual std::optional<ScreenRect> client_rect(uint64_t window) = 0;
  // The whole rectangle (not the work area) of the monitor nearest the window.
  virtual std::optional<ScreenRect> monitor_rect(uint64_t window) = 0;
  virtual std::optional<uint32_t> cursor_flags() = 0;
  virtual std::optional<ScreenRect> cursor_clip() = 0;
  virtual ScreenRect virtual_screen() = 0;

  // A descriptor with something to read whenever the desktop reports a change that may bear on
  // the foreground window, or -1 when a change is found only by looking again.
  virtual int change_fd() { return -1; }
  // Takes in what the desktop has reported since the last look and answers whether the last look
  // still stands: nothing reported bears on it, so looking again would find the same. False
  // where changes are not reported, and before the first look.
  virtual bool unchanged() { return false; }
};

// The X11 probe; it opens its display connection on first use and answers "nothing" without one.
std::unique_ptr<ForegroundProbe> make_x11_foreground_probe();

}  // namespace quillet::platform
