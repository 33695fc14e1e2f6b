#pragma once

// The shell's answer to what a browser would do on its own in a view: the engine's context menu
// never shows (an editable field keeps its editing entries, relabelled in the app's language),
// the mouse's back and forward buttons do nothing, and no reload or history step reaches the
// engine except the shell's own reload after the web process ended. Main thread.

#include <functional>

#include "shell/edit_menu.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quillet::shell::gtk {

// Asked at each menu, so a change of language shows at the next one; outlives every view.
using EditMenuLabelSource = std::function<EditMenuLabels()>;

// Connects the view's handlers; `labels` may hold no function (the engine's labels stay).
void guard_view(WebKitWebView* view, const EditMenuLabelSource* labels);

// Reloads the view past the guard (its web process ended).
void reload_past_guard(WebKitWebView* view);

}  // namespace quillet::shell::gtk
