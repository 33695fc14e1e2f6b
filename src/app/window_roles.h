#pragma once

// The roles of the app's own windows, as the shell is to treat them: Nello's window and his two
// quick panels draw their own start, and his page comes first.

#include "shell/window_roles.h"

namespace quillet::app {

shell::WindowRoles window_roles();

}  // namespace quillet::app
