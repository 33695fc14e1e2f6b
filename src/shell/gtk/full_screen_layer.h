#pragma once

// Under a window manager a focused full-screen window stacks above every kept-above window, so
// Nello would vanish behind the very game that game mode lets him stay over. While his window lets
// every click through (game mode), it leaves the window manager's stacking: it is mapped again as
// an override-redirect window, raised over the rest, and managed again once game mode lets go.
// Without a window manager nothing changes. Main thread.

typedef struct _GtkWidget GtkWidget;

namespace quillet::shell::gtk {

// Answers whether the window is now out of the window manager's stacking.
bool set_over_full_screen(GtkWidget* window, bool on, bool was_on);

}  // namespace quillet::shell::gtk
