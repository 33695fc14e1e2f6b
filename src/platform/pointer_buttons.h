#pragma once

// Whether the left mouse button is held, for the end of a window drag. Linux: the button mask
// of XQueryPointer on a private display connection. Threads: any, one call at a time per object.

#include <memory>

namespace quillet::platform {

class PointerButtons {
 public:
  virtual ~PointerButtons() = default;
  // A failed read counts as released, so a drag never waits for ever.
  virtual bool left_button_down() = 0;
};

std::shared_ptr<PointerButtons> make_x11_pointer_buttons();

}  // namespace quillet::platform
