#include "app/window_roles.h"

namespace quillet::app {

shell::WindowRoles window_roles() {
  // Every page shares one web process: the other start windows' pages would stand before Nello's
  // first frame. With no place of his own yet, he stands clear of the dashboard, which opens at
  // the top left.
  shell::WindowRole companion;
  companion.loads_first = true;
  companion.shows_at_once = true;
  companion.starts_in_corner = true;
  companion.shows_figure = true;
  // A quick panel's first show would cost up to a second of shader building; it is placed above
  // Nello at each show, so its place is never kept.
  shell::WindowRole panel;
  panel.primed_unseen = true;
  panel.shows_at_once = true;
  panel.restores_state = false;
  return shell::WindowRoles(
      {{"companion", companion}, {"companion-menu", panel}, {"companion-list", panel}});
}

}  // namespace quillet::app
