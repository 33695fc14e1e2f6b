#pragma once

// The usage-analytics commands: the status snapshot for any window, and the consent switch for
// the dashboard window "main".

#include "shell/command.h"

namespace quillet::commands {

// -> the UsageAnalyticsStatus.
rt::Task<Answer> get_usage_analytics(Call call);
// {enabled: bool} -> the UsageAnalyticsStatus after the change.
rt::Task<Answer> set_usage_analytics(Call call);

}  // namespace quillet::commands
