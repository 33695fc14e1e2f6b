/*
 * Asks the X server for the pointer state over a private connection and tests the left button's
 * bit in the mask.
 */
#include "platform/pointer_buttons.h"

#include <mutex>

#include "platform/linux/x11_display.h"

namespace quillet::platform {
namespace {

class X11PointerButtons final : public PointerButtons {
 public:
  bool left_button_down() override {
    // Covers the lazy opening in get() as well as the query, since one Xlib connection must not
    // serve two threads at once.
    std::lock_guard lock(m_mutex);
    auto* d = m_x.get();
    if (!d) return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
      return false;
    return (mask & Button1Mask) != 0;
  }

 private:
  std::mutex m_mutex;
  x11::Display m_x;
};

}  // namespace

std::shared_ptr<PointerButtons> make_x11_pointer_buttons() {
  return std::make_shared<X11PointerButtons>();
}

}  // namespace quillet::platform
