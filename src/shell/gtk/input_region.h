#pragma once

// A see-through window's X input shape: empty while clicks pass through it (game mode, a panel
// rehearsing out of sight), the pressable rectangles its page reported while there are any, and
// the whole window before. Where the X server has no shape extension, the window keeps taking
// every click, as before. Main thread.

#include <optional>
#include <vector>

#include "shell/input_region.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quillet::shell::gtk {

void apply_input_shape(GtkWidget* window, WebKitWebView* view, bool click_through,
                       const std::optional<std::vector<CssRect>>& rects);

}  // namespace quillet::shell::gtk
