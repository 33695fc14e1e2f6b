// Pinning on X11: the window manager is asked, through Motif hints, to offer no move, resize or
// maximise; a watcher on its own connection moves the window back whenever something moves or
// resizes it anyway, and refits it into its monitor when the monitors change. Transparency is
// `_NET_WM_WINDOW_OPACITY`, which a compositor shows.

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/x11_display.h"
#include "runtime/clock.h"
#include "window_pin/native_pin.h"

namespace quillet::window_pin {
namespace {

constexpr unsigned long kMwmHintsFunctions = 1;
// Turns the meaning of the other function bits round: with it they name what is taken away,
// without it what is offered.
constexpr unsigned long kMwmFuncAll = 1;
constexpr unsigned long kMwmFuncMinimize = 8;
constexpr unsigned long kMwmFuncMaximize = 16;
constexpr unsigned long kMwmFuncClose = 32;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Pinned {
  // The client area in root coordinates that the watcher restores; a monitor change replaces it
  // with the fitted one.
  Rect kept;
  bool pinned = true;
  // Start of the time span given to the keep-above check; pinning again restarts it.
  std::chrono::steady_clock::time_point pinned_at;
  bool above_shown = false;  // the window manager has shown the window kept above since the pin
};

// The window's client area in root coordinates, and the frame's extents around it.
std::optional<Rect> client_geometry(::Display* d, Window w) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // The position answered here is relative to the parent, which is the frame under a window
  // manager that reparents, so only the size is kept.
  if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  Window child = 0;
  // Translating the window's own corner overwrites x and y with root coordinates: a frame at (100,
  // 50) with a 30 px title bar and no side border gives (100, 80).
  if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
}

// Minimised windows are found by the window manager's state, others by not being viewable. A
// failed attribute query also counts as hidden, so the watcher leaves a vanished window alone.
bool is_hidden(platform::x11::Display& x, Window w) {
  auto states = x.property32(w, "_NET_WM_STATE", XA_ATOM);
  if (states &&
      std::find(states->begin(), states->end(), x.atom("_NET_WM_STATE_HIDDEN")) != states->end())
    return true;
  XWindowAttributes attrs;
  return XGetWindowAttributes(x.get(), w, &attrs) == 0 || attrs.map_state != IsViewable;
}

// Moves the client area to `to`; the request names the frame's corner, so the extents are added.
void move_client(platform::x11::Display& x, Window w, const Rect& to) {
  // The extents come as left, right, top, bottom, hence indexes 0 and 2. With left 4 and top 30, a
  // client target of (100, 80) is requested as (96, 50). Without the property nothing is
  // subtracted.
  long left = 0, top = 0;
  if (auto extents = x.property32(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
      extents && extents->size() == 4) {
    left = static_cast<long>((*extents)[0]);
    top = static_cast<long>((*extents)[2]);
  }
  // The size is that of the client area, and X refuses a zero width or height, so both are at
  // least 1.
  XMoveResizeWindow(x.get(), w, to.x - static_cast<int>(left), to.y - static_cast<int>(top),
                    static_cast<unsigned>(std::max(1, to.width)),
                    static_cast<unsigned>(std::max(1, to.height)));
  XFlush(x.get());
}

// Two threads work here. The caller's thread uses `m_x` to write properties and records each pin
// in `m_pinned`; the watcher thread has its own connection and reads that map under `m_mutex`. The
// mutex is not held during X calls on the watcher's side, so a slow round trip there does not
// block a caller.
class X11NativePin final : public NativePin, public std::enable_shared_from_this<X11NativePin> {
 public:
  X11NativePin() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  // The flag is set before the wake-up, so the woken thread sees it, and the descriptor is closed
  // after the join because the watcher polls it until it ends.
  ~X11NativePin() override {
    m_stop = true;
    wake();
    if (m_watcher.joinable()) m_watcher.join();
    if (m_wake >= 0) close(m_wake);
  }

  // Has to run before pinning; afterwards it would read back the pin's own hints and opacity as
  // the style to restore.
  std::expected<SavedWindowStyle, std::string> capture_window_style(uint64_t window) override {
    auto* d = m_x.get();
    if (!d) return std::unexpected("XOpenDisplay: no display");
    const Window w = static_cast<Window>(window);
    SavedWindowStyle saved;
    if (auto opacity = m_x.property32(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
        opacity && !opacity->empty()) {
      // The property is a 32-bit opacity and its top byte is taken as alpha: 0xCCCCCCCC gives 204.
      saved.layered = SavedWindowStyle::Layered{
          0, static_cast<uint8_t>(((*opacity)[0] >> 24) & 0xFF), kLwaAlpha};
    }
    if (auto hints = m_x.property32(w, "_MOTIF_WM_HINTS", m_x.atom("_MOTIF_WM_HINTS"));
        hints && hints->size() >= 5) {
      // All five fields are kept as found, so unpinning can write them back unchanged.
      saved.frame_hints = std::vector<uint64_t>(hints->begin(), hints->begin() + 5);
      const unsigned long flags = (*hints)[0];
      const unsigned long functions = (*hints)[1];
      if (flags & kMwmHintsFunctions) {
        // Functions 17 (all, maximise) means everything except maximise, so the box is off; 24
        // (minimise, maximise) lists it, so the box is on.
        saved.maximize_box = (functions & kMwmFuncAll) ? !(functions & kMwmFuncMaximize)
                                                       : (functions & kMwmFuncMaximize) != 0;
      }
    }
    return saved;
  }

  Done pin_native_window(uint64_t window) override {
    auto* d = m_x.get();
    if (!d) return std::unexpected("XOpenDisplay: no display");
    const Window w = static_cast<Window>(window);
    auto rect = client_geometry(d, w);
    if (!rect) return std::unexpected("XGetGeometry: 3");
    // Xlib takes 32-bit properties as an array of long, which is 8 bytes wide on 64-bit Linux, so
    // the elements cannot be a 32-bit type.
    std::vector<unsigned long> hints(5, 0);
    if (auto old = m_x.property32(w, "_MOTIF_WM_HINTS", m_x.atom("_MOTIF_WM_HINTS"));
        old && old->size() >= 5) {
      std::copy(old->begin(), old->begin() + 5, hints.begin());
    }
    // The other fields, such as decorations, stay as they were. The function list is replaced as a
    // whole, which leaves minimise and close.
    hints[0] |= kMwmHintsFunctions;
    hints[1] = kMwmFuncMinimize | kMwmFuncClose;
    const Atom motif = m_x.atom("_MOTIF_WM_HINTS");
    XChangeProperty(d, w, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints.data()), 5);
    XFlush(d);
    {
      std::lock_guard lock(m_mutex);
      // Pinning again takes the current place as the new one to keep.
      m_pinned[w] = Pinned{*rect, true, SystemClock::instance().steady_now(), false};
    }
    // The record is in the map before the watcher starts or wakes, so its next round finds the
    // window and asks for its events.
    start_watcher();
    wake();
    return {};
  }

  Done set_window_transparency(uint64_t window, uint8_t transparency) override {
    auto* d = m_x.get();
    if (!d) return std::unexpected("XOpenDisplay: no display");
    // The multiplication repeats the alpha byte four times: 204 (0xCC) becomes 0xCCCCCCCC, whose
    // top byte is the same alpha that capturing and verifying read back.
    unsigned long value =
        static_cast<unsigned long>(transparency_alpha(transparency)) * 0x01010101UL;
    XChangeProperty(d, static_cast<Window>(window), m_x.atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XFlush(d);
    return {};
  }

  // Nothing means the pin still holds. It needs a record, a keep-above state that passes when a
  // window manager runs, and the expected opacity; the place is left to the watcher.
  std::optional<std::string> verify_native_pin(uint64_t window, uint8_t transparency) override {
    auto* d = m_x.get();
    if (!d) return kNativePinChanged;
    const Window w = static_cast<Window>(window);
    // Keep-above is the window manager's state; without one nobody records it.
    std::optional<bool> above;
    if (m_x.property32(DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
      auto states = m_x.property32(w, "_NET_WM_STATE", XA_ATOM);
      above = states && std::find(states->begin(), states->end(),
                                  m_x.atom("_NET_WM_STATE_ABOVE")) != states->end();
    }
    {
      std::lock_guard lock(m_mutex);
      auto it = m_pinned.find(w);
      if (it == m_pinned.end() || !it->second.pinned) return kNativePinChanged;
      if (above) {
        // Read before the update, so the check learns whether an earlier call saw the window
        // above, not whether this one did.
        const bool shown_before = it->second.above_shown;
        it->second.above_shown = shown_before || *above;
        if (!keep_above_holds(*above, shown_before,
                              SystemClock::instance().steady_now() - it->second.pinned_at)) {
          return kNativePinChanged;
        }
      }
    }
    auto opacity = m_x.property32(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    // Only the top byte is compared, so differences in the lower bytes do not count as a change.
    if (!opacity || opacity->empty() ||
        (((*opacity)[0] >> 24) & 0xFF) != transparency_alpha(transparency)) {
      return kNativePinChanged;
    }
    return std::nullopt;
  }

  Done unpin_native_window(uint64_t window, const SavedWindowStyle& saved) override {
    auto* d = m_x.get();
    if (!d) return std::unexpected("XOpenDisplay: no display");
    const Window w = static_cast<Window>(window);
    // No saved opacity means there was no such property, so it is deleted rather than set to
    // opaque; the hints below follow the same rule.
    if (saved.layered) {
      unsigned long value = static_cast<unsigned long>(saved.layered->alpha) * 0x01010101UL;
      XChangeProperty(d, w, m_x.atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    } else {
      XDeleteProperty(d, w, m_x.atom("_NET_WM_WINDOW_OPACITY"));
    }
    const Atom motif = m_x.atom("_MOTIF_WM_HINTS");
    if (saved.frame_hints) {
      std::vector<unsigned long> hints(saved.frame_hints->begin(), saved.frame_hints->end());
      XChangeProperty(d, w, motif, motif, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(hints.data()), 5);
    } else {
      XDeleteProperty(d, w, motif);
    }
    XFlush(d);
    std::lock_guard lock(m_mutex);
    // From here on the watcher ignores the window: its events may still arrive, but no record is
    // found for them.
    m_pinned.erase(w);
    return {};
  }

 private:
  void wake() {
    if (m_wake < 0) return;
    const uint64_t one = 1;
    // The descriptor is a counter, so several wake-ups before one read merge into one. A full
    // counter refuses the write but is readable anyway, so the result does not matter.
    [[maybe_unused]] auto written = write(m_wake, &one, sizeof one);
  }

  void start_watcher() {
    // One thread serves all pins and runs until destruction. Without the wake descriptor none is
    // started, because nothing could end its wait.
    if (m_watcher.joinable() || m_wake < 0) return;
    m_watcher = std::thread([this] { watch(); });
  }

  // Moves pinned windows back to their kept place; refits them after monitor changes.
  void watch() {
    // A connection of its own, since `m_x` belongs to the main thread.
    platform::x11::Display x;
    auto* d = x.get();
    if (!d) return;
    int rr_event = 0, rr_error = 0;
    const bool randr = XRRQueryExtension(d, &rr_event, &rr_error);
    if (randr) XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask);
    std::map<Window, bool> watched;
    while (!m_stop) {
      {
        std::lock_guard lock(m_mutex);
        for (const auto& [w, _] : m_pinned) {
          if (!watched.contains(w)) {
            // Brings the move, resize and destroy events. Event masks are kept per connection, so
            // this leaves the selections of other connections on the same window alone.
            XSelectInput(d, w, StructureNotifyMask);
            watched[w] = true;
          }
        }
      }
      // The selections have to reach the server before the thread sleeps in poll.
      XFlush(d);
      // The queue is emptied before polling: events that Xlib has already read from the socket
      // would not make it readable again.
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ConfigureNotify) {
          // The correction causes another such event, which then finds the window in its kept
          // place and does nothing, so the exchange ends.
          snap_back(x, event.xconfigure.window);
        } else if (randr && event.type == rr_event + RRScreenChangeNotify) {
          // Refreshes the screen size cached by Xlib, which is the fallback rectangle when
          // choosing a monitor.
          XRRUpdateConfiguration(&event);
          refit_all(x);
        } else if (event.type == DestroyNotify) {
          // The server may give the id to a later window, which then has to be selected afresh.
          watched.erase(event.xdestroywindow.window);
          std::lock_guard lock(m_mutex);
          m_pinned.erase(event.xdestroywindow.window);
        }
      }
      // There is no timeout, so new pins and the stop request arrive through the second
      // descriptor.
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {m_wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        // Reading sets the counter back to zero; otherwise poll would return at once every time.
        uint64_t count = 0;
        [[maybe_unused]] auto got = read(m_wake, &count, sizeof count);
      }
    }
  }

  void snap_back(platform::x11::Display& x, Window w) {
    Rect kept;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_pinned.find(w);
      if (it == m_pinned.end() || !it->second.pinned) return;
      // Copied out so that the geometry queries and the move run without the mutex.
      kept = it->second.kept;
    }
    // A hidden window is left where it is.
    if (is_hidden(x, w)) return;
    auto now = client_geometry(x.get(), w);
    if (!now || *now == kept) return;
    move_client(x, w, kept);
  }

  void refit_all(platform::x11::Display& x) {
    std::vector<Window> windows;
    {
      std::lock_guard lock(m_mutex);
      for (const auto& [w, p] : m_pinned) {
        if (p.pinned) windows.push_back(w);
      }
    }
    for (Window w : windows) {
      if (is_hidden(x, w)) continue;
      auto now = client_geometry(x.get(), w);
      if (!now) continue;
      const Rect work = work_area(x, nearest_monitor(x.get(), *now));
      // The size shrinks to the work area but never grows. In a 1920 px wide area starting at 0, a
      // 400 px window at x 1800 keeps its width and moves to 1520.
      const int width = std::max(1, std::min(work.width, now->width));
      const int height = std::max(1, std::min(work.height, now->height));
      // A work area under 1 px leaves an empty clamp range: the window goes to its corner.
      const int x_to = std::clamp(now->x, work.x, std::max(work.x, work.x + work.width - width));
      const int y_to = std::clamp(now->y, work.y, std::max(work.y, work.y + work.height - height));
      const Rect fitted{x_to, y_to, width, height};
      {
        std::lock_guard lock(m_mutex);
        // The record is looked up again because an unpin may have removed it meanwhile. It changes
        // before the move, or the resulting event would send the window back to its old place.
        if (auto it = m_pinned.find(w); it != m_pinned.end()) it->second.kept = fitted;
      }
      if (fitted != *now) move_client(x, w, fitted);
    }
  }

  // The monitor without the panels: its rectangle cut by the desktop's `_NET_WORKAREA`.
  static Rect work_area(platform::x11::Display& x, const Rect& monitor) {
    // Only the first four numbers are used: x, y, width and height of the first desktop's area.
    auto area = x.property32(DefaultRootWindow(x.get()), "_NET_WORKAREA", XA_CARDINAL);
    if (!area || area->size() < 4) return monitor;
    const int left = std::max(monitor.x, static_cast<int>((*area)[0]));
    const int top = std::max(monitor.y, static_cast<int>((*area)[1]));
    // Edges are compared, not sizes: a 1920x1080 monitor at (0, 0) and an area of 1920x1048 at (0,
    // 32) leave 1920x1048 at (0, 32).
    const int right =
        std::min(monitor.x + monitor.width, static_cast<int>((*area)[0] + (*area)[2]));
    const int bottom =
        std::min(monitor.y + monitor.height, static_cast<int>((*area)[1] + (*area)[3]));
    // An area that misses this monitor altogether gives the whole monitor.
    if (right <= left || bottom <= top) return monitor;
    return Rect{left, top, right - left, bottom - top};
  }

  static Rect nearest_monitor(::Display* d, const Rect& r) {
    int count = 0;
    // The whole screen serves when no monitor is listed.
    Rect best{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    // Starts below zero so that the first monitor wins even with no overlap; a window outside all
    // of them goes there. Equal overlaps keep the earlier monitor.
    long best_area = -1;
    for (int i = 0; i < count; ++i) {
      const Rect m{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
      // Width of the overlap, zero when apart: a window from 1800 to 2200 shares 120 px with a
      // monitor ending at 1920 and 280 px with the one beginning there, so at equal heights the
      // second wins.
      const long w = std::max(0, std::min(r.x + r.width, m.x + m.width) - std::max(r.x, m.x));
      const long h = std::max(0, std::min(r.y + r.height, m.y + m.height) - std::max(r.y, m.y));
      if (w * h > best_area) {
        best_area = w * h;
        best = m;
      }
    }
    if (monitors) XRRFreeMonitors(monitors);
    return best;
  }

  platform::x11::Display m_x;  // main thread only
  std::mutex m_mutex;
  // Shared by both threads, so every access holds `m_mutex`.
  std::map<Window, Pinned> m_pinned;
  std::atomic<bool> m_stop{false};
  int m_wake = -1;
  std::thread m_watcher;
};

}  // namespace

std::shared_ptr<NativePin> make_x11_native_pin() { return std::make_shared<X11NativePin>(); }

}  // namespace quillet::window_pin
