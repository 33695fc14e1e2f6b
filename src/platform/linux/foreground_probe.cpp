#include "platform/foreground_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/linux/x11_display.h"

namespace quillet::platform {
namespace {

// The foreground window mostly stays as it was. What was read last is kept and read anew only
// after X reports a change that bears on it (another active window; the window's pid, type,
// state or class; it moved, was mapped, unmapped or destroyed; the monitors changed), so a
// window that stays as it was costs no round trip, and game mode runs its rounds when X reports
// something on this connection rather than ten times a second. A change X never reported is
// caught at the latest after kRefreshEvery looks (one or two a round: 30 to 60 s at ten rounds a
// second, ten times that at the one round a second game mode keeps while X reports nothing);
// each refresh of a window in front costs up to nine round trips.
constexpr int kRefreshEvery = 600;

class X11ForegroundProbe final : public ForegroundProbe {
 public:
  bool enter_dpi_awareness() override { return true; }
  void leave_dpi_awareness() override {}

  std::optional<ForegroundWindow> foreground() override {
    auto* d = m_x.get();
    if (!d) return std::nullopt;
    take_events(d, true);
    if (!m_seen.foreground_read) {
      m_seen.foreground = read_foreground(d);
      m_seen.foreground_read = true;
    }
    return m_seen.foreground;
  }

  std::optional<ScreenRect> client_rect(uint64_t window) override {
    auto* d = m_x.get();
    if (!d) return std::nullopt;
    take_events(d, false);
    if (window != m_watched) return read_client_rect(d, window);
    if (!m_seen.client_read) {
      m_seen.client = read_client_rect(d, window);
      m_seen.client_read = true;
    }
    return m_seen.client;
  }

  int change_fd() override {
    auto* d = m_x.get();
    if (!d) return -1;
    take_events(d, false);
    return ConnectionNumber(d);
  }

  bool unchanged() override {
    auto* d = m_x.get();
    if (!d) return false;
    take_events(d, false);
    return m_seen.foreground_read;
  }

  std::optional<ScreenRect> monitor_rect(uint64_t window) override {
    auto* d = m_x.get();
    if (!d) return std::nullopt;
    take_events(d, false);
    if (window != m_watched) return read_monitor_rect(d, window);
    if (!m_seen.monitor_read) {
      m_seen.monitor = read_monitor_rect(d, window);
      m_seen.monitor_read = true;
    }
    return m_seen.monitor;
  }

 private:
  struct Seen {
    bool foreground_read = false;
    std::optional<ForegroundWindow> foreground;
    bool client_read = false;
    std::optional<ScreenRect> client;
    bool monitor_read = false;
    std::optional<ScreenRect> monitor;
  };

  // Reads what X has reported since the last look, without a round trip; forgets what was read
  // when any of it bears on the foreground window.
  void take_events(::Display* d, bool look) {
    const Window root = DefaultRootWindow(d);
    if (!m_listening) {
      m_listening = true;
      XSelectInput(d, root, PropertyChangeMask | StructureNotifyMask);
      int event_base = 0;
      int error_base = 0;
      if (XRRQueryExtension(d, &event_base, &error_base)) {
        XRRSelectInput(
            d, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
      }
      m_seen = {};
    }
    bool changed = look && ++m_looks >= kRefreshEvery;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != PropertyNotify) {
        changed = true;
        continue;
      }
      const Atom a = event.xproperty.atom;
      changed = changed || a == m_x.atom("_NET_ACTIVE_WINDOW") || a == m_x.atom("_NET_WM_PID") ||
                a == m_x.atom("_NET_WM_WINDOW_TYPE") || a == m_x.atom("_NET_WM_STATE") ||
                a == XA_WM_CLASS;
    }
    if (changed) {
      m_seen = {};
      m_looks = 0;
    }
  }

  // Follows the window in front: its changes are reported from before its first read on.
  void watch(::Display* d, Window w) {
    if (w == m_watched) return;
    const Window root = DefaultRootWindow(d);
    if (m_watched != 0 && m_watched != root) XSelectInput(d, m_watched, NoEventMask);
    if (w != root) XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
    m_watched = w;
  }

