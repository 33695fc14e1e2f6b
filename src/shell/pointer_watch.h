#pragma once

// The pages' watch on the pointer: a page that samples the pointer and finds it resting arms the
// watch and stops; at the first motion after that, every window that armed it hears
// kPointerMovedEvent (sent to it alone), and the watch ends until a page arms it again, so a
// moving pointer costs nothing while the pages sample it themselves. Main thread only.

#include <memory>
#include <string_view>

#include "runtime/main_thread.h"
#include "runtime/result.h"
#include "shell/app.h"

namespace quillet::platform {
class PointerMotionWatch;
}

namespace quillet::shell {

inline constexpr std::string_view kPointerMovedEvent = "shell:pointer-moved";

class PointerWatch {
 public:
  PointerWatch(std::unique_ptr<platform::PointerMotionWatch> watch, Events& events,
               MainThread& main);
  ~PointerWatch();
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  // Tells the window `label` when the pointer next moves. An error where the desktop cannot
  // report the pointer's motion or the main loop cannot watch for it; it then stays so, and the
  // pages go on sampling.
  Result<> arm(std::string_view label);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace quillet::shell
