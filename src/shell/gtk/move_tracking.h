#pragma once

// A window manager's move loop moves the frame, not our window inside it, so GTK hears of no
// configure event until the move ends. While such a move is on (the button that began it still
// held), the window's place is read from the X server at the frame rate instead. Main thread.

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDevice GdkDevice;

namespace quillet::shell::gtk {

// Calls `moved` with each new outer position (GDK pixels, as gtk_window_get_position gives them)
// until the primary button is up, then once more if the last place is new; ends by itself when
// the window is destroyed or unmapped.
void track_window_move(GtkWidget* window, GdkDevice* pointer,
                       std::function<void(int x, int y)> moved);

}  // namespace quillet::shell::gtk