  std::optional<ForegroundWindow> read_foreground(::Display* d) {
    const Window root = DefaultRootWindow(d);
    auto active = m_x.property32(root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || active->empty()) return std::nullopt;
    // The window manager names no active window when nothing has the focus: the bare desktop is
    // in front, which is the root window.
    const Window w = (*active)[0] == 0 ? root : static_cast<Window>((*active)[0]);
    watch(d, w);

    ForegroundWindow out;
    out.handle = w;
    if (auto pid = m_x.property32(w, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty()) {
      out.process_id = static_cast<uint32_t>((*pid)[0]);
    }
    if (w == root) out.kind = WindowKind::kShell;
    if (auto types = m_x.property32(w, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
      for (auto t : *types) {
        if (t == m_x.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) out.kind = WindowKind::kDesktop;
        if (t == m_x.atom("_NET_WM_WINDOW_TYPE_DOCK")) out.kind = WindowKind::kDock;
      }
    }
    if (auto states = m_x.property32(w, "_NET_WM_STATE", XA_ATOM)) {
      auto has = [&](const char* name) {
        return std::find(states->begin(), states->end(), m_x.atom(name)) != states->end();
      };
      out.minimized = has("_NET_WM_STATE_HIDDEN");
      out.fullscreen_state = has("_NET_WM_STATE_FULLSCREEN");
    }
    XWindowAttributes attrs;
    out.visible = XGetWindowAttributes(d, w, &attrs) != 0 && attrs.map_state == IsViewable;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) != 0) {
      if (hint.res_class) out.class_name = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return out;
  }

 public:
  uint32_t own_process_id() override { return static_cast<uint32_t>(getpid()); }

  std::optional<std::string> executable_path(uint32_t process_id) override {
    std::error_code error;
    auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", error);
    if (error) return std::nullopt;
    return target.string();
  }

  bool process_exists(uint32_t process_id) override {
    std::error_code error;
    return process_id != 0 && std::filesystem::exists(proc(process_id), error);
  }

  std::vector<std::string> process_arguments(uint32_t process_id) override {
    std::ifstream in(proc(process_id) / "cmdline", std::ios::binary);
    std::vector<std::string> out;
    for (std::string item; std::getline(in, item, '\0');) out.push_back(std::move(item));
    return out;
  }

  std::optional<std::string> resolve_path(const std::string& path, uint32_t process_id) override {
    if (path.empty()) return std::nullopt;
    std::filesystem::path p = path;
    if (p.is_relative() && process_id != 0) p = proc(process_id) / "cwd" / p;
    std::error_code error;
    auto resolved = std::filesystem::canonical(p, error);
    if (error) return std::nullopt;
    return resolved.string();
  }

  std::optional<std::string> script_interpreter(const std::string& path) override {
    // Only a regular file is opened: a pipe or a device could block the round.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    char head[256] = {};
    in.read(head, sizeof head);
    const std::string_view text(head, static_cast<size_t>(in.gcount()));
    if (!text.starts_with("#!")) return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(2, end - 2));
  }

 private:
  std::optional<ScreenRect> read_client_rect(::Display* d, uint64_t window) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, static_cast<Window>(window), &attrs) == 0) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), 0, 0, &x, &y,
                               &child)) {
      return std::nullopt;
    }
    return ScreenRect{x, y, x + attrs.width, y + attrs.height};
  }

  std::optional<ScreenRect> read_monitor_rect(::Display* d, uint64_t window) {
    auto client = client_rect(window);
    if (!client) return std::nullopt;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    if (monitors == nullptr || count <= 0) {
      if (monitors) XRRFreeMonitors(monitors);
      return ScreenRect{0, 0, DisplayWidth(d, DefaultScreen(d)),
                        DisplayHeight(d, DefaultScreen(d))};
    }
    // The monitor that holds most of the window, else the one nearest its centre.
    std::optional<ScreenRect> best;
    long best_area = -1;
    long best_distance = 0;
    const long cx = (client->left + client->right) / 2;
    const long cy = (client->top + client->bottom) / 2;
    for (int i = 0; i < count; ++i) {
      const ScreenRect m{monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width,
                         monitors[i].y + monitors[i].height};
      const long w =
          std::max<long>(0, std::min(client->right, m.right) - std::max(client->left, m.left));
      const long h =
          std::max<long>(0, std::min(client->bottom, m.bottom) - std::max(client->top, m.top));
      const long dx = std::max<long>({m.left - cx, 0, cx - m.right});
      const long dy = std::max<long>({m.top - cy, 0, cy - m.bottom});
      const long distance = dx * dx + dy * dy;
      if (w * h > best_area || (w * h == 0 && best_area == 0 && distance < best_distance)) {
        best = m;
        best_area = w * h;
        best_distance = distance;
      }
    }
    XRRFreeMonitors(monitors);
    return best;
  }

 public:
  // X cannot tell a hidden or confined cursor: it always reads as shown over the whole screen.
  std::optional<uint32_t> cursor_flags() override { return kCursorShowing; }
  std::optional<ScreenRect> cursor_clip() override { return virtual_screen(); }

  ScreenRect virtual_screen() override {
    auto* d = m_x.get();
    if (!d) return {};
    return ScreenRect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  }

 private:
  static std::filesystem::path proc(uint32_t process_id) {
    return "/proc/" + std::to_string(process_id);
  }

  x11::Display m_x;
  bool m_listening = false;
  int m_looks = 0;
  Window m_watched = 0;
  Seen m_seen;
};

}  // namespace

std::unique_ptr<ForegroundProbe> make_x11_foreground_probe() {
  return std::make_unique<X11ForegroundProbe>();
}

}  // namespace quillet::platform
