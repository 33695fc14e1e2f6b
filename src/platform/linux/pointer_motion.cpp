#include "platform/pointer_motion.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <cstdlib>

#include "platform/linux/x11_display.h"

namespace quillet::platform {
namespace {

// The server's record of pointer motion events: device motion, XTest's and warps alike (raw
// XInput 2 motion leaves warps out). Only that a motion came is looked at, never where to. The
// record runs on a data connection of its own, started by `arm` and stopped at the first motion
// taken; the control connection creates the context and stops it.
class X11PointerMotionWatch final : public PointerMotionWatch {
 public:
  ~X11PointerMotionWatch() override {
    if (m_context != 0) {
      if (m_recording) XRecordDisableContext(m_ctrl.get(), m_context);
      XRecordFreeContext(m_ctrl.get(), m_context);
      m_ctrl.sync();
    }
  }

  bool arm() override {
    if (!usable()) return false;
    ::Display* data = m_data.get();
    // Still recording: whatever came since is on its way to `take`.
    if (m_recording && !m_stopping) return true;
    // A stopped record ends with its last reply; only then may it start again.
    if (m_recording && !wait_for([this] { return !m_recording; })) return fail();
    m_started = false;
    if (!XRecordEnableContextAsync(data, m_context, &X11PointerMotionWatch::on_reply,
                                   reinterpret_cast<XPointer>(this))) {
      return fail();
    }
    m_recording = true;
    m_stopping = false;
    // From its first reply on the server records every motion; what came with that reply came
    // before the caller's next reading of the pointer, which shows it.
    if (!wait_for([this] { return m_started; })) return fail();
    m_moved = false;
    return true;
  }

  int fd() override { return m_supported == 1 ? ConnectionNumber(m_data.get()) : -1; }

  bool take() override {
    if (m_supported != 1) return false;
    XRecordProcessReplies(m_data.get());
    const bool moved = m_moved && m_recording && !m_stopping;
    m_moved = false;
    if (!moved) return false;
    XRecordDisableContext(m_ctrl.get(), m_context);
    XFlush(m_ctrl.get());
    m_stopping = true;
    return true;
  }

 private:
  static constexpr int kReplyWaitMs = 2000;

  static void on_reply(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<X11PointerMotionWatch*>(closure);
    switch (data->category) {
      case XRecordStartOfData:
        self->m_started = true;
        break;
      case XRecordFromServer:
        self->m_moved = true;
        break;
      case XRecordEndOfData:
        self->m_recording = false;
        self->m_stopping = false;
        break;
      default:
        break;
    }
    XRecordFreeData(data);
  }

  // Both connections and the context, once the server is known to record; false otherwise.
  // Under XWayland the X server sees the pointer only over X windows, so a watch there would
  // miss motion that polling sees: it is not used.
  bool usable() {
    if (m_supported == 0) {
      m_supported = -1;
      ::Display* ctrl = std::getenv("WAYLAND_DISPLAY") == nullptr ? m_ctrl.get() : nullptr;
      int major = 0, minor = 0, opcode = 0, event = 0, error = 0;
      if (ctrl && !XQueryExtension(ctrl, "XWAYLAND", &opcode, &event, &error) &&
          XRecordQueryVersion(ctrl, &major, &minor) && m_data.get() != nullptr) {
        XRecordRange* range = XRecordAllocRange();
        if (range) {
          range->device_events.first = MotionNotify;
          range->device_events.last = MotionNotify;
          XRecordClientSpec clients = XRecordAllClients;
          m_context = XRecordCreateContext(ctrl, 0, &clients, 1, &range, 1);
          XFree(range);
          m_ctrl.sync();
          if (m_context != 0) m_supported = 1;
        }
      }
    }
    return m_supported == 1;
  }

  // Takes in the record's replies until `done` holds, for at most kReplyWaitMs.
  template <class Done>
  bool wait_for(Done done) {
    ::Display* data = m_data.get();
    XRecordProcessReplies(data);
    for (int waited = 0; !done() && waited < kReplyWaitMs; waited += 50) {
      pollfd fds{ConnectionNumber(data), POLLIN, 0};
      poll(&fds, 1, 50);
      XRecordProcessReplies(data);
    }
    return done();
  }

  // A record that does not answer: the watch is not used again.
  bool fail() {
    m_supported = -1;
    return false;
  }

  x11::Display m_ctrl;
  x11::Display m_data;
  int m_supported = 0;  // 0 not yet known, 1 yes, -1 no
  XRecordContext m_context = 0;
  bool m_recording = false;
  bool m_started = false;
  bool m_stopping = false;
  bool m_moved = false;
};

}  // namespace

std::unique_ptr<PointerMotionWatch> make_x11_pointer_motion_watch() {
  return std::make_unique<X11PointerMotionWatch>();
}

}  // namespace quillet::platform
