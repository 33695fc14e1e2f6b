#pragma once

// What usage analytics needs of the running program: the exit coordinator's busy flag and a
// monitor of suspends and screen locks over the registered platform seams.

#include <memory>

#include "usage_analytics/environment.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

usage_analytics::UsageServices make_usage_services(shell::App& app);

}  // namespace quillet::app
