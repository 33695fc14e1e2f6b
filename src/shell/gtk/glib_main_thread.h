#pragma once

// The main thread as the GLib default main context: posted steps run as idle callbacks in
// posting order. Steps still queued when the loop ends are dropped unrun.

#include <thread>
#include <vector>

#include "runtime/main_thread.h"

namespace quillet::shell::gtk {

class GlibMainThread final : public MainThread {
 public:
  // The constructing thread is the main thread.
  GlibMainThread() : m_id(std::this_thread::get_id()) {}
  ~GlibMainThread() override;
  GlibMainThread(const GlibMainThread&) = delete;
  GlibMainThread& operator=(const GlibMainThread&) = delete;
  void post(Step step) override;
  bool is_current() const override { return std::this_thread::get_id() == m_id; }
  // Main thread only. The timers end with this object at the latest.
  bool every(std::chrono::milliseconds period, Tick tick) override;

 private:
  std::thread::id m_id;
  std::vector<unsigned> m_timers;
};

}  // namespace quillet::shell::gtk
