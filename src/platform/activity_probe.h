#pragma once

// What the activity monitor reads of the desktop: time since the last keyboard or mouse input,
// the cursor position, whether the session is locked, and a counter of key presses anywhere on
// the desktop (only counted: which key was pressed is never read or kept).
//
// Linux: XScreenSaver idle time and XQueryPointer on a private display connection per probe, the
// X SYNC "IDLETIME" counter's alarm to wait for the return from idle, logind's lock hint
// (`SessionLock`, no source = unlocked), and XInput2 raw key presses on a connection of the hook's
// own, with a held key's repeats counted from the keyboard's state. Threads: a probe belongs to the
// thread that opened it; the platform may be used from any thread; a hook's `install` and `pump`
// run on its own thread, `quit` from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillet::platform {

class SessionLock;

struct CursorPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

enum class InputWait {
  kInput,        // the idle time may have fallen under the threshold: read it to know
  kTimeout,      // the time ran out, or `wake` was called
  kUnsupported,  // this desktop cannot say when input comes; read the idle time instead
};

class ActivityProbe {
 public:
  virtual ~ActivityProbe() = default;
  // Milliseconds since the last input; nothing when that cannot be read.
  virtual std::optional<uint64_t> idle_ms() = 0;
  virtual std::optional<CursorPosition> cursor() = 0;
  virtual bool locked() = 0;
  // Blocks while the idle time stays at `threshold_ms` or more, for at most `timeout`, so a
  // caller that found the user idle learns of the return without reading the idle time over and
  // over. It may end early without input (then the idle time reads as before); it never misses
  // input that came after the read that found the user idle.
  virtual InputWait wait_while_idle(uint64_t /*threshold_ms*/,
                                    std::chrono::milliseconds /*timeout*/) {
    return InputWait::kUnsupported;
  }
  // Ends the wait in progress, or the next one, at once. Any thread.
  virtual void wake() {}
};

class KeyboardHook {
 public:
  virtual ~KeyboardHook() = default;
  // Starts listening for key presses; false when that is not possible.
  virtual bool install() = 0;
  // Adds 1 to `counter` for every key press, auto-repeats included, until `quit`.
  virtual void pump(std::atomic<uint32_t>& counter) = 0;
  // Ends `pump`, also when called before it starts.
  virtual void quit() = 0;
};

class ActivityPlatform {
 public:
  virtual ~ActivityPlatform() = default;
  virtual std::unique_ptr<ActivityProbe> open_probe() = 0;
  virtual std::shared_ptr<KeyboardHook> make_keyboard_hook() = 0;
};

std::shared_ptr<ActivityPlatform> make_x11_activity_platform(std::shared_ptr<SessionLock> lock);

}  // namespace quillet::platform
