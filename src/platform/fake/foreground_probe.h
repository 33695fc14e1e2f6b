#pragma once

// A scripted foreground for tests: every answer is a field the test sets, and the calls that
// read a process path are counted.

#include <functional>
#include <map>
#include <set>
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
  // Processes that run besides those with a path; `gone` overrides both.
  std::set<uint32_t> running;
  std::set<uint32_t> gone;
  std::map<uint32_t, std::vector<std::string>> arguments;
  // Links as the file system would follow them (a path not listed resolves to itself when it
  // is in `files`, and to nothing otherwise).
  std::map<std::string, std::string> links;
  std::set<std::string> files;
  std::map<std::string, std::string> interpreters;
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
  bool process_exists(uint32_t pid) override {
    return !gone.contains(pid) && (paths.contains(pid) || running.contains(pid));
  }
  std::vector<std::string> process_arguments(uint32_t pid) override {
    auto it = arguments.find(pid);
    return it == arguments.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> resolve_path(const std::string& path, uint32_t) override {
    if (auto it = links.find(path); it != links.end()) return it->second;
    if (files.contains(path)) return path;
    return std::nullopt;
  }
  std::optional<std::string> script_interpreter(const std::string& path) override {
    auto it = interpreters.find(path);
    if (it == interpreters.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ScreenRect> client_rect(uint64_t w) override { return lookup(clients, w); }
  std::optional<ScreenRect> monitor_rect(uint64_t w) override { return lookup(monitors, w); }
  std::optional<uint32_t> cursor_flags() override { return cursor; }
  std::optional<ScreenRect> cursor_clip() override { return clip; }
  ScreenRect virtual_screen() override { return screen; }
  // -1 (the default): changes are not reported, as on a desktop without events.
  int fd = -1;
  // What `unchanged` answers; each call counts as taking the reports in.
  bool still = false;
  int takes = 0;
  int change_fd() override { return fd; }
  bool unchanged() override {
    ++takes;
    return still;
  }

 private:
  static std::optional<ScreenRect> lookup(const std::map<uint64_t, ScreenRect>& m, uint64_t w) {
    auto it = m.find(w);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  int m_foreground_calls = 0;
};

}  // namespace quillet::platform::fake
