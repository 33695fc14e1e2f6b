#pragma once

// Tells once when the pointer moves, so that a page that samples the pointer can stop while it
// rests. Linux: the X server's RECORD extension, recording motion events on private display
// connections only while armed; the first motion taken stops the record, so a pointer that keeps
// moving costs nothing more. Threads: one thread at a time (the main thread, which watches the
// descriptor).

#include <memory>

namespace quillet::platform {

class PointerMotionWatch {
 public:
  virtual ~PointerMotionWatch() = default;
  // Watches for the next motion; false where this desktop cannot report it. Motion before the
  // call returns is not reported: a reading of the pointer made after it shows that motion.
  virtual bool arm() = 0;
  // Readable whenever something came for `take`; -1 before a successful `arm`, and once the
  // watch has broken (it then never arms again).
  virtual int fd() = 0;
  // Takes in what came; true when the pointer moved since `arm`, which ends the watch until the
  // next `arm`.
  virtual bool take() = 0;
};

// Opens its display connection on the first `arm`.
std::unique_ptr<PointerMotionWatch> make_x11_pointer_motion_watch();

}  // namespace quillet::platform
