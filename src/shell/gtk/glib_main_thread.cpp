/*
 * Runs closures on GLib's default main loop: post queues a step for a single run, every repeats a
 * tick until it answers false, and the destructor stops the timers still going.
 */
#include "shell/gtk/glib_main_thread.h"

#include <glib.h>

namespace quillet::shell::gtk {

void GlibMainThread::post(Step step) {
  // GLib's callback takes a bare pointer, so the step moves to the heap; the destroy notice frees
  // it whether it ran or was dropped.
  auto* boxed = new Step(std::move(step));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Step*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Step*>(data); });
}

GlibMainThread::~GlibMainThread() {
  for (unsigned id : m_timers) {
    // A timer that answered false is gone already.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
  }
}

bool GlibMainThread::every(std::chrono::milliseconds period, Tick tick) {
  auto* boxed = new Tick(std::move(tick));
  m_timers.push_back(g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(period.count()),
      [](gpointer data) -> gboolean {
        return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Tick*>(data); }));
  return true;
}

}  // namespace quillet::shell::gtk
