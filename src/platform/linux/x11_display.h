#pragma once

// A private Xlib connection for code that queries X off the GTK main loop's connection (Xlib is
// not thread-safe per connection). Opened on demand; every X error on it is swallowed, since a
// window may vanish between two requests and such a race must read as "unknown", not abort.

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform::x11 {

class Display {
 public:
  Display();
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The connection, opened on first use; null when there is no X display.
  ::Display* get();
  Atom atom(const char* name);
  // A property's 32-bit items (CARDINAL, WINDOW, ATOM formats), or nothing when unset.
  std::optional<std::vector<unsigned long>> property32(Window window, const char* name, Atom type);
  // Sends the pending requests and waits until X handled them.
  void sync();

 private:
  ::Display* m_display = nullptr;
  bool m_tried = false;
};

// Installs the process-wide error handler that ignores errors (once; idempotent).
void install_quiet_error_handler();

}  // namespace quillet::platform::x11
