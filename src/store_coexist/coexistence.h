#pragma once

// The Store copy's start-up check: a running setup-program copy stops the start (with the
// running notice); an installed one (its uninstall key exists) has its data backed up into the
// Documents folder and the user told, then the start goes on.

#include "store_coexist/install_channel.h"
#include "store_coexist/startup_notices.h"

namespace quillet::store_coexist {

// True: the start goes on.
bool check_store_coexistence(StartupNotices& notices);
bool check_store_coexistence(InstallPlatform& platform, StartupNotices& notices);

}  // namespace quillet::store_coexist
