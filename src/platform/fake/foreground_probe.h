#pragma once

// A scripted foreground for tests: every answer is a field the test sets, and the calls that
// read a process path are counted.

#include <functional>
#include <map>
#include <vector>

#include "platform/foreground_probe.h"

namespace quillet::platform::fake {

class FakeForegroundProbe : public ForegroundProbe {
 public:
  bool dpi_ok = true;
  int dpi_depth = 0;
  std::optional<ForegroundWindow> window;
  // When set, the second `foreground()` of a probe answers this instead (a switch mid-probe).
  std::optional<ForegroundWindow> switch_to;
  uint32_t own_pid = 100;
  std::map<uint32_t, std::string> paths;
  std::map<uint64_t, ScreenRect> clients;
  std::map<uint64_t, ScreenRect> monitors;
  std::optional<uint32_t> cursor = kCursorShowing;
  std::optional<ScreenRect> clip = ScreenRect{0, 0, 1920, 1080};
  ScreenRect screen{0, 0, 1920, 1080};
  int path_reads = 0;

  bool enter_dpi_awareness() override {
    if (!dpi_ok) return false;
    ++dpi_depth;
    return true;
  }
  void leave_dpi_awareness() override { --dpi_depth; }
  std::optional<ForegroundWindow> foreground() override {
    if (++m_foreground_calls % 2 == 0 && switch_to) return switch_to;
    return window;
  }
  uint32_t own_process_id() override { return own_pid; }
  std::optional<std::string> executable_path(uint32_t pid) override {
    ++path_reads;
    auto it = paths.find(pid);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ScreenRect> client_rect(uint64_t w) override { return lookup(clients, w); }
  std::optional<ScreenRect> monitor_rect(uint64_t w) override { return lookup(monitors, w); }
  std::optional<uint32_t> cursor_flags() override { return cursor; }
  std::optional<ScreenRect> cursor_clip() override { return clip; }
  ScreenRect virtual_screen() override { return screen; }

 private:
  static std::optional<ScreenRect> lookup(const std::map<uint64_t, ScreenRect>& m, uint64_t w) {
    auto it = m.find(w);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  int m_foreground_calls = 0;
};

}  // namespace quillet::platform::fake
