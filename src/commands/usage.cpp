/*
 * Each command awaits the analytics call and turns the resulting status into JSON, and a failure
 * becomes the command's error. The setter passes on the calling window's label with the flag.
 */
#include "commands/usage.h"

#include "commands/access.h"
#include "usage_analytics/usage_analytics.h"

namespace quillet::commands {

rt::Task<Answer> get_usage_analytics(Call call) {
  auto read = co_await usage_analytics::get_usage_analytics(*call.app);
  const auto status = CO_TRY(read);
  co_return usage_analytics::status_json(status);
}

rt::Task<Answer> set_usage_analytics(Call call) {
  const bool enabled = CO_TRY(call.args().get<bool>("enabled"));
  auto set = co_await usage_analytics::set_usage_analytics(*call.app, call.label, enabled);
  const auto status = CO_TRY(set);
  co_return usage_analytics::status_json(status);
}

}  // namespace quillet::commands
