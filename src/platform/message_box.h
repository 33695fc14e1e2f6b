#pragma once

// A modal warning box with a single OK button, shown before the event loop runs (start-up
// notices). Main thread only. It returns when the user has closed the box; a box that cannot be
// shown (no display) writes its text to standard error instead and returns at once. Nothing is
// reported to the caller either way.

#include <memory>
#include <string_view>

namespace quillet::platform {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void show_warning(std::string_view caption, std::string_view text) = 0;
};

// The desktop's box (a keep-above GTK warning dialog).
std::unique_ptr<MessageBox> make_system_message_box();

}  // namespace quillet::platform
