#pragma once

// Counts, in the shell's table of delivered keys, the key presses and the input-method commits
// that GTK hands one window's web view. Main thread only.

#include <memory>
#include <string>

#include "shell/delivered_keys.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quillet::shell::gtk {

// Connects to the view for as long as it lives; the table is kept alive by the view's handlers.
void count_delivered_keys(WebKitWebView* view, std::shared_ptr<DeliveredKeys> table,
                          std::string label);

}  // namespace quillet::shell::gtk
