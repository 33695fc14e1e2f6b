#include "shell/gtk/glib_main_thread.h"

#include <glib.h>

namespace quillet::shell::gtk {

void GlibMainThread::post(Step step) {
  auto* boxed = new Step(std::move(step));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Step*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Step*>(data); });
}

}  // namespace quillet::shell::gtk
