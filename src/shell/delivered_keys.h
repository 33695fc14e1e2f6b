#pragma once

// How many key presses and input-method commits the shell has handed each window's page. A page
// that saves for good (a close, the exit, an update) first waits until it has handled as many
// keydown and beforeinput events as this says, so nothing typed before the save was asked for is
// still on its way when it answers "saved". Main thread only.
//
// A key the page leaves unhandled comes back to the view once more on its way to the window
// (same X time, same key code): it reached the page once and is counted once. A commit made
// while a key press is handed over is that key's own text (the page sees it inside the key's own
// events) and is not counted again; a commit on its own (an input method that composes) is. A
// page that loads anew counts from zero, and so does its window here.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace quillet::shell {

// What tells two key presses apart: the X server's time of the press and its key code.
struct KeyStamp {
  uint32_t time = 0;
  uint32_t keycode = 0;
  bool operator==(const KeyStamp&) const = default;
};

class DeliveredKeys {
 public:
  enum class During { kKeyPress, kNothing };
  // This many recent presses per window are remembered to recognise one coming back.
  static constexpr size_t kRemembered = 512;

  // True when the press is counted (not one already handed over).
  bool on_key_press(std::string_view label, KeyStamp stamp);
  void on_commit(std::string_view label, During during);
  // The window's view committed a new document: the page's own count starts again.
  void on_page_started(std::string_view label);
  // The window is gone.
  void forget(std::string_view label);
  // Presses and commits handed to the window's current page; 0 for an unknown window.
  uint64_t delivered(std::string_view label) const;
  // Whether this press already reached the window's view (one coming back on its way on).
  bool handed(std::string_view label, KeyStamp stamp) const;

 private:
  struct Window {
    uint64_t count = 0;
    std::deque<KeyStamp> recent;
  };
  Window& window(std::string_view label);

  std::map<std::string, Window, std::less<>> m_windows;
};

}  // namespace quillet::shell
