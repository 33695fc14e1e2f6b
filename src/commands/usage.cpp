#include "commands/usage.h"

#include "usage_analytics/usage_analytics.h"

namespace quillet::commands {

rt::Task<Answer> get_usage_analytics(Call call) {
  auto status = co_await usage_analytics::get_usage_analytics(*call.app);
  if (!status) co_return std::unexpected(status.error());
  co_return usage_analytics::status_json(*status);
}

rt::Task<Answer> set_usage_analytics(Call call) {
  auto enabled = call.args().get<bool>("enabled");
  if (!enabled) co_return std::unexpected(enabled.error());
  auto status = co_await usage_analytics::set_usage_analytics(*call.app, call.label, *enabled);
  if (!status) co_return std::unexpected(status.error());
  co_return usage_analytics::status_json(*status);
}

}  // namespace quillet::commands
