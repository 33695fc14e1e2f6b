#pragma once

// The start-up warning box: modal, with one OK button, kept above other windows, no owner
// window. It returns when the user closes it.
//
// Threads: the main thread, before the event loop runs (start-up refusals and notices).
// Failure: with no display the text goes to standard error instead; showing never fails.

#include <memory>
#include <string_view>

namespace quillet::platform {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void show_warning(std::string_view caption, std::string_view text) = 0;
};

// GtkMessageDialog (warning icon, OK, keep-above) when a display can be opened; else the
// caption and text are written to standard error.
std::unique_ptr<MessageBox> make_linux_message_box();

}  // namespace quillet::platform
